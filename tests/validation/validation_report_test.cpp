/*
 * Runs a four-row set through the validation and searches the text made from it, namely the report
 * page, the plot data and the gnuplot script, for telling fragments.
 */
#include "validation/validation_report.h"

#include <gtest/gtest.h>

namespace xq {
namespace {

MeasuredKRatio row(int id, const char* emitter, const char* family, const char* matrix, float kV,
                   float fraction, float measured) {
    // Filled by position, so the order must follow the fields of MeasuredKRatio. The fraction and
    // the measured value are both floats and would swap without a compile error.
    MeasuredKRatio r{id, emitter, family, "a", matrix, kV, fraction, measured, 40};
    return r;
}

// Each row has a role: Fe K is an ordinary point, Au M is skipped by microquant alone, Cu L runs
// off the plot, and Al K in B is skipped by both.
std::vector<ValidatedRow> smallSet() {
    return validateDatabase(
        {row(1, "Fe", "K", "Ni", 20, 0.5f, 0.45f), row(2, "Au", "M", "Cu", 20, 0.4f, 0.3f),
         row(3, "Cu", "L", "Al", 40, 0.0555f, 0.0509f), row(4, "Al", "K", "B", 10, 0.5f, 0.5f)});
}

TEST(ValidationReport, PageEmbedsEveryPlotAndCountsSkippedRows) {
    const std::string page = validationReport(smallSet(), "kratios.csv");
    for (const char* family : reportFamilies)
        EXPECT_NE(page.find("](" + plotFileName(family) + ")"), std::string::npos) << family;
    EXPECT_NE(page.find("| skipped: matrix not in the symbol table | 1 | 1 |"), std::string::npos) << page;
    EXPECT_NE(page.find("| skipped: no M line in microquant | 0 | 1 |"), std::string::npos) << page;
}

TEST(ValidationReport, PlotDataClipsToTheRangeAndTheScriptLeavesOutEmptySeries) {
    const std::vector<ValidatedRow> rows = smallSet();
    // Cu L in Al is predicted far above its measured k-ratio by both corrections.
    const std::string l = plotData(rows, Correction::zafquant, "L");
    // A point above the range is drawn at the limit 1.3, and the 1 in the last column marks it as
    // clipped.
    EXPECT_NE(l.find(" 1.30000 1\n"), std::string::npos) << l;
    const std::string script = gnuplotScript(rows, "/data", "/docs");
    EXPECT_NE(script.find("set output \"/docs/validation-M.png\""), std::string::npos);
    EXPECT_NE(script.find("\"/data/zafquant-M.dat\""), std::string::npos);
    // The only M row has no microquant prediction, so its series is left out. In the same way no
    // zafquant K point is clipped, so the series selecting $3 == 1 is absent.
    EXPECT_EQ(script.find("\"/data/microquant-M.dat\""), std::string::npos);
    EXPECT_EQ(script.find("\"/data/zafquant-K.dat\" using 1:($3 == 1"), std::string::npos) << script;
}

}  // namespace
}  // namespace xq
