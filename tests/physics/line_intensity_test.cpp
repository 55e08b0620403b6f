/*
 * Follows a characteristic line from its atomic data to photons per electron and steradian.
 * Emission parameters are looked up once per line and passed to the intensity functions, for a
 * bulk specimen, with and without absorption, and for a thin film. Expected values are tabulated
 * numbers, orders of magnitude or the formula written out again. Beam energies are in keV here,
 * but the cross section function takes eV.
 */
#include "physics/line_intensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/checked_math.h"
#include "xpp/phi_rho_z.h"

namespace xq::physics {
namespace {

xpp::XrayLine line(int z, LineFamily family) {
    return {z, family, xpp::LineBranch::alpha};
}

TEST(StoppingPower, PureCopperAt20KevIsAboutTheTabulatedCollisionStoppingPower) {
    const xpp::PhiRhoZ model = xpp::xppPhiRhoZ(xpp::pureElement(29), line(29, LineFamily::K), 20.0);
    EXPECT_NEAR(xpp::stoppingPower(model, 20.0), 7.61e3, 0.01e3);
}

TEST(EmissionParameters, TakeXraylibsYieldsRatesAndCosterKronigTransfers) {
    const EmissionParameters cu = emissionParameters(line(29, LineFamily::K));
    EXPECT_NEAR(cu.fluorescenceYield, 0.4538, 0.0005);
    EXPECT_NEAR(cu.lineFraction, 0.583 + 0.299, 0.002);  // KL3 + KL2
    // Only K vacancies feed a K line. The size check is fatal, as are those below, where the
    // sources are then indexed.
    ASSERT_EQ(cu.sources.size(), 1u);

    // Au La: L3 vacancies, and those L2 and L1 pass on (f23, f13 + f12 f23).
    const EmissionParameters au = emissionParameters(line(79, LineFamily::L));
    EXPECT_EQ(au.emittingShell, Subshell::L3);
    ASSERT_EQ(au.sources.size(), 3u);
    EXPECT_EQ(au.sources[1].shell, Subshell::L2);
    EXPECT_NEAR(au.sources[1].transfer, 0.124, 0.002);
    EXPECT_EQ(au.sources[2].shell, Subshell::L1);
    // An L1 vacancy reaches L3 directly or by way of L2: 0.615 + 0.074 * 0.124 = 0.624.
    EXPECT_NEAR(au.sources[2].transfer, 0.615 + 0.074 * 0.124, 0.003);

    const EmissionParameters auM = emissionParameters(line(79, LineFamily::M));
    EXPECT_EQ(auM.emittingShell, Subshell::M5);
    EXPECT_GT(auM.sources.size(), 1u);
}

TEST(LineIntensity, PureElementIntensitiesHaveTheirKnownSizeAndGrowWithTheBeam) {
    // Measured pure-element efficiencies are of the order of 1e-4 photons per electron and sr for
    // K lines of the 3d metals at 20 kV.
    const EmissionParameters cu = emissionParameters(line(29, LineFamily::K));
    const GeneratedIntensity at20 = generatedIntensity(xpp::pureElement(29), cu, 20.0);
    EXPECT_GT(at20.photonsPerSr, 2e-5);
    EXPECT_LT(at20.photonsPerSr, 1e-3);
    EXPECT_GT(generatedIntensity(xpp::pureElement(29), cu, 30.0).photonsPerSr, at20.photonsPerSr);
    EXPECT_GT(at20.backscatterFactor, 0.7);
    // Below 1 because backscattered electrons leave with energy that would have ionised more
    // atoms.
    EXPECT_LT(at20.backscatterFactor, 1.0);

    const EmittedIntensity emitted = emittedIntensity(xpp::pureElement(29), cu, {20.0, 40.0}, xpp::MacTable::heinrich);
    EXPECT_DOUBLE_EQ(emitted.generated.photonsPerSr, at20.photonsPerSr);
    // With no fluorescence in the pure element, the emitted intensity is the generated one times
    // the absorption alone, which the next check relies on.
    EXPECT_EQ(emitted.fluorescence, 0.0);
    EXPECT_NEAR(emitted.emitted(), at20.photonsPerSr * emitted.absorption, 1e-18);
    EXPECT_LT(emitted.absorption, 1.0);

    // Half the element, about half the generated intensity (the matrix changes only the stopping).
    const GeneratedIntensity half = generatedIntensity({{29, 0.5}, {28, 0.5}}, cu, 20.0);
    EXPECT_NEAR(half.photonsPerSr / at20.photonsPerSr, 0.5, 0.03);
    EXPECT_THROW(generatedIntensity(xpp::pureElement(29), cu, 8.0), AnalysisError);  // below the K edge
}

TEST(LineIntensity, ThinFilmIntensityIsTheCrossSectionAtTheBeamEnergy) {
    const EmissionParameters si = emissionParameters(line(14, LineFamily::K));
    const double rhoT = 20e-6;  // g/cm²
    const double sigma = ionisationCrossSection(14, Subshell::K, 200e3);
    // Atoms of the element per cm², times photons per vacancy, times the cross section, spread
    // over the full sphere. The cross section is taken at 200e3 eV, the same beam that is passed
    // below as 200 keV.
    const double want = avogadro * 0.4 * rhoT / si.atomicWeight * si.photonsPerVacancy() * sigma / (4 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(thinFilmIntensity(si, 0.4, rhoT, 200.0), want);

    // At zero absorption the general expression is 0 / 0, so its limit of 1 is expected exactly.
    EXPECT_EQ(thinFilmAbsorption(0.0, rhoT), 1.0);
    // The exponent is 2000 * 1e-3 = 2, which gives (1 - 0.135) / 2 = 0.432.
    EXPECT_NEAR(thinFilmAbsorption(2000.0, 1e-3), (1 - std::exp(-2.0)) / 2.0, 1e-15);
    EXPECT_THROW(thinFilmAbsorption(-1.0, rhoT), AnalysisError);
}

}  // namespace
}  // namespace xq::physics
