/*
 * Feeds small element tables to the input check and compares the text of what it throws, with "no
 * error" standing for acceptance. Refusal cases look for fragments of the message, so the wording
 * may change as long as it names the element, its line and the cause.
 */
#include "zaf/input_check.h"

#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "tests/zaf/zaf_test_support.h"
#include "zaf/element_data.h"
#include "zaf/first_stage.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;

std::string refusalOf(const ElementTable& table, const AnalysisConditions& conditions = reference) {
    return errorOf([&] { checkInput(table, conditions); });
}

TEST(ZafquantInput, AcceptsAnalysableSamples) {
    EXPECT_EQ(refusalOf(tableOf({feK, niK})), "no error");
    EXPECT_EQ(refusalOf(tableOf({siK, feK, agL, auM})), "no error");
    // One element without counts is accepted as long as another has some; the table whose
    // intensities are both 0 is refused below.
    EXPECT_EQ(refusalOf(tableOf({feK, {"NI", 28, "K  ", 1, 0}})), "no error");
}

TEST(ZafquantInput, RefusesAnOvervoltageOfOneOrLessByEitherEnergy) {
    // The first stage's Fe K critical energy (7.07 keV) lies below the refinement's K edge
    // (7.12 keV); for Au M the first stage's (2.32 keV) lies above the M5 edge (2.22 keV).
    struct Case {
        Analysed element;
        float voltageKv;
        const char* mustName;
    };
    const Case cases[] = {
        {feK, 7.0f, "critical energy"},
        {feK, firstStageCriticalEnergy(26, 1), "critical energy"},  // U exactly 1
        {feK, 7.1f, "K edge"},
        {agL, 3.3f, "L3 edge"},
        {agL, edgeEnergyOf(47, 4), "L3 edge"},  // exactly at the edge
        {auM, 2.25f, "critical energy"},
    };
    // Silicon comes first and its K edge, near 1.83 keV, lies below each voltage used, so the
    // message has to name the second element. Taking line[0] drops the padding and gives "FE K".
    for (const Case& c : cases) {
        const std::string message = refusalOf(tableOf({siK, c.element}), conditionsAt(c.voltageKv));
        EXPECT_NE(message.find(std::string(c.element.symbol) + " " + c.element.line[0]), std::string::npos)
            << message;
        EXPECT_NE(message.find(c.mustName), std::string::npos) << message;
    }
    EXPECT_NE(refusalOf(tableOf({feK}), conditionsAt(0)).find("FE K"), std::string::npos);
    // 7.13 kV and 2.33 kV lie just above the higher of each line's two limits, 7.12 and 2.32 keV.
    EXPECT_EQ(refusalOf(tableOf({feK}), conditionsAt(7.13f)), "no error");
    EXPECT_EQ(refusalOf(tableOf({auM}), conditionsAt(2.33f)), "no error");
}

TEST(ZafquantInput, RefusesWhatTheFrameworkAlsoRefuses) {
    ElementTable overfull = tableOf({feK});
    // Raises the count alone; the list still has one filled entry.
    overfull.elementCount = maxElements + 1;
    struct Case {
        ElementTable table;
        const char* mustName;
    };
    const Case cases[] = {
        {tableOf({feK, {"XX", 0, "K  ", 1, 100}}), "XX K"},
        {tableOf({{"FE", 26, "KA ", 0, 100}}), "FE KA"},
        {tableOf({{"FE", 26, "K  ", 1, 0}, {"NI", 28, "K  ", 1, 0}}), "intensities are 0"},
        {ElementTable{}, "empty"},
        {overfull, "Too many"},
    };
    for (const Case& c : cases) {
        const std::string message = refusalOf(c.table);
        EXPECT_NE(message.find(c.mustName), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace xq::zaf
