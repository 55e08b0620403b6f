/*
 * Checks mass absorption coefficients at two levels. heinrichMac is the bare formula, taking an
 * absorber and an energy, and throws where it has no value. massAbsorption takes a line and a
 * table choice, and also names the source of its value; with the Heinrich table, listed Pouchou
 * and Pichoir values come before the formula.
 */
#include "xpp/mass_absorption.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"

namespace xq::xpp {
namespace {

constexpr XrayLine line(int z, LineFamily family, LineBranch branch = LineBranch::alpha) {
    return {z, family, branch};
}

TEST(MassAbsorption, HeinrichFormulaAgainstCheckedValues) {
    // Values of the independent check (cm²/g), at xraylib's line energies.
    struct Case {
        XrayLine emitter;
        int absorber;
        double expected;
        const char* label;
    };
    const Case cases[] = {
        {line(29, LineFamily::L), 29, 1584, "Cu La in Cu (just below its own L3 edge)"},
        {line(29, LineFamily::L), 13, 1424, "Cu La in Al (above the K edge)"},
        {line(29, LineFamily::L), 28, 11794, "Cu La in Ni (between L3 and K)"},
        {line(29, LineFamily::L), 79, 5773, "Cu La in Au (M region)"},
        {line(5, LineFamily::K), 5, 2849, "B Ka in B (absorber below Z 6)"},
        {line(5, LineFamily::K), 6, 5922, "B Ka in C"},
        {line(5, LineFamily::K), 7, 10078, "B Ka in N"},
        {line(6, LineFamily::K), 6, 2140, "C Ka in C"},
        {line(13, LineFamily::K), 28, 4545, "Al Ka in Ni"},
        {line(28, LineFamily::L), 28, 1811, "Ni La in Ni"},
        {line(26, LineFamily::L), 26, 2160, "Fe La in Fe"},
        {line(29, LineFamily::K), 29, 52.51, "Cu Ka in Cu"},
    };
    for (const Case& c : cases) {
        // The tolerance is relative, 5 parts in 10000: about 0.8 for 1584, but only 0.026 for
        // 52.51.
        const double got = heinrichMac(c.absorber, lineEnergy(c.emitter));
        EXPECT_NEAR(got, c.expected, 5e-4 * c.expected) << c.label;
    }
}

TEST(MassAbsorption, PouchouPichoirValuesOverrideHeinrichByDefault) {
    const MassAbsorption boronInBoron = massAbsorption(line(5, LineFamily::K), 5, MacTable::heinrich);
    // The bare formula gives about 2849 for this pair, so 3500 can only come from the listed
    // values. They are constants, hence the exact comparison.
    EXPECT_EQ(boronInBoron.value, 3500);
    EXPECT_STREQ(boronInBoron.source, "Pouchou & Pichoir 1991");
    EXPECT_EQ(massAbsorption(line(29, LineFamily::L), 29, MacTable::heinrich).value, 1755);
    // Alpha and beta lines have separate entries: the same element and absorber give 1755 for
    // alpha and 6750 for beta.
    EXPECT_EQ(massAbsorption(line(29, LineFamily::L, LineBranch::beta), 29, MacTable::heinrich).value, 6750);
    EXPECT_EQ(massAbsorption(line(79, LineFamily::M, LineBranch::beta), 78, MacTable::heinrich).value, 2250);
    // B Ka in Zr, where Heinrich's formula has no positive value.
    EXPECT_EQ(massAbsorption(line(5, LineFamily::K), 40, MacTable::heinrich).value, 4400);

    // This pair has no listed value, so the result falls back to the formula and the source says
    // so.
    const MassAbsorption copperInNickel = massAbsorption(line(29, LineFamily::L), 28, MacTable::heinrich);
    EXPECT_STREQ(copperInNickel.source, "Heinrich 1986");
    EXPECT_NEAR(copperInNickel.value, 11794, 6);
}

TEST(MassAbsorption, XraylibTableIsTheAlternative) {
    // The listed values apply to the Heinrich choice only. With xraylib, Cu La in Cu is 1721
    // rather than 1755, and B Ka in B is 3989 rather than 3500.
    const MassAbsorption copper = massAbsorption(line(29, LineFamily::L), 29, MacTable::xraylib);
    EXPECT_NEAR(copper.value, 1721, 1);
    EXPECT_STREQ(copper.source, "xraylib CS_Total");
    EXPECT_NEAR(massAbsorption(line(5, LineFamily::K), 5, MacTable::xraylib).value, 3989, 1);
}

// The same pair gives 4400 through massAbsorption, so the listed value must be found without this
// error getting out. The message names the absorber in capitals.
TEST(MassAbsorption, NoHeinrichValueIsAnError) {
    try {
        heinrichMac(40, lineEnergy(line(5, LineFamily::K)));
        FAIL() << "B Ka in Zr has no Heinrich value";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("ZR"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace xq::xpp
