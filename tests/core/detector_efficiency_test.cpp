/*
 * Checks the absorption and efficiency of a layered X-ray detector against reference numbers.
 * detectorAbsorptionAt turns an energy in keV into a wavelength and absorption coefficients, and
 * detectorEfficiency adds the take-off angle in radians and the layer thicknesses in centimetres.
 * The tests share one example detector and one angle, so changing either shifts the efficiencies
 * expected in the table.
 */
#include "core/detector_efficiency.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/checked_math.h"

namespace xq {
namespace {

// Example detector: 8 um window, 0.02 um gold, 0.1 um dead layer, 0.3 cm crystal, seen at 20 degrees.
DetectorLayers exampleDetector() {
    // The factor 0.0001 turns micrometres into centimetres, so the 8 um window becomes 0.0008; the
    // crystal is in centimetres already.
    return {8 * 0.0001f, 0.02f * 0.0001f, 0.1f * 0.0001f, 0.3f};
}
const float takeOff20 = static_cast<float>(20 * 0.0174533);

// Compares the ratio with 1, so one tolerance serves coefficients from 0.189 to 8570; want must
// not be zero.
void expectRelative(double want, double got, double tolerance, const char* label) {
    EXPECT_NEAR(got / want, 1.0, tolerance) << label << ": want " << want << " got " << got;
}

struct EfficiencyCase {
    float energy;
    double wavelength, muBe, muSi, muAu, efficiency;
    const char* label;
};

TEST(DetectorEfficiency, ReferenceTableWithThinFilmGoldConstant) {
    // The 1.72 and 6.40 keV rows are the fitted Si K and Fe K line energies 1.7247 and 6.3989 keV.
    const EfficiencyCase cases[] = {
        {1.487f, 8.34, 180, 547, 2340, 0.675, "1.487 keV, first row of every table"},
        {1.7247f, 7.19, 108, 5540, 1650, 0.687, "Si K 1.7247 keV"},
        {6.3989f, 1.94, 2.03, 119, 367, 0.979, "Fe K 6.3989 keV"},
        {14.0f, 0.886, 0.189, 14.0, 195, 0.991, "14 keV, gold row 13.7336-14.3528"},
        {1.4871f, 8.34, 169, 8570, 2360, 0.563, "just above 1.487 keV"},
        {1.72f, 7.21, 109, 5590, 1660, 0.685, "1.72 keV exactly"},
    };
    // The rows at 1.487 and 1.4871 keV pin the table boundary: 1.487 itself still belongs to the
    // lower row, and just above it silicon jumps from 547 to 8570.
    for (const EfficiencyCase& c : cases) {
        const DetectorAbsorption mu = detectorAbsorptionAt(c.energy, 0.7558);
        expectRelative(c.wavelength, mu.wavelength, 0.006, c.label);
        expectRelative(c.muBe, mu.muBeryllium, 0.006, c.label);
        expectRelative(c.muSi, mu.muSilicon, 0.006, c.label);
        expectRelative(c.muAu, mu.muGold, 0.006, c.label);
        expectRelative(c.efficiency, detectorEfficiency(c.energy, takeOff20, exampleDetector(), 0.7558), 0.0008,
                       c.label);
    }
}

TEST(DetectorEfficiency, GoldConstantActsOnlyBetween1487And22057eV) {
    const float energy = 2.12f;
    const double thin = detectorAbsorptionAt(energy, 0.7558).muGold;
    const double zaf = detectorAbsorptionAt(energy, 0.7588).muGold;
    EXPECT_NEAR(zaf / thin, 0.7588 / 0.7558, 1e-6);
    const float effThin = detectorEfficiency(energy, takeOff20, exampleDetector(), 0.7558);
    const float effZaf = detectorEfficiency(energy, takeOff20, exampleDetector(), 0.7588);
    EXPECT_LT(effZaf, effThin);
    EXPECT_NEAR(effZaf, 0.825, 0.001);
    for (float outside : {1.487f, 2.2058f, 6.4f})
        EXPECT_EQ(detectorAbsorptionAt(outside, 0.7558).muGold, detectorAbsorptionAt(outside, 0.7588).muGold);
}

TEST(DetectorEfficiency, LayerLimits) {
    DetectorLayers noCrystal = exampleDetector();
    noCrystal.crystalThickness = 0;
    EXPECT_EQ(detectorEfficiency(6.4f, takeOff20, noCrystal, 0.7588), 0.0f);

    const DetectorLayers crystalOnly{0, 0, 0, 0.3f};
    const DetectorAbsorption mu = detectorAbsorptionAt(1.74f, 0.7588);
    // The cosine is rounded to float before the division; 2.329 is the density of silicon in
    // g/cm3, and with the other layers at zero thickness just the crystal's absorption remains.
    const double c = static_cast<float>(std::cos(static_cast<double>(takeOff20)));
    EXPECT_FLOAT_EQ(detectorEfficiency(1.74f, takeOff20, crystalOnly, 0.7588),
                    static_cast<float>(1 - std::exp(-mu.muSilicon * (0.3f / c) * 2.329)));
}

TEST(DetectorEfficiency, ZeroEnergyIsANamedError) {
    EXPECT_THROW(detectorEfficiency(0.0f, takeOff20, exampleDetector(), 0.7588), AnalysisError);
}

}  // namespace
}  // namespace xq
