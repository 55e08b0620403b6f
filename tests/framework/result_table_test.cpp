/*
 * Checks how weight fractions become the atomic and oxide percentages, and how the finished rows
 * are laid out on the screen. deriveShares fills the percentages in place from the element table
 * and the weight fractions, so both must be set before it is called.
 */
#include "framework/result_table.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "framework/element_table.h"

namespace xq {
namespace {

TEST(ResultTable, AtomicPerCentUsesThePolynomialWeights) {
    ElementTable table;
    table.elementCount = 2;
    table[1].atomicNumber = 26;
    table[2].atomicNumber = 28;
    ResultRows rows{};
    rows[1].weightFraction = 0.5f;
    rows[2].weightFraction = 0.5f;
    deriveShares(table, rows);
    // Each share is weight over atomic weight, divided by the sum. The fit gives about 56.01 for Z
    // 26 and 60.87 for Z 28, so equal weights come out as about 52.1 and 47.9 atomic per cent.
    const double a26 = 1 / static_cast<double>(atomicWeightOf(26));
    const double a28 = 1 / static_cast<double>(atomicWeightOf(28));
    EXPECT_NEAR(rows[1].atomicPercent, 100 * a26 / (a26 + a28), 1e-4);
    EXPECT_NEAR(rows[1].atomicPercent + rows[2].atomicPercent, 100, 1e-4);
    EXPECT_NEAR(rows[1].oxidePercent, 50, 1e-4) << "no ratios: the oxide column repeats the weight per cent";
}

TEST(ResultTable, OxidePerCent) {
    ElementTable table;
    table.elementCount = 1;
    table[1] = {"SI", 14, "K  ", 1, 100, 2};
    ResultRows rows{};
    rows[1].weightFraction = 1;
    deriveShares(table, rows);
    // A single entry is the whole of its sum, so its oxygen ratio of 2 cannot move the share from
    // 100.
    EXPECT_EQ(rows[1].oxidePercent, 100);
    EXPECT_EQ(rows[1].atomicPercent, 100);
}

TEST(ResultTable, ZeroSumIsANamedError) {
    ElementTable table;
    table.elementCount = 1;
    table[1].atomicNumber = 26;
    // All weight fractions are 0, which would leave the shares as 0 divided by 0.
    ResultRows rows{};
    EXPECT_THROW(deriveShares(table, rows), AnalysisError);
}

TEST(ResultTable, SixteenRowsAtTheirColumns) {
    ElementTable table;
    table.elementCount = 16;
    ResultRows rows{};
    for (int i = 1; i <= 16; ++i) {
        table[i] = {"FE", 26, "K  ", 1, 10, 0};
        rows[static_cast<std::size_t>(i)].weightFraction = 1.0f / 16;
        // 0.0625 is exact in binary and lies halfway between two printed values; the screen must
        // show 0.063, so halves round up, not to the even digit.
        rows[static_cast<std::size_t>(i)].kRatio = 0.0625f;
    }
    const TableLayout layout{{"Element", 8, Quantity::symbol, 10},
                             {"K-ratio", 28, Quantity::kRatio, 29, "#.###"},
                             {"Weight percent", 41, Quantity::weightPercent, 44, "###.###"}};
    std::istringstream in;
    std::ostringstream out;
    StreamConsole console(in, out, false, false);
    showResultTable(console, layout, table, rows);
    EXPECT_EQ(console.screen().rowText(4), "       Element             K-ratio      Weight percent");
    EXPECT_EQ(console.screen().rowText(5), "");
    // Headings stand on row 4 and row 5 is blank, so the sixteen entries fill rows 6 to 21.
    for (int row = 6; row <= 21; ++row)
        EXPECT_EQ(console.screen().rowText(row), "         FE                 0.063            6.250") << row;
    EXPECT_EQ(console.screen().rowText(22), "");
}

}  // namespace
}  // namespace xq
