/*
 * Takes intensities through to weight fractions, both step by step and in one call of quantify.
 * The steps build on one another: constants, absorption table, first estimate, then correction
 * passes that iterate repeats until the fractions settle or the pass limit is reached. Reference
 * numbers pin the Fe/Ni specimen; other tests rest on properties that hold without them, such as a
 * sum of 1, a pure element and independence of scale. Elements count from 1, so slot 0 of each
 * PerElement is a filler.
 */
#include "microquant/quantification.h"

#include <gtest/gtest.h>

#include <string>

#include "core/checked_math.h"
#include "microquant/input_check.h"
#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

// Rows start at 1 and the caller gives their number. Summing in double keeps the additions from
// adding float rounding to the small tolerance on the total.
double sumOf(const ResultRows& rows, int n) {
    double sum = 0;
    for (int i = 1; i <= n; ++i) sum += rows[i].weightFraction;
    return sum;
}

// Fe and Ni K lines of equal intensity at 20 keV on an energy-dispersive spectrometer.
class IronNickel : public ::testing::Test {
protected:
    ElementTable table = tableOf({entry("FE", 26, kLine), entry("NI", 28, kLine)});
    // Members are initialised in the order declared, and each of these is built from the one
    // before: table, elements, mu. Reordering them would read an object not yet constructed.
    ElementConstantsTable elements = elementConstantsTable(table, eds);
    MassAbsorptionTable mu = massAbsorptionTable(elements);
    // The same 1000 that entry() gives by default, so tests that call the steps directly and tests
    // that call quantify see the same specimen.
    PerElement intensities{0, 1000, 1000};
};

TEST_F(IronNickel, ConvergesAfterTheThirdPass) {
    const PerElement first = firstEstimate(elements, intensities);
    expectRelative(0.525, first[1], 0.002, "first estimate Fe");
    expectRelative(0.475, first[2], 0.002, "first estimate Ni");

    // Nearly all of the change happens in this pass: Fe drops from 0.525 to 0.348, and the later
    // passes move it only to 0.349.
    const CorrectionPass pass1 = correctionPass(elements, mu, intensities, 20, first);
    expectRelative(0.348, pass1.weightFraction[1], 0.002, "first pass Fe");
    expectRelative(0.652, pass1.weightFraction[2], 0.002, "first pass Ni");

    const Quantification result = iterate(elements, mu, intensities, 20);
    EXPECT_EQ(result.passCount, 3);
    expectRelative(0.349, result.weightFraction[1], 0.002, "final Fe");
    expectRelative(0.651, result.weightFraction[2], 0.002, "final Ni");
    // An F of 0.80 means 1 / F - 1 = 0.25: fluorescence excited by Ni K adds a quarter to the Fe
    // signal, which the factor takes out again.
    expectRelative(0.80, result.lastPass.fluorescence[1], 0.005, "converged F of Fe, enhanced by Ni K");
    EXPECT_EQ(result.lastPass.fluorescence[2], 1.0f) << "Fe K cannot excite Ni K";

    // Weight over atomic weight gives relative numbers of atoms, 0.349 / 56 = 0.00623 for Fe; the
    // share then needs no further scale.
    const double atomsFe = result.weightFraction[1] / elements[1].atomicWeight;
    const double atomsNi = result.weightFraction[2] / elements[2].atomicWeight;
    expectRelative(36.8, 100 * atomsFe / (atomsFe + atomsNi), 0.002, "atomic per cent Fe");
}

TEST_F(IronNickel, GivesUpWithTheElementsStillRisingAfterThePassLimit) {
    // In the second pass Fe still rises by 3.5e-4 and Ni falls.
    try {
        iterate(elements, mu, intensities, 20, 2);
        FAIL() << "two passes do not settle Fe/Ni";
    } catch (const AnalysisError& error) {
        const std::string message = error.what();
        // The message gives the limit and the lines still rising. Ni is falling at that point, so
        // its name must be absent.
        EXPECT_NE(message.find("2 passes"), std::string::npos) << message;
        EXPECT_NE(message.find("FE K"), std::string::npos) << message;
        EXPECT_EQ(message.find("NI K"), std::string::npos) << message;
    }
    // The limit is inclusive: settling in the last pass allowed counts as success.
    EXPECT_EQ(iterate(elements, mu, intensities, 20, 3).passCount, 3);
}

TEST_F(IronNickel, WholeComputationFillsWeightFractionsOnly) {
    const ResultRows rows = quantify(table, beamAt(20), eds);
    expectRelative(0.349, rows[1].weightFraction, 0.002, "Fe");
    expectRelative(0.651, rows[2].weightFraction, 0.002, "Ni");
    EXPECT_NEAR(sumOf(rows, 2), 1.0, 1e-6);
    // These two fields keep their zero, so a caller must not read them as results of this method.
    EXPECT_EQ(rows[1].kRatio, 0.0f);
    EXPECT_EQ(rows[1].fFactor, 0.0f);
    EXPECT_EQ(rows[3].weightFraction, 0.0f) << "no row past the last entry";
}

TEST_F(IronNickel, SpectrometerEntersOnlyThroughItsEfficiency) {
    // Both lines have EDS efficiency 1, so WDS intensities I give the EDS result of I / epsilon(WDS).
    const ElementConstantsTable wdsElements = elementConstantsTable(table, wds);
    // Only the intensities differ in the copy: with a WDS efficiency of about 1.10 for Fe K, 1000
    // becomes about 909.
    ElementTable scaled = table;
    for (int i = 1; i <= 2; ++i)
        scaled[i].intensity = table[i].intensity / wdsElements[i].spectrometerEfficiency;
    const ResultRows byWds = quantify(table, beamAt(20), wds);
    const ResultRows byEds = quantify(scaled, beamAt(20), eds);
    for (int i = 1; i <= 2; ++i) EXPECT_NEAR(byWds[i].weightFraction, byEds[i].weightFraction, 2e-5) << i;
    // The same counts give Fe only 0.349 with EDS, so this also shows that the spectrometer type
    // has an effect at all.
    EXPECT_GT(byWds[1].weightFraction, 0.45f) << "Fe K is recorded less efficiently than Ni K by WDS";
}

// With one element, normalising gives exactly 1 whatever the corrections are, so nothing is left
// to change after the first pass and exact equality can be asked for.
TEST(Quantification, OneElementIsTheWholeSpecimenAfterOnePass) {
    // C K takes part despite its negative EDS efficiency, because iterate is called directly and
    // the sign cancels when a lone fraction is normalised.
    for (const ElementEntry& e : {entry("FE", 26, kLine), entry("SI", 14, kLine), entry("AU", 79, lLine),
                                  entry("MO", 42, lLine), entry("C", 6, kLine, 5)}) {
        const ElementConstantsTable elements = elementConstantsTable(tableOf({e}), eds);
        const Quantification result =
            iterate(elements, massAbsorptionTable(elements), PerElement{0, e.intensity}, 20);
        EXPECT_EQ(result.passCount, 1) << e.symbol;
        EXPECT_EQ(result.weightFraction[1], 1.0f) << e.symbol;
        EXPECT_EQ(result.lastPass.fluorescence[1], 1.0f) << e.symbol;
    }
}

TEST(Quantification, ScalingEveryIntensityChangesNothing) {
    const ElementTable base = tableOf({entry("AL", 13, kLine, 120), entry("SI", 14, kLine, 340),
                                       entry("FE", 26, kLine, 560), entry("AU", 79, lLine, 78)});
    ElementTable scaled = base;
    // A factor common to all lines cancels in the normalisation, so counts and count rates serve
    // equally well.
    for (int i = 1; i <= base.elementCount; ++i) scaled[i].intensity = base[i].intensity * 1000;
    for (Spectrometer type : {eds, wds}) {
        const ResultRows a = quantify(base, beamAt(25), type);
        const ResultRows b = quantify(scaled, beamAt(25), type);
        EXPECT_NEAR(sumOf(a, 4), 1.0, 1e-6);
        for (int i = 1; i <= 4; ++i) EXPECT_NEAR(a[i].weightFraction, b[i].weightFraction, 1e-6) << i;
    }
}

TEST(Quantification, ALineWithANegativeEdsEfficiencyIsRefused) {
    // C K (0.230 keV) has EDS efficiency -0.123: its weight fraction would come out negative.
    const ElementTable carbonInSteel = tableOf({entry("C", 6, kLine, 1), entry("FE", 26, kLine, 1000)});
    try {
        quantify(carbonInSteel, beamAt(20), eds);
        ADD_FAILURE() << "C K accepted with EDS";
    } catch (const AnalysisError& e) {
        // Position 0 means that the message begins with this text, so the line, its energy and the
        // offending efficiency come first.
        EXPECT_EQ(std::string(e.what()).find("The EDS efficiency of C K (0.230202 keV) is -0.12347"), 0u)
            << e.what();
    }
    // Given the spectrometer type, the check finds this by itself, before any correction is
    // computed.
    EXPECT_THROW(checkInput(carbonInSteel, beamAt(20), eds), AnalysisError);
    // The WDS curve is too small there for a float; the check without a spectrometer looks at the
    // beam only.
    EXPECT_THROW(quantify(carbonInSteel, beamAt(20), wds), AnalysisError);
    EXPECT_NO_THROW(checkInput(carbonInSteel, beamAt(20)));
}

TEST(Quantification, InputWithoutAValueIsAnAnalysisError) {
    const AnalysisConditions beam = beamAt(20);
    // Each call breaks one condition: no elements, an M line, no atomic number, no intensity above
    // 0, and a 7 keV beam below the Fe K edge of 7.40 keV.
    EXPECT_THROW(quantify(ElementTable{}, beam, eds), AnalysisError);
    EXPECT_THROW(quantify(tableOf({entry("FE", 26, 0)}), beam, eds), AnalysisError);
    EXPECT_THROW(quantify(tableOf({entry("Fe", 0, kLine)}), beam, wds), AnalysisError);
    EXPECT_THROW(quantify(tableOf({entry("FE", 26, kLine, 0), entry("NI", 28, kLine, 0)}), beam, eds),
                 AnalysisError);
    EXPECT_THROW(quantify(tableOf({entry("FE", 26, kLine)}), beamAt(7), eds), AnalysisError);

    // The steps refuse the same input on their own, without the check in front.
    const ElementConstantsTable zeros =
        elementConstantsTable(tableOf({entry("FE", 26, kLine), entry("NI", 28, kLine)}), eds);
    // With every intensity 0 there is no total to divide by, so no first estimate exists.
    EXPECT_THROW(firstEstimate(zeros, PerElement{}), AnalysisError);
    // The intensities are valid here; the beam of 7 keV lies below the edges and causes the
    // refusal.
    EXPECT_THROW(iterate(zeros, massAbsorptionTable(zeros), PerElement{0, 1, 1}, 7), AnalysisError);
}

}  // namespace
}  // namespace xq::microquant
