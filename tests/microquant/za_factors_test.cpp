/*
 * Holds the ZAF factors of single-element specimens against reference values, closed expressions
 * and limits. The fixture builds the element constants first and the mass absorption table from
 * them, and one correction pass takes both. The other tests call the factor functions one at a
 * time with averages set by hand, so that chi and the overvoltage can be driven to their extremes.
 */
#include "microquant/za_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/checked_math.h"
#include "microquant/quantification.h"
#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

// Elements are counted from 1, so the only element sits in slot 1 and the rest stay 0. The same
// array serves as intensities and as composition.
PerElement pure() {
    PerElement c{};
    c[1] = 1;
    return c;
}

// One pass over pure Fe at 20 keV forms every factor of the line at composition c = 1.
class PureIron : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so this one must stay above mu,
    // whose initialiser reads it.
    ElementConstantsTable elements = elementConstantsTable(tableOf({entry("FE", 26, kLine)}), eds);
    MassAbsorptionTable mu = massAbsorptionTable(elements);
    PerElement intensities = pure();
};

TEST_F(PureIron, ReferenceValuesAt20keV) {
    const CorrectionPass pass = correctionPass(elements, mu, intensities, 20, pure());
    struct {
        double expected, got;
        const char* label;
        // clang-format off
    } const rows[] = {
        {0.464,   pass.averages.meanZOverA,              "M"},
        {0.351,   pass.averages.meanIonisationPotential, "J-bar"},
        {4.86e-6, pass.stoppingPower[1],                 "S"},
        {0.280,   pass.backscatter[1],                   "eta"},
        {0.280,   pass.meanBackscatter,                  "eta-bar"},
        {2.56e-4, pass.meanDepth[1],                     "mean generation depth"},
        {172,     pass.absorptionParameter[1],           "chi"},
        {0.957,   pass.absorptionFactor[1],              "f"},
        {1,       pass.fluorescence[1],                  "F"},
        {1,       pass.weightFraction[1],                "c"},
    };
    // clang-format on
    for (const auto& row : rows) expectRelative(row.expected, row.got, 0.003, row.label);
}

TEST(ZaFactors, OneElementHasItsOwnZOverAAndIonisationPotential) {
    // The log-weighted mean of a single J is J itself; in float storage a few ulps may be lost.
    for (int z = 6; z <= 92; ++z) {
        const float line = z < 40 ? kLine : lLine;
        const ElementConstantsTable elements =
            elementConstantsTable(tableOf({entry("X", float(z), line)}), eds);
        const SpecimenAverages averages = specimenAverages(elements, pure());
        // For Z 26 this is 0.0135 * 26 = 0.351, the J-bar of the reference rows above.
        EXPECT_FLOAT_EQ(averages.meanIonisationPotential, float(0.0135 * z)) << "Z " << z;
        EXPECT_FLOAT_EQ(averages.meanZOverA, float(z / double(elements[1].atomicWeight))) << "Z " << z;
    }
}

TEST(ZaFactors, AbsorptionFactorLimits) {
    const ElementConstants iron = elementConstantsOf(entry("FE", 26, kLine), eds);
    const SpecimenAverages averages{0.464213f, 0.351f};
    const float eta = 0.280077f;
    const DepthAbsorption weak = depthAbsorptionFactor(20, iron, 1e-3f, averages, eta);
    EXPECT_NEAR(weak.absorptionFactor, 1.0, 1e-6);
    const DepthAbsorption strong = depthAbsorptionFactor(20, iron, 1e6f, averages, eta);
    // Once the exponential has died out, f is 1 / (2 chi depth). With a depth near 2.56e-4 the
    // denominator is about 512 and f about 0.002.
    expectRelative(1 / (2 * 1e6 * double(strong.meanDepth)), strong.absorptionFactor, 1e-6,
                   "f for large chi");
    EXPECT_EQ(weak.meanDepth, strong.meanDepth) << "the depth does not depend on chi";
}

TEST(ZaFactors, NoAbsorptionOrNoOvervoltageIsRefused) {
    const ElementConstants iron = elementConstantsOf(entry("FE", 26, kLine), eds);
    const SpecimenAverages averages{0.464213f, 0.351f};
    EXPECT_THROW(depthAbsorptionFactor(20, iron, 0.0f, averages, 0.28f), AnalysisError);
    // The first beam sits exactly on the edge, an overvoltage of 1, which is refused just as a
    // beam below it is.
    for (float beam : {iron.criticalEnergy, 5.0f}) {
        EXPECT_THROW(stoppingPowerFactor(beam, iron, averages), AnalysisError) << beam;
        EXPECT_THROW(depthAbsorptionFactor(beam, iron, 172, averages, 0.28f), AnalysisError) << beam;
    }
    try {
        requireOvervoltage(7.0f, iron);
        FAIL() << "7 keV does not excite Fe K";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("FE K"), std::string::npos) << error.what();
    }
    // The next float above the edge is already accepted: the bound is strict and has no margin.
    EXPECT_NO_THROW(stoppingPowerFactor(std::nextafter(iron.criticalEnergy, 100.0f), iron, averages));
}

}  // namespace
}  // namespace xq::microquant
