/*
 * Checks the phi(rho z) model from its intermediate quantities up to the emitted line. xppPhiRhoZ
 * yields the curve's parameters for a material, line and beam energy, emittedIntegral integrates
 * that curve with absorption, and lineEmission adds the absorption factor and fluorescence. The
 * parameters are compared with reference values, the closed-form integral with a numerical sum,
 * and a beam below the edge must raise an error.
 */
#include "xpp/phi_rho_z.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "xpp/kratio_model.h"
#include "xpp/reed_fluorescence.h"

namespace xq::xpp {
namespace {

constexpr XrayLine copperK{29, LineFamily::K, LineBranch::alpha};

// The absolute value keeps the tolerance positive for negative references such as epsilon and B. A
// reference of 0 would demand an exact match.
void expectRelative(double got, double want, double tolerance, const std::string& label) {
    EXPECT_NEAR(got, want, std::fabs(want) * tolerance) << label << ": want " << want << ", got " << got;
}

TEST(PhiRhoZ, CopperKInCopperAt20KeV) {
    // Regression values of the independent check, to their printed digits.
    const PhiRhoZ p = xppPhiRhoZ(pureElement(29), copperK, 20.0);
    struct Value {
        double got, want;
        const char* label;
    };
    // The values follow the order of the calculation, so the first failure points to the step that
    // moved. Two can be checked by hand: U0 is the beam over the edge energy, 20 / 8.979 = 2.2274,
    // and V0 is the beam over J, 20 / 0.3092 = 64.68.
    const Value values[] = {
        {p.meanIonisation, 0.30920, "J"},      {p.zOverA, 0.45641, "M"},
        {p.overvoltage, 2.22744, "U0"},        {p.reducedEnergy, 64.682, "V0"},
        {p.crossSectionExponent, 0.8600, "m"}, {p.inverseStopping, 4.26505e-6, "1/S"},
        {p.ionisationAtE0, 4.98877e-3, "Q(U0)"}, {p.backscatter, 0.30870, "eta"},
        {p.meanBackscatterEnergy, 0.68319, "W"}, {p.backscatterFactor, 0.89071, "R"},
        {p.area, 7.615e-4, "F"},               {p.surfaceIonisation, 1.51869, "phi0"},
        {p.meanDepth, 2.815e-4, "Rbar"},       {p.b, 8351, "b"},
        {p.a, 5237, "a"},                      {p.epsilon, -0.37292, "epsilon"},
        {p.A, 10.602, "A"},                    {p.B, -1.2230e4, "B"},
    };
    for (const Value& v : values) expectRelative(v.got, v.want, 1e-4, v.label);
}

TEST(PhiRhoZ, AbsorptionFactorOfPureElements) {
    struct Case {
        XrayLine line;
        double beamKeV, takeOffDeg, area, phi0, mac, absorption;
        const char* label;
    };
    const Case cases[] = {
        {copperK, 20, 40, 7.615e-4, 1.51869, 52.51, 0.97744, "Cu Ka in Cu, 20 keV, 40 degrees"},
        {{79, LineFamily::M, LineBranch::alpha}, 20, 52.5, 1.7058e-3, 2.22247, 1060.5, 0.68563,
         "Au Ma in Au, 20 keV, 52.5 degrees"},
        {{13, LineFamily::K, LineBranch::alpha}, 15, 40, 7.834e-4, 1.33037, 397.8, 0.88306,
         "Al Ka in Al, 15 keV, 40 degrees"},
    };
    // Area and surface ionisation are checked before the absorption coefficient, and the
    // absorption factor that builds on them comes last, so a wrong factor can be traced to its
    // input.
    for (const Case& c : cases) {
        const Material pure = pureElement(c.line.atomicNumber);
        const PhiRhoZ p = xppPhiRhoZ(pure, c.line, c.beamKeV);
        expectRelative(p.area, c.area, 1e-4, std::string(c.label) + " F");
        expectRelative(p.surfaceIonisation, c.phi0, 1e-5, std::string(c.label) + " phi0");
        expectRelative(materialMassAbsorption(pure, c.line, MacTable::heinrich), c.mac, 1e-4,
                       std::string(c.label) + " mu/rho");
        const LineEmission emission = lineEmission(pure, c.line, {c.beamKeV, c.takeOffDeg}, MacTable::heinrich);
        expectRelative(emission.absorption, c.absorption, 1e-5, std::string(c.label) + " f(chi)");
        EXPECT_EQ(emission.fluorescence, 0.0) << c.label << ": a pure element fluoresces itself not";
    }
}

TEST(PhiRhoZ, EmittedIntegralIsTheAreaWithoutAbsorption) {
    const XrayLine lines[] = {copperK, {79, LineFamily::M, LineBranch::alpha}, {5, LineFamily::K, LineBranch::alpha},
                              {79, LineFamily::L, LineBranch::alpha}};
    const Material specimen{{29, 0.4}, {79, 0.5}, {5, 0.1}};
    for (const XrayLine& line : lines)
        for (const double beam : {5.0, 15.0, 30.0}) {
            // xppPhiRhoZ throws for a line the beam cannot excite. This drops Cu K and Au L at 5
            // keV, whose edges lie near 9 and 11.9 keV, and leaves ten of the twelve combinations.
            if (beam <= ionisationEdge(line)) continue;
            const PhiRhoZ p = xppPhiRhoZ(specimen, line, beam);
            // With chi at 0 the integral is the area by algebra, so only rounding error is
            // allowed.
            expectRelative(emittedIntegral(p, 0.0), p.area, 1e-12, nameOf(line) + " at " + std::to_string(beam));
            // A numerical integral of phi(rho z) exp(-chi rho z) agrees with the closed form.
            const double chi = 500.0;
            // 200000 steps of 1/2000 of the mean depth reach 100 mean depths. For Cu K in Cu at 20
            // keV, where a is 5237 and the mean depth 2.815e-4, exp(-a rz) has fallen to about
            // exp(-147) there, so the cut-off tail does not matter.
            const double step = p.meanDepth / 2000.0;
            double sum = 0;
            for (int i = 0; i < 200000; ++i) {
                // Sampling at the middle of each step makes the error shrink with the square of
                // the step, which the 1e-6 comparison below relies on.
                const double rz = (i + 0.5) * step;
                // At zero depth both exponentials are 1 and the A terms cancel, which leaves the
                // surface ionisation.
                sum += (p.A * std::exp(-p.a * rz) + (p.B * rz + p.surfaceIonisation - p.A) * std::exp(-p.b * rz)) *
                       std::exp(-chi * rz) * step;
            }
            expectRelative(emittedIntegral(p, chi), sum, 1e-6, nameOf(line) + " numerically");
        }
}

TEST(PhiRhoZ, LineTheBeamCannotExciteIsAnError) {
    // 8 keV lies below the Cu K edge at about 8.98 keV, though close to the energy of the line
    // itself. It is the edge that decides.
    try {
        xppPhiRhoZ(pureElement(29), copperK, 8.0);
        FAIL() << "Cu K is not excited at 8 keV";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("CU Ka is not excited"), std::string::npos) << error.what();
    }
}

// The order of the arguments matters: K with L and L with K are reciprocals, so swapping them
// changes the factor about 17 times. For M as the first argument the factor is 0.02 with either K
// or L.
TEST(ReedFluorescence, FamilyFactorsByDirection) {
    EXPECT_EQ(familyFactor(LineFamily::K, LineFamily::K), 1.0);
    EXPECT_EQ(familyFactor(LineFamily::K, LineFamily::L), 1.0 / 0.24);
    EXPECT_EQ(familyFactor(LineFamily::L, LineFamily::K), 0.24);
    EXPECT_EQ(familyFactor(LineFamily::L, LineFamily::L), 1.0);
    EXPECT_EQ(familyFactor(LineFamily::M, LineFamily::K), 0.02);
    EXPECT_EQ(familyFactor(LineFamily::M, LineFamily::L), 0.02);
}

}  // namespace
}  // namespace xq::xpp
