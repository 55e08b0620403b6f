#include "zaf/fluorescence.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "tests/zaf/zaf_test_support.h"
#include "zaf/element_data.h"
#include "zaf/refinement.h"
#include "zaf/za_factors.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;

float fluorescenceOf(int i, const ElementTable& table, const PerElement& c,
                     const AnalysisConditions& conditions = reference) {
    const RefinementGeometry geometry{conditions.voltageKv, geometryFactorOf(conditions)};
    const AnalysedLine line = analysedLines(table)[i];
    const ZaFactors za = atomicNumberAndAbsorptionFactors(i, table, c, geometry, line);
    return fluorescenceFactor(i, table, c, geometry, line, za.specimenAbsorption);
}

TEST(Fluorescence, NickelExcitesIronButNotTheReverse) {
    // At the k-ratios, the composition with which the first pass corrects iron.
    const ElementTable table = tableOf({feK, niK});
    const PerElement c{0, 0.596473f, 0.403527f};
    EXPECT_NEAR(fluorescenceOf(1, table, c), 1.064, 0.001);
    EXPECT_EQ(fluorescenceOf(2, table, c), 1.0f);  // iron's K and L lines lie below the nickel K edge
}

TEST(Fluorescence, NoContributionFromOwnLinesOfAKLine) {
    // An element's K line lies below its own K edge.
    for (const Analysed& e : {siK, feK, niK})
        EXPECT_EQ(fluorescenceOf(1, tableOf({e}), PerElement{0, 1}), 1.0f) << e.symbol;
}

TEST(Fluorescence, LLineExcitedByItsOwnKLine) {
    // Calcium's K line lies within 5 keV above its L3 edge.
    const float f = fluorescenceOf(1, tableOf({caL}), PerElement{0, 1});
    EXPECT_GT(f, 1.0f);
    EXPECT_LT(f, 1.001f);
}

TEST(Fluorescence, WindowIncludesBothLimits) {
    const float niK = lineEnergyOf(28, 1);
    EXPECT_EQ(excitingLineOf(28, niK - 5).family, 1);                          // line at Ec + 5 keV
    EXPECT_EQ(excitingLineOf(28, std::nextafter(niK - 5, 0.0f)).family, 0);  // just above Ec + 5 keV
    EXPECT_EQ(excitingLineOf(28, niK).family, 1);                              // line at the edge
    EXPECT_EQ(excitingLineOf(28, std::nextafter(niK, 100.0f)).family, 0);    // just below the edge
    // When the K line falls outside, the L line is examined.
    const ExcitingLine l = excitingLineOf(28, 0.5f);
    EXPECT_EQ(l.family, 2);
    EXPECT_EQ(l.lineEnergy, lineEnergyOf(28, 2));
}

TEST(Fluorescence, LineTheBeamCannotExciteContributesNothing) {
    // At 3.9 kV calcium's K line still passes the window above its L3 edge, but the beam lies
    // below the K edge (about 4.03 keV) that the line needs: the line is not emitted.
    ASSERT_EQ(excitingLineOf(20, edgeEnergyOf(20, 4)).family, 1);
    ASSERT_LT(3.9f, edgeEnergyOf(20, 1));
    EXPECT_EQ(fluorescenceOf(1, tableOf({caL}), PerElement{0, 1}, conditionsAt(3.9f)), 1.0f);
    EXPECT_GT(fluorescenceOf(1, tableOf({caL}), PerElement{0, 1}, conditionsAt(4.5f)), 1.0f);
}

TEST(Fluorescence, NoFractionsIsANamedError) {
    const ElementTable table = tableOf({feK, niK});
    const RefinementGeometry geometry{20, geometryFactorOf(reference)};
    const std::string message = errorOf([&] {
        fluorescenceFactor(1, table, PerElement{}, geometry, analysedLines(table)[1], 0);
    });
    EXPECT_NE(message.find("FE K"), std::string::npos) << message;
}

}  // namespace
}  // namespace xq::zaf
