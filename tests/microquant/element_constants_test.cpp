/*
 * Pins the constants the correction takes for each element, such as atomic weight, line weight and
 * edge energy, against reference values and at the atomic numbers where a formula changes. Most
 * tests send single made-up entries through elementConstantsOf and compare one field; the last
 * ones cover the entries it refuses and the 1-based table that elementConstantsTable builds from a
 * list.
 */
#include "microquant/element_constants.h"

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

struct ConstantCase {
    const char* symbol;
    float z;
    float lineCode;
    Spectrometer type;
    // A pointer to member lets each row name the constant it checks, so one loop serves them all.
    float ElementConstants::*field;
    double expected;
    const char* label;
};

TEST(ElementConstants, ReferenceValuesOfFeKAndAuL) {
    using C = ElementConstants;
    // clang-format off
    const ConstantCase cases[] = {
        {"FE", 26, kLine, eds, &C::atomicWeight,            56.0,  "Fe A"},
        {"FE", 26, kLine, eds, &C::fluorescenceYield,       0.324, "Fe omega"},
        {"FE", 26, kLine, eds, &C::lineWeight,              0.879, "Fe p"},
        {"FE", 26, kLine, eds, &C::lineEnergy,              6.40,  "Fe E"},
        {"FE", 26, kLine, eds, &C::criticalEnergy,          7.40,  "Fe Ec"},
        {"FE", 26, kLine, eds, &C::meanIonisationPotential, 0.351, "Fe J"},
        {"FE", 26, kLine, eds, &C::spectrometerEfficiency,  1,     "Fe epsilon EDS"},
        {"FE", 26, kLine, wds, &C::spectrometerEfficiency,  1.10,  "Fe epsilon WDS"},
        {"AU", 79, lLine, eds, &C::atomicWeight,            197,   "Au A"},
        {"AU", 79, lLine, eds, &C::fluorescenceYield,       0.293, "Au omega"},
        // 0.815: the L-line weight above Z 44 is taken with -0.4461 (the +0.4461 form gives 1.71).
        {"AU", 79, lLine, eds, &C::lineWeight,              0.815, "Au p"},
        {"AU", 79, lLine, eds, &C::lineEnergy,              9.70,  "Au E"},
        {"AU", 79, lLine, eds, &C::criticalEnergy,          11.9,  "Au Ec"},
        {"AU", 79, lLine, eds, &C::meanIonisationPotential, 1.07,  "Au J"},
        {"AU", 79, lLine, eds, &C::spectrometerEfficiency,  1,     "Au epsilon EDS"},
        {"AU", 79, lLine, wds, &C::spectrometerEfficiency,  3.65,  "Au epsilon WDS"},
    };
    // clang-format on
    for (const ConstantCase& c : cases) {
        const ElementConstants constants = elementConstantsOf(entry(c.symbol, c.z, c.lineCode), c.type);
        // Half a per cent leaves room for expected values written to about three figures: 6.40 keV
        // is accepted for an Fe K energy of 6.39893, which is 0.02 per cent away.
        expectRelative(c.expected, constants.*c.field, 0.005, c.label);
    }
}

TEST(ElementConstants, ShellOfTheLine) {
    const ElementConstants k = elementConstantsOf(entry("FE", 26, kLine), eds);
    EXPECT_EQ(k.family, LineFamily::K);
    // The electrons of the full shell, 2 in K and 8 in L, not those of the subshell the line
    // belongs to.
    EXPECT_EQ(k.shellElectrons, 2.0f);
    EXPECT_EQ(k.shellConstant, 0.35f);
    const ElementConstants l = elementConstantsOf(entry("AU", 79, lLine), eds);
    EXPECT_EQ(l.family, LineFamily::L);
    EXPECT_EQ(l.shellElectrons, 8.0f);
    EXPECT_EQ(l.shellConstant, 0.25f);
    // The label is the symbol, one space and the family letter; the padding of the entry's line
    // name "L  " does not reach it.
    EXPECT_EQ(l.lineLabel, "AU L");
}

// No symbol is needed, because the line weight follows from atomic number and line code; the loop
// passes "X" for every row.
struct LineWeightCase {
    float z;
    float lineCode;
    double expected;
    const char* label;
};

// The rows come in pairs around each change of formula. Z 19 gives 1.052 - 0.000439 * 361 =
// 0.893521 and Z 20 gives 0.896 - 0.01315 = 0.88285. At Z 30 the linear form would still give
// 0.876275, so 0.875335 shows that the quadratic has taken over; the tolerance of 2e-6 separates
// the two easily.
TEST(ElementConstants, LineWeightRanges) {
    // clang-format off
    const LineWeightCase cases[] = {
        {19, kLine, 0.893521, "K, Z 19: 1.052 - 0.000439 Z^2"},
        {20, kLine, 0.882850, "K, Z 20: 0.896 - 0.0006575 Z"},
        {29, kLine, 0.876933, "K, Z 29: 0.896 - 0.0006575 Z"},
        {30, kLine, 0.875335, "K, Z 30: quadratic from 30 on"},
        {44, lLine, 0.944,    "L, Z 44: constant up to 44"},
        {45, lLine, 0.784273, "L, Z 45: cubic above 44"},
        {92, lLine, 0.820666, "L, Z 92"},
    };
    // clang-format on
    for (const LineWeightCase& c : cases)
        expectRelative(c.expected, elementConstantsOf(entry("X", c.z, c.lineCode), eds).lineWeight, 2e-6,
                       c.label);
}

// Sweeps the whole range of the cubic, since a wrong coefficient could still agree at the few
// sampled points. A constant term of the wrong sign would lift each value by 0.892, far above the
// upper bound.
TEST(ElementConstants, HeavyLLineWeightsAreSharesBelowOne) {
    for (int z = 45; z <= 92; ++z) {
        const float p = elementConstantsOf(entry("X", float(z), lLine), eds).lineWeight;
        EXPECT_GT(p, 0.75f) << "Z " << z;
        EXPECT_LT(p, 0.84f) << "Z " << z;
    }
}

TEST(ElementConstants, EntriesWithoutConstantsAreRefused) {
    // Codes 0 and 2 are neither K (1) nor L (3), so no set of formulas applies.
    EXPECT_THROW(elementConstantsOf(entry("FE", 26, 0), eds), AnalysisError);
    EXPECT_THROW(elementConstantsOf(entry("FE", 26, 2), eds), AnalysisError);
    EXPECT_THROW(elementConstantsOf(entry("Fe", 0, kLine), eds), AnalysisError);
    EXPECT_THROW(elementConstantsTable(ElementTable{}, eds), AnalysisError);
    ElementTable tooMany;
    // One more than the table can hold: the count has to be refused before it is used to walk the
    // entries.
    tooMany.elementCount = maxElements + 1;
    EXPECT_THROW(elementConstantsTable(tooMany, eds), AnalysisError);
    try {
        elementConstantsOf(entry("PB", 82, 0), wds);
        FAIL() << "an M line has no constants";
    } catch (const AnalysisError& error) {
        // The message has to name both the element and its line, the latter in quotes with its two
        // padding blanks, as entry() writes it for code 0.
        EXPECT_NE(std::string(error.what()).find("PB"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("\"M  \""), std::string::npos) << error.what();
    }
}

TEST(ElementConstants, TableKeepsListOrder) {
    // The order NI, AU, FE follows neither atomic number (28, 79, 26) nor the alphabet, so any
    // sorting inside would show.
    const ElementConstantsTable table = elementConstantsTable(
        tableOf({entry("NI", 28, kLine), entry("AU", 79, lLine), entry("FE", 26, kLine)}), eds);
    ASSERT_EQ(table.elementCount, 3);
    EXPECT_EQ(table[1].name, "NI");
    EXPECT_EQ(table[2].name, "AU");
    EXPECT_EQ(table[3].name, "FE");
}

}  // namespace
}  // namespace xq::microquant
