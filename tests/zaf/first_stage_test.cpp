/*
 * Checks the first correction stage at two levels: the physical quantities worked out for one pure
 * element, and the k-ratios that a whole table of measured intensities yields. Analysed constants
 * become table entries through entryOf or tableOf, and go in together with beam conditions,
 * detector layers and a set of stage constants. The pure-element values are compared with
 * three-digit references and with formulas written out here. The k-ratio tests rely on properties
 * of a normalised share: the sum is one, a common scale cancels, and input without a defined
 * result raises an error naming the cause.
 */
#include "zaf/first_stage.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "tests/zaf/zaf_test_support.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;


struct PureElementCase {
    Analysed element;
    float tiltDeg;
    // Ec, U, mu, omega, R, Q, E, epsilon, f, P; a negative value is not checked
    double want[10];
};

TEST(FirstStage, PureElementReferenceValues) {
    const PureElementCase cases[] = {
        {siK, 0, {1.83, 10.9, 339, 0.0323, 0.894, 46.0, 1.74, 0.638, 0.835, 0.0253}},
        {feK, 0, {7.07, 2.83, 69.2, 0.284, 0.883, 2.73, 6.40, 0.974, 0.969, 0.0116}},
        {agL, 0, {3.28, 6.11, 533, 0.162, 0.736, 15.1, 2.98, 0.855, 0.765, 0.0108}},
        // Au M lies in the gold range 1.487-2.2057 keV, so its efficiency checks the gold constant 0.7588.
        {auM, 0, {2.32, 8.60, 1150, 0.215, 0.559, 29.4, 2.12, 0.789, 0.576, 0.00815}},
        {siK, 30, {-1, -1, -1, -1, 0.844, -1, -1, -1, 0.855, 0.0244}},
        {feK, 30, {-1, -1, -1, -1, 0.836, -1, -1, -1, 0.973, 0.0110}},
    };
    // Same order as want and as got below; all three are read with one index, so a new quantity
    // has to go in at the same place in each.
    const char* names[] = {"Ec", "U", "mu", "omega", "R", "Q", "E", "epsilon", "f", "P"};
    for (const PureElementCase& c : cases) {
        const PureElementValues v = pureElementValues(entryOf(c.element), conditionsAt(20, c.tiltDeg, 40),
                                                      exampleDetector(), zafquantFirstStage);
        const float got[] = {v.criticalEnergy,    v.overvoltage,       v.selfAbsorption, v.fluorescenceYield,
                             v.backscatterFactor, v.overvoltageTerm,   v.lineEnergy,     v.detectorEfficiency,
                             v.absorptionFactor,  v.pureElementIntensity};
        // The tilted rows hold -1 wherever they give no reference, and those columns are passed
        // over. R, f and P remain, the quantities whose references differ from the flat rows.
        for (int k = 0; k < 10; ++k)
            if (c.want[k] > 0)
                expectRelative(c.want[k], got[k], 0.0052,
                               std::string(c.element.symbol) + " tilt " + std::to_string(c.tiltDeg) + " " + names[k]);
    }
}

TEST(FirstStage, FlatSpecimenLeavesTiltFactorsAtOne) {
    // At tilt 0 R is exp(-0.004 Z (U - 1)^0.3) alone.
    const PureElementValues v = pureElementValues(entryOf(feK), reference, exampleDetector(), zafquantFirstStage);
    // U comes from the result itself, so an error in U does not disturb this check of R's formula.
    const double u = v.overvoltage;
    EXPECT_FLOAT_EQ(v.backscatterFactor, static_cast<float>(std::exp(-0.004 * 26 * std::pow(u - 1, 0.3))));
    // The first stage uses a fitted weight, not the tabulated one: with Z = 26, Z squared = 676
    // and Z cubed = 17576 the polynomial gives about 56.01, where the table has 55.85.
    EXPECT_FLOAT_EQ(v.atomicWeight, static_cast<float>(-1.42 + 1.97 * 26 + 0.0103 * 676 - 4.29e-05 * 17576));
}

TEST(FirstStage, MLineConstantIsTheOnlyDifferenceOfSemiquant) {
    const PureElementValues zaf = pureElementValues(entryOf(auM), reference, exampleDetector(), zafquantFirstStage);
    const PureElementValues semi = pureElementValues(entryOf(auM), reference, exampleDetector(), semiquantFirstStage);
    // The two constants differ by about one part in a million. The tolerance of 2e-7 is finer than
    // that, so the check fails if both variants use the same constant.
    expectRelative(zaf.selfAbsorption * (7228670000.0 / 7228677000.0), semi.selfAbsorption, 2e-7, "Au M mu");
    expectRelative(0.576, semi.absorptionFactor, 0.005, "semiquant Au M f");
    expectRelative(0.00815, semi.pureElementIntensity, 0.005, "semiquant Au M P");
    // K and L lines do not involve the M constant, hence exact equality here.
    for (const Analysed& e : {siK, agL}) {
        const PureElementValues a = pureElementValues(entryOf(e), reference, exampleDetector(), zafquantFirstStage);
        const PureElementValues b = pureElementValues(entryOf(e), reference, exampleDetector(), semiquantFirstStage);
        EXPECT_EQ(a.pureElementIntensity, b.pureElementIntensity) << e.symbol;
    }
}

TEST(FirstStage, KRatiosOfIronAndNickel) {
    const PerElement k = firstStageKRatios(tableOf({feK, niK}), reference, exampleDetector(), zafquantFirstStage);
    expectRelative(0.596, k[1], 0.002, "Fe");
    expectRelative(0.404, k[2], 0.002, "Ni");

    // A third element lowers both but keeps their ratio.
    const PerElement k3 =
        firstStageKRatios(tableOf({feK, niK, siK}), reference, exampleDetector(), zafquantFirstStage);
    // The third element enlarges the sum that both shares are divided by, so each falls by the
    // same factor.
    EXPECT_LT(k3[1], k[1]);
    EXPECT_NEAR(k3[1] / k3[2], k[1] / k[2], 1e-5);
}

TEST(FirstStage, KRatiosAddToOneAndIgnoreTheIntensityScale) {
    ElementTable table = tableOf({siK, feK, agL, auM});
    const PerElement k = firstStageKRatios(table, reference, exampleDetector(), zafquantFirstStage);
    EXPECT_NEAR(k[1] + k[2] + k[3] + k[4], 1.0, 2e-7);
    // A common factor of 37.5 appears in each term and in their sum, and cancels up to float
    // rounding.
    for (int i = 1; i <= table.elementCount; ++i) table[i].intensity *= 37.5f;
    const PerElement scaled = firstStageKRatios(table, reference, exampleDetector(), zafquantFirstStage);
    for (int i = 1; i <= table.elementCount; ++i) EXPECT_FLOAT_EQ(scaled[i], k[i]) << i;
}

// A value divided by itself is exactly 1, whatever the element's pure intensity, so no tolerance
// is needed.
TEST(FirstStage, SingleElementGetsOne) {
    for (const Analysed& e : {siK, feK, agL, auM})
        EXPECT_EQ(firstStageKRatios(tableOf({e}), reference, exampleDetector(), zafquantFirstStage)[1], 1.0f)
            << e.symbol;
}

TEST(FirstStage, CriticalEnergyForInputChecks) {
    EXPECT_FLOAT_EQ(firstStageCriticalEnergy(26, 1),
                    pureElementValues(entryOf(feK), reference, exampleDetector(), zafquantFirstStage).criticalEnergy);
    EXPECT_NEAR(firstStageCriticalEnergy(47, 2), 3.28, 0.005);
    EXPECT_NEAR(firstStageOvervoltage(entryOf(auM), reference), 8.60, 0.03);
    // Line codes run from 1 to 3; the values on either side must be refused.
    EXPECT_THROW(firstStageCriticalEnergy(26, 0), AnalysisError);
    EXPECT_THROW(firstStageCriticalEnergy(26, 4), AnalysisError);
}

std::string errorOf(const ElementTable& table, const AnalysisConditions& conditions,
                    const DetectorLayers& layers = exampleDetector()) {
    // The qualification is needed: a plain errorOf would find this function instead of the helper
    // that takes a callable.
    return zaftest::errorOf([&] { firstStageKRatios(table, conditions, layers, zafquantFirstStage); });
}

TEST(FirstStage, UndefinedValuesAreNamedErrors) {
    const Analysed unknownSymbol{"XX", 0, "K  ", 1, 100};
    const Analysed unknownLine{"FE", 26, "KA ", 0, 100};
    const Analysed zeroIntensity{"NI", 28, "K  ", 1, 0};
    struct Case {
        ElementTable table;
        AnalysisConditions conditions;
        const char* mustName;
    };
    // Where a valid element stands beside the faulty one, the message must name the faulty one. At
    // 5 kV silicon still has U = 5 / 1.83 = 2.7, while iron has 5 / 7.07 = 0.71.
    const Case cases[] = {
        {tableOf({feK, unknownSymbol}), reference, "XX K"},
        {tableOf({unknownLine}), reference, "FE KA"},
        {tableOf({feK}), conditionsAt(7.07f, 0, 40), "FE K"},      // U close to 1
        {tableOf({siK, feK}), conditionsAt(5, 0, 40), "FE K"},     // U below 1
        {tableOf({zeroIntensity, {"NI", 28, "K  ", 1, 0}}), reference, "add up to 0"},
        {ElementTable{}, reference, "empty"},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf(c.table, c.conditions);
        EXPECT_NE(message.find(c.mustName), std::string::npos) << message;
    }
    // Just the count is raised, with no entries filled in, so the error has to come from the count
    // itself.
    ElementTable overfull = tableOf({feK});
    overfull.elementCount = maxElements + 1;
    EXPECT_NE(errorOf(overfull, reference).find("Too many"), std::string::npos);

    DetectorLayers noCrystal = exampleDetector();
    noCrystal.crystalThickness = 0;
    EXPECT_NE(errorOf(tableOf({feK}), reference, noCrystal).find("FE K"), std::string::npos);
    // A take-off angle near 90 degrees makes every path through the detector's layers endless.
    EXPECT_NE(errorOf(tableOf({siK, feK}), conditionsAt(20, 0, 89.9f)).find("The detector records none of the SI K"),
              std::string::npos);
}

}  // namespace
}  // namespace xq::zaf
