/*
 * Checks the oxide table against its own formula texts: each formula is parsed into a cation and
 * atom counts, which must agree with the row's atomic number and oxygen ratio, before single
 * elements are looked up.
 */
#include "core/oxides.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "core/elements.h"

namespace xq {
namespace {

// "Al2O3" -> cation "Al", 2 cation atoms, 3 oxygen atoms.
struct Formula {
    std::string cation;
    int cations = 1;
    int oxygens = 1;
};
// Reads one digit per count and leaves an absent count at 1: "Fe2O3" gives Fe, 2, 3 and "MgO"
// gives Mg, 1, 1. The text must not be empty, as the scan starts past the first letter.
Formula formulaOf(const std::string& text) {
    Formula f;
    std::size_t i = 1;
    while (i < text.size() && std::islower(static_cast<unsigned char>(text[i]))) ++i;
    f.cation = text.substr(0, i);
    if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) f.cations = text[i++] - '0';
    EXPECT_EQ(text[i], 'O') << text;
    ++i;
    if (i < text.size()) f.oxygens = text[i] - '0';
    return f;
}

// Each row's oxygen ratio and cation are those its formula states, and no element has two usual oxides.
TEST(Oxides, EveryRowAgreesWithItsFormula) {
    std::set<int> usual;
    for (const Oxide& oxide : oxides()) {
        const Formula f = formulaOf(oxide.formula);
        EXPECT_EQ(f.cation, chemicalSymbolOf(oxide.atomicNumber)) << oxide.formula;
        EXPECT_EQ(double(oxide.oxygenPerAtom), double(f.oxygens) / f.cations) << oxide.formula;
        EXPECT_GE(oxide.densityGcm3, 0) << oxide.formula;
        if (oxide.usual) {
            // The insert reports false for an atomic number already held, so a second usual oxide
            // of one element fails here.
            EXPECT_TRUE(usual.insert(oxide.atomicNumber).second) << oxide.formula;
        }
    }
    EXPECT_EQ(usualOxygenRatio(26), 1.0f) << "iron is reported as FeO, not Fe2O3";
    EXPECT_EQ(usualOxygenRatio(3), 0.0f) << "Li2O has a density but is not a usual oxide";
    EXPECT_EQ(usualOxygenRatio(8), 0.0f);
}

}  // namespace
}  // namespace xq
