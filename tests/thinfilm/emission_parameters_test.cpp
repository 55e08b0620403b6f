/*
 * Checks the per-line quantities of the thin-film model against reference values given to three
 * significant figures, then at the limits where formulas switch or break down. The single-quantity
 * functions are tested first, and emissionParametersOf is then compared with them for a given beam
 * voltage. Exact comparisons are used where the result must be a constant or the very same
 * computation. The last test expects bad input to end in an AnalysisError that carries the
 * caller's name for the entry.
 */
#include "thinfilm/emission_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/checked_math.h"
#include "tests/thinfilm/expect_rounded.h"

namespace xq::thinfilm {
namespace {

const float volts20kV = 20000;
const float volts200kV = 239500;  // 200 kV after the high-voltage correction

struct LineCase {
    float z;
    LineFamily family;
    double yield, edgeEnergy, lineWeight, lineEnergy;
    const char* label;
};

TEST(EmissionParameters, ReferenceLines) {
    const LineCase cases[] = {
        {14, LineFamily::K, 0.0357, 1850, 0.966, 1.72, "Z 14 K"},
        {26, LineFamily::K, 0.324, 7100, 0.879, 6.40, "Z 26 K"},
        {79, LineFamily::L, 0.356, 14400, 0.815, 9.70, "Z 79 L"},
        {79, LineFamily::M, 0.0225, 3430, 0.860, 2.12, "Z 79 M"},
    };
    for (const LineCase& c : cases) {
        const std::string label = c.label;
        // The last argument only has to name the entry in an error, so a dummy "X" serves for
        // valid input.
        expectRounded(c.yield, fluorescenceYieldOf(c.family, c.z, "X"), 3, label + " fluorescence yield");
        expectRounded(c.edgeEnergy, edgeEnergyEvOf(c.family, c.z, "X"), 3, label + " edge energy");
        expectRounded(c.lineWeight, lineWeightOf(c.family, c.z, "X"), 3, label + " line weight");
        expectRounded(c.lineEnergy, lineEnergyOf(c.family, c.z, "X"), 3, label + " line energy");
    }
}

// The atomic numbers sit in pairs on either side of each change of formula, so a limit shifted by
// one element shows up: K changes between 19 and 20 and between 29 and 30, L between 44 and 45.
TEST(EmissionParameters, LineWeightAtRangeLimits) {
    const struct {
        LineFamily family;
        float z;
        double weight;
        const char* label;
    } cases[] = {
        {LineFamily::K, 19, 0.894, "K Z 19, first formula"},
        {LineFamily::K, 20, 0.883, "K Z 20, second formula"},
        {LineFamily::K, 29, 0.877, "K Z 29, second formula"},
        {LineFamily::K, 30, 0.875, "K Z 30, third formula"},
        {LineFamily::L, 44, 0.944, "L Z 44, constant"},
        {LineFamily::L, 45, 0.784, "L Z 45, cubic"},
    };
    for (const auto& c : cases) expectRounded(c.weight, lineWeightOf(c.family, c.z, "X"), 3, c.label);
    // The M weight is one constant for light and heavy elements alike, hence the exact comparison.
    for (float z : {6.0f, 40.0f, 92.0f}) EXPECT_EQ(lineWeightOf(LineFamily::M, z, "X"), 0.86f) << "M Z " << z;
}

// The overvoltage is the beam voltage over the edge energy: with the iron K edge near 7100 eV,
// 20000 / 7100 gives 2.82 and 239500 / 7100 gives 33.7. The cross-section falls at the higher
// voltage although the ionisation constant rises.
TEST(EmissionParameters, IronKCrossSectionAt20And200kV) {
    const struct {
        float voltageVolts;
        double overvoltage, ionisationConstant, crossSection;
        const char* label;
    } cases[] = {
        {volts20kV, 2.82, 1.97, 5.50e-22, "20 kV"},
        {volts200kV, 33.7, 2.42, 1.18e-22, "200 kV"},
    };
    for (const auto& c : cases) {
        const EmissionParameters p = emissionParametersOf(26, LineFamily::K, c.voltageVolts, "FE");
        const std::string label = c.label;
        expectRounded(c.overvoltage, p.overvoltage, 3, label + " overvoltage");
        expectRounded(c.ionisationConstant, p.ionisationConstant, 3, label + " ionisation constant");
        expectRounded(c.crossSection, p.crossSection, 3, label + " cross-section");
        // The other parameters do not depend on the beam.
        EXPECT_EQ(p.fluorescenceYield, fluorescenceYieldOf(LineFamily::K, 26, "FE")) << label;
        EXPECT_EQ(p.lineEnergy, lineEnergyOf(LineFamily::K, 26, "FE")) << label;
    }
}

TEST(EmissionParameters, ShellConstantsByFamily) {
    EXPECT_EQ(shellElectronsOf(LineFamily::K), 2);
    EXPECT_EQ(shellElectronsOf(LineFamily::L), 8);
    EXPECT_EQ(shellElectronsOf(LineFamily::M), 18);
    EXPECT_EQ(shellConstantOf(LineFamily::K), 0.35f);
    EXPECT_EQ(shellConstantOf(LineFamily::L), 0.25f);
    EXPECT_EQ(shellConstantOf(LineFamily::M), 0.25f);
    EXPECT_EQ(lineFamilyOf(1, "X"), LineFamily::K);
    EXPECT_EQ(lineFamilyOf(2, "X"), LineFamily::L);
    EXPECT_EQ(lineFamilyOf(3, "X"), LineFamily::M);
}

// The cross-section contains the logarithm of overvoltage times ionisation constant. Both are 1 at
// the edge, so it is ln 1 = 0; below the edge the logarithm is negative. Neither case throws here.
TEST(EmissionParameters, CrossSectionVanishesAtTheEdgeAndTurnsNegativeBelowIt) {
    EXPECT_EQ(ionisationConstantOf(1.0f, "FE"), 1.0f);
    // Using the computed edge energy itself as the voltage makes the quotient exactly 1, which a
    // rounded literal would not.
    const float edge = edgeEnergyEvOf(LineFamily::K, 26, "FE");
    const EmissionParameters atEdge = emissionParametersOf(26, LineFamily::K, edge, "FE");
    EXPECT_EQ(atEdge.overvoltage, 1.0f);
    EXPECT_EQ(atEdge.crossSection, 0.0f);

    // Gold K edge (about 80 keV) above a 20 kV beam.
    const EmissionParameters below = emissionParametersOf(79, LineFamily::K, volts20kV, "AU");
    // 20 keV over about 80 keV gives an overvoltage near 0.25.
    EXPECT_LT(below.overvoltage, 1.0f);
    EXPECT_LT(below.crossSection, 0.0f);
    EXPECT_GT(below.fluorescenceYield, 0.0f);
}

TEST(EmissionParameters, FaultsAreNamedErrors) {
    // Codes 0 and 4 lie just outside the valid 1 to 3, and 1.5 shows that a fractional code is
    // refused, not truncated to K.
    for (float code : {0.0f, 4.0f, 1.5f}) {
        try {
            lineFamilyOf(code, "FE");
            ADD_FAILURE() << "line code " << code << " accepted";
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find("FE"), std::string::npos) << e.what();
        }
    }
    // Z 0 (a symbol not in the table): negative edge energies, so no real cross-section, at any beam energy.
    for (LineFamily family : {LineFamily::K, LineFamily::L, LineFamily::M})
        for (float volts : {volts20kV, volts200kV, 1.0f}) {
            try {
                emissionParametersOf(0, family, volts, "entry 2");
                ADD_FAILURE() << "Z 0 accepted, family " << static_cast<int>(family) << ", " << volts << " V";
            } catch (const AnalysisError& e) {
                // The name passed in must reach the message, so that a user can tell which entry
                // is at fault.
                EXPECT_NE(std::string(e.what()).find("entry 2"), std::string::npos) << e.what();
            }
        }
    EXPECT_THROW(lineEnergyOf(LineFamily::M, 0, "X"), AnalysisError);  // ln 0
    // An edge energy of 0 would be the divisor of the overvoltage.
    EXPECT_THROW(overvoltageOf(volts20kV, 0, "X"), AnalysisError);
    EXPECT_THROW(emissionParametersOf(26, LineFamily::K, 0, "FE"), AnalysisError);  // ln 0 at no beam
}

}  // namespace
}  // namespace xq::thinfilm
