/*
 * Checks the element table against xraylib and the rules for reading symbols and line letters. Two
 * lookups are kept apart: atomicNumberOfSymbol knows the whole table in either case but wants the
 * exact text, while lookUpSymbol knows a shorter upper-case list and ignores trailing blanks.
 */
#include "core/elements.h"

#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <string>

#include "core/element_identity.h"

namespace xq {
namespace {

// The literal table read like the periodic table xraylib carries: every slot, both ways.
TEST(Elements, TheTableAgreesWithXraylibForEveryElement) {
    for (int z = 1; z <= lastTabulatedElement; ++z) {
        xrl_error* error = nullptr;
        // xraylib allocates this string, so it must be released with xrlFree after the last
        // comparison.
        char* symbol = AtomicNumberToSymbol(z, &error);
        ASSERT_EQ(error, nullptr) << "Z " << z;
        EXPECT_EQ(chemicalSymbolOf(z), symbol) << "Z " << z;
        EXPECT_EQ(atomicNumberOfSymbol(symbol), z) << symbol;
        xrlFree(symbol);
    }
    // Numbers just outside either end of the table give an empty symbol.
    EXPECT_EQ(chemicalSymbolOf(0), "");
    EXPECT_EQ(chemicalSymbolOf(lastTabulatedElement + 1), "");
    EXPECT_EQ(upperCaseSymbolOf(26), "FE");
}

TEST(Elements, SymbolsAreReadInAnyCaseAndNothingElse) {
    const struct {
        const char* text;
        int z;
    } cases[] = {{"Fe", 26}, {"FE", 26}, {"fe", 26}, {"fE", 26}, {"H", 1}, {"ar", 18}, {"Th", 90}, {"U", 92},
                 {"Bh", 107}, {"", 0},   {"X", 0},   {"FE ", 0}, {" FE", 0}, {"Fe2", 0}, {"Iron", 0}};
    for (const auto& c : cases) EXPECT_EQ(atomicNumberOfSymbol(c.text), c.z) << '"' << c.text << '"';
}

TEST(Elements, LineFamiliesByLetter) {
    for (const LineFamily family : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        const char letter = letterOf(family);
        EXPECT_EQ(lineFamilyNamed(letter), family);
        // Shifts the letter to lower case, K to k for instance, which must name the same family.
        EXPECT_EQ(lineFamilyNamed(static_cast<char>(letter - 'A' + 'a')), family);
    }
    for (const char other : {'N', 'a', ' ', '1'}) EXPECT_FALSE(lineFamilyNamed(other)) << other;
}

// The programs identify exactly the 75 symbols they always have: upper case, C to BI without the
// noble gases, and U; every other element of the table is 0 to them.
TEST(Elements, TheProgramsIdentifyTheirOwnSymbolsOnly) {
    // The blanks at both ends let each symbol be searched with a blank on either side, so S isn't
    // found inside SI.
    const std::string programSymbols =
        " C N O F NA MG AL SI P S CL K CA SC TI V CR MN FE CO NI CU ZN GA GE AS SE BR RB SR Y ZR NB MO TC RU RH PD AG"
        " CD IN SN SB TE I CS BA LA CE PR ND PM SM EU GD TB DY HO ER TM YB LU HF TA W RE OS IR PT AU HG TL PB BI U ";
    int known = 0;
    for (int z = 1; z <= lastTabulatedElement; ++z) {
        const std::string upper = upperCaseSymbolOf(z);
        const bool listed = programSymbols.find(" " + upper + " ") != std::string::npos;
        EXPECT_EQ(lookUpSymbol(upper), listed ? z : 0) << upper;
        EXPECT_EQ(lookUpSymbol(upper + "  "), listed ? z : 0) << upper;
        // A mixed-case symbol such as Fe gives 0; one-letter symbols such as C are the same in
        // both forms and are still found.
        EXPECT_EQ(lookUpSymbol(std::string(chemicalSymbolOf(z))), listed && upper.size() == 1 ? z : 0) << upper;
        known += listed;
    }
    // The count also catches a misspelt entry in the list above, which the loop would never match.
    EXPECT_EQ(known, 75);
}

}  // namespace
}  // namespace xq
