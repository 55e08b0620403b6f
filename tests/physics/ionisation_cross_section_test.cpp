/*
 * Compares computed ionisation cross sections with listed reference values, then pins what happens
 * at the borders of the formula: zero up to the edge, a smooth join of its two forms, and an error
 * where the result overflows, the shell has no row or the energy is NaN. Energies are in eV, cross
 * sections in cm².
 */
#include "physics/ionisation_cross_section.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/checked_math.h"

namespace xq::physics {
namespace {

// The authors' own program's values; a faithful implementation of the formula agrees within 0.6 %.
TEST(IonisationCrossSection, AgreesWithTheAuthorsValues) {
    struct Case {
        int z;
        Subshell shell;
        double energyEv;
        double sigmaCm2;
    };
    const Case cases[] = {
        {12, Subshell::L3, 77.1792, 3.85315e-18},  {12, Subshell::L3, 12956.9, 1.24124e-18},
        {12, Subshell::L3, 5.78762e6, 1.30393e-19}, {23, Subshell::L1, 15399.3, 2.63509e-20},
        {45, Subshell::M3, 1223.21, 2.11571e-19},  {67, Subshell::K, 163117, 1.36404e-23},
        {78, Subshell::M5, 2985.38, 2.02808e-20},  {99, Subshell::L2, 26607.3, 3.85171e-24},
        {1, Subshell::K, 687.86, 1.57729e-17},
    };
    for (const Case& c : cases) {
        // The ratio is tested because the values run from about 1e-17 down to 1e-24, where no
        // single absolute tolerance would fit.
        const double got = ionisationCrossSection(c.z, c.shell, c.energyEv);
        EXPECT_NEAR(got / c.sigmaCm2, 1.0, 0.006)
            << "Z " << c.z << " " << nameOf(c.shell) << " at " << c.energyEv << " eV: want " << c.sigmaCm2 << ", got " << got;
    }
}

TEST(IonisationCrossSection, VanishesAtAndBelowTheEdgeAndRisesAboveIt) {
    const BoteSalvatRow* iron = boteSalvatRowIfAny(26, Subshell::K);
    // A fatal check, since the pointer is dereferenced from here on.
    ASSERT_NE(iron, nullptr);
    EXPECT_EQ(ionisationCrossSection(*iron, iron->edgeEv), 0.0);
    EXPECT_EQ(ionisationCrossSection(*iron, 0.5 * iron->edgeEv), 0.0);
    EXPECT_GT(ionisationCrossSection(*iron, 1.01 * iron->edgeEv), 0.0);
    // The two forms meet at 16 times the edge.
    const double below = ionisationCrossSection(*iron, 15.999 * iron->edgeEv);
    const double above = ionisationCrossSection(*iron, 16.001 * iron->edgeEv);
    EXPECT_NEAR(above / below, 1.0, 0.01);
}

// Far above any beam the Bethe form's E (E + 2 m) overflows: the energy is refused, not a NaN
// cross section handed on to the intensities.
TEST(IonisationCrossSection, RefusesAnEnergyWhoseFormulaOverflows) {
    // The square of 1e150 is 1e300 and still fits a double; that of 1e160 does not.
    EXPECT_TRUE(std::isfinite(ionisationCrossSection(26, Subshell::K, 1e150)));
    try {
        ionisationCrossSection(26, Subshell::K, 1e160);
        ADD_FAILURE() << "no fault at 1e160 eV";
    } catch (const AnalysisError& e) {
        EXPECT_STREQ(e.what(), "Overflow in the ionisation cross section of the K shell of Z 26 at 1e+160 eV");
    }
}

TEST(IonisationCrossSection, TableCoversEveryElementsKShellAndRefusesMissingShells) {
    for (int z = 1; z <= 99; ++z) EXPECT_NE(boteSalvatRowIfAny(z, Subshell::K), nullptr) << z;
    // Hydrogen has no L3 row: the lookup answers with a null pointer, the cross section by
    // throwing.
    EXPECT_EQ(boteSalvatRowIfAny(1, Subshell::L3), nullptr);
    EXPECT_THROW(ionisationCrossSection(1, Subshell::L3, 1000), AnalysisError);
    EXPECT_THROW(ionisationCrossSection(26, Subshell::K, std::nan("")), AnalysisError);
}

}  // namespace
}  // namespace xq::physics
