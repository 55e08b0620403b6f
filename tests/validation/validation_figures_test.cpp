// Keeps the headline figures of docs/validation.md from drifting: a change to any correction
// that moves them must come with a regenerated report (make validate) and new figures here.
#include <gtest/gtest.h>

#include <filesystem>

#include "validation/database_validation.h"

namespace xq {
namespace {

TEST(ValidationFigures, HeadlineFiguresOfBothCorrections) {
    const std::filesystem::path database = XQ_KRATIO_DATABASE;
    // Without the data file the test is skipped rather than failed, so a skipped run says nothing
    // about the figures.
    if (!std::filesystem::exists(database))
        GTEST_SKIP() << "k-ratio database not found at " << database.string()
                     << " (it is kept in ../shared/data beside the project)";
    const std::vector<ValidatedRow> rows = validateDatabase(readKRatioDatabase(database));
    // The figures hold for one set of rows only, so another row count ends the test before the
    // table adds failures of its own.
    ASSERT_EQ(rows.size(), 826u);

    // The family counts add up to the "" row of each correction. For zafquant 213 + 257 + 142 =
    // 612, so 214 of the 826 rows are not evaluated, while both xpp variants cover all 826.
    // microquant evaluates no M row, and the statistics of an empty set are zeros.
    const struct {
        Correction correction;
        const char* family;  // "" for all rows
        int count;
        double mean, standardDeviation;
        int beyondTenPercent;
    } figures[] = {
        {Correction::zafquant, "K", 213, 0.989143, 0.037290, 10},
        {Correction::zafquant, "L", 257, 1.205988, 0.868897, 31},
        {Correction::zafquant, "M", 142, 1.010439, 0.039964, 5},
        {Correction::zafquant, "", 612, 1.085145, 0.572564, 46},
        {Correction::microquant, "K", 213, 0.984404, 0.059628, 21},
        {Correction::microquant, "L", 257, 1.162674, 0.762962, 91},
        {Correction::microquant, "M", 0, 0, 0, 0},
        {Correction::microquant, "", 470, 1.081884, 0.572049, 112},
        {Correction::xppHeinrich, "K", 349, 0.999113, 0.018933, 0},
        {Correction::xppHeinrich, "L", 308, 0.999811, 0.019020, 1},
        {Correction::xppHeinrich, "M", 169, 1.009952, 0.015955, 0},
        {Correction::xppHeinrich, "", 826, 1.001591, 0.018862, 1},
        {Correction::xppXraylib, "K", 349, 1.005568, 0.028367, 6},
        {Correction::xppXraylib, "L", 308, 1.011748, 0.037374, 13},
        {Correction::xppXraylib, "M", 169, 1.009231, 0.016066, 0},
        {Correction::xppXraylib, "", 826, 1.008622, 0.030323, 19},
    };
    for (const auto& f : figures) {
        const RatioStatistics s = familyStatistics(rows, f.correction, f.family);
        // An empty family string starts with its terminator, which makes the label read "all".
        const std::string label = std::string(nameOf(f.correction)) + " " + (*f.family ? f.family : "all");
        EXPECT_EQ(s.count, f.count) << label;
        // The tolerance is tight even for a large set: over 826 rows the mean moves by 2e-5 once
        // the ratios together shift by about 0.017. The counts are compared exactly.
        EXPECT_NEAR(s.mean, f.mean, 2e-5) << label << ": want mean " << f.mean << " got " << s.mean;
        EXPECT_NEAR(s.standardDeviation, f.standardDeviation, 2e-5)
            << label << ": want SD " << f.standardDeviation << " got " << s.standardDeviation;
        EXPECT_EQ(s.beyondTenPercent, f.beyondTenPercent) << label;
    }
}

// The ratios come from each row's composition result here, not from familyStatistics, so the
// figures differ from those above: 6 rows beyond 10 % for xppXraylib instead of 19.
TEST(ValidationFigures, XppCompositionByDifference) {
    const std::filesystem::path database = XQ_KRATIO_DATABASE;
    if (!std::filesystem::exists(database)) GTEST_SKIP() << "k-ratio database not found at " << database.string();
    const std::vector<ValidatedRow> rows = validateDatabase(readKRatioDatabase(database));
    const struct {
        Correction correction;
        int count;
        double mean, standardDeviation;
        int beyondTenPercent;
    } figures[] = {
        {Correction::xppHeinrich, 826, 0.999117, 0.015913, 1},
        {Correction::xppXraylib, 826, 0.994077, 0.022145, 6},
    };
    for (const auto& f : figures) {
        std::vector<float> ratios;
        // A row that was not evaluated has no ratio to contribute and must stay out of the mean.
        // The expected count of 826 then shows that none was left out.
        for (const ValidatedRow& row : rows)
            if (row.composition(f.correction).evaluated) ratios.push_back(row.composition(f.correction).ratio);
        const RatioStatistics s = ratioStatistics(ratios);
        EXPECT_EQ(s.count, f.count) << nameOf(f.correction);
        EXPECT_NEAR(s.mean, f.mean, 2e-5) << nameOf(f.correction);
        EXPECT_NEAR(s.standardDeviation, f.standardDeviation, 2e-5) << nameOf(f.correction);
        EXPECT_EQ(s.beyondTenPercent, f.beyondTenPercent) << nameOf(f.correction);
    }
}

}  // namespace
}  // namespace xq
