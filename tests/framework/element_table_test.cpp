/*
 * Follows the entries from the work files elem.dat, line.dat and cps.dat into an ElementTable, and
 * on to the screen where oxygen ratios are typed. The three files are read in step, one record of
 * each per entry, and entries count from 1. The measurement record carries the source line of each
 * entry, so an error can point into the measurement file. The last test sends the same bytes
 * through the disk route and the in-memory route and expects equal tables.
 */
#include "framework/element_table.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

using testing::TempDir;

// Codes for K, L and M, in that order. lineCodeOf also answers 0 for a name it does not know, so a
// 0 here, as for M below, makes that line count as unknown.
constexpr LineCodes klm{1, 2, 3};
constexpr LineCodes microquantCodes{1, 3, 0};

TEST(ElementTable, SymbolTable) {
    // Only upper case matches; a trailing blank is accepted, a leading one is not. H, PO and the
    // noble gases are real elements that the lookup does not cover, and they give 0 just as a
    // misspelt symbol does.
    const struct {
        const char* symbol;
        int z;
    } cases[] = {{"C ", 6}, {"C", 6}, {"FE", 26}, {"U", 92}, {"BI", 83}, {"NA", 11}, {"Fe", 0}, {"fe", 0},
                 {"NE", 0}, {"AR", 0}, {"KR", 0},  {"XE", 0}, {"H", 0},   {"PO", 0}, {"", 0},   {" C", 0}};
    for (const auto& c : cases) EXPECT_EQ(lookUpSymbol(c.symbol), c.z) << '"' << c.symbol << '"';
}

TEST(ElementTable, LineCodes) {
    EXPECT_EQ(lineCodeOf("K  ", klm), 1);
    EXPECT_EQ(lineCodeOf("L  ", klm), 2);
    EXPECT_EQ(lineCodeOf("M  ", klm), 3);
    EXPECT_EQ(lineCodeOf("L  ", microquantCodes), 3);
    EXPECT_EQ(lineCodeOf("M  ", microquantCodes), 0);
    // The name must be the full three-character field: a capital letter and two blanks.
    for (const char* other : {"KA ", "K ", "K", "k  ", " K "}) EXPECT_EQ(lineCodeOf(other, klm), 0) << other;
}

TEST(ElementTable, AtomicWeightPolynomial) {
    // 676 and 17576 are 26 squared and cubed. The sum is about 56.01, where iron's true atomic
    // weight is 55.85, so the expected values must come from the fit and not from a table of
    // weights.
    EXPECT_FLOAT_EQ(atomicWeightOf(26), static_cast<float>(-1.42 + 1.97 * 26 + 0.0103 * 676 - 4.29e-05 * 17576));
    EXPECT_NEAR(atomicWeightOf(14), 28.06, 0.005);
}

struct WorkFiles {
    TempDir dir;
    MeasurementFile measurement{"m.dat", {6, 7}, {}, {}, {}, {}, {}, {}};
    WorkFiles(const std::string& elem, const std::string& line, const std::string& cps) {
        dir.write("elem.dat", elem);
        dir.write("line.dat", line);
        dir.write("cps.dat", cps);
    }
};

TEST(ElementTable, ReadsEntriesInStep) {
    WorkFiles files("FE\r\nfe\r\n", "K  \r\nl  \r\n", "    1000\r\n 22896.70\r\n");
    const ElementTable table = readElementTable(files.dir.path(), 2, {klm, false}, files.measurement);
    EXPECT_EQ(table[1].atomicNumber, 26);
    EXPECT_EQ(table[1].lineCode, 1);
    EXPECT_EQ(table[1].intensity, 1000);
    EXPECT_EQ(table[2].atomicNumber, 0) << "lower case is not recognised";
    EXPECT_EQ(table[2].intensity, 22896.70f);

    // The same files again, now with upper-casing on: fe and l, unknown in the first reading,
    // become iron and its L line.
    const ElementTable upper = readElementTable(files.dir.path(), 2, {klm, true}, files.measurement);
    EXPECT_EQ(upper[2].symbol, "FE");
    EXPECT_EQ(upper[2].lineName, "L  ");
    EXPECT_EQ(upper[2].lineCode, 2);
}

TEST(ElementTable, AnIntensityMustStandAloneOnItsLine) {
    for (const char* cps : {"FE K  1000\r\n7\r\n", "1 234.5\r\n7\r\n"}) {
        WorkFiles files("FE\r\nNI\r\n", "K  \r\nK  \r\n", cps);
        try {
            readElementTable(files.dir.path(), 2, {klm, false}, files.measurement);
            FAIL() << cps;
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find("m.dat line 6"), std::string::npos) << error.what();
        }
    }
    // A record with no number in it at all is not refused: it reads as 0.
    WorkFiles text("FE\r\n", "K  \r\n", "abc\r\n");
    EXPECT_EQ(readElementTable(text.dir.path(), 1, {klm, false}, text.measurement)[1].intensity, 0);
}

TEST(ElementTable, MoreThanSixteenEntriesAreRefused) {
    WorkFiles files("", "", "");
    EXPECT_THROW(readElementTable(files.dir.path(), 17, {klm, false}, files.measurement), AnalysisError);
}

TEST(ElementTable, OxygenRatioScreen) {
    ElementTable table;
    table.elementCount = 2;
    table[1] = {"SI", 14, "K  ", 1, 312.4f, 0};
    table[2] = {"FE", 26, "K  ", 1, 22896.70f, 0};
    // The first answer has leading blanks and a trailing comma, and both are tolerated; the second
    // is empty and counts as 0.
    std::istringstream in("  1.5,\n\n");
    std::ostringstream out;
    StreamConsole console(in, out, false, false);
    askOxygenRatios(console, table, false);
    EXPECT_EQ(table[1].oxygenRatio, 1.5f);
    EXPECT_EQ(table[2].oxygenRatio, 0.0f);
    EXPECT_EQ(console.screen().rowText(4), std::string(17, ' ') + "Element   Line      Int       Stehiom.ratio");
    EXPECT_EQ(console.screen().rowText(5), std::string(20, ' ') + "SI      K       312.400           1.5,");
    EXPECT_EQ(console.screen().rowText(6), std::string(20, ' ') + "FE      K     22896.700");
}

TEST(ElementTable, OxygenRatiosWithACommaOrBelowZeroEndTheRun) {
    ElementTable table;
    table.elementCount = 1;
    table[1] = {"FE", 26, "K  ", 1, 22896.70f, 0};
    // A comma between digits is refused, unlike the trailing comma accepted above: reading 1,5 as
    // 1 would give a wrong oxide without a word.
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"1,5", "The oxygen ratio of FE was typed as \"1,5\": a number takes a decimal point, not a comma"},
        {" -1.5", "The oxygen ratio of FE is negative (-1.5): an oxide holds 0 or more oxygen atoms per atom of the "
                  "element"},
        {"1.5.2", "The oxygen ratio of FE: \"1.5.2\" is not a number: write it as a decimal number such as 20, 0.02 "
                  "or 1.5E3"},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string(c.typed) + "\n");
        std::ostringstream out;
        StreamConsole console(in, out, false, false);
        try {
            askOxygenRatios(console, table, false);
            ADD_FAILURE() << c.typed << " accepted";
        } catch (const AnalysisError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace xq

namespace xq {
namespace {

TEST(ElementTable, WorkFilesCutInMemoryReadAsOnDisk) {
    const std::string header = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";
    // A line field of blanks reads back from line.dat as an empty record.
    for (const std::string body : {" M          1220.30\r\n", "FE K              10\r\nC\r\n",
                                   "FE K              10\r\nC  K              20\r\n"}) {
        testing::TempDir dir;
        dir.write("m.dat", header + body);
        const MeasurementFile onDisk = preprocess(dir.path(), "m");
        // The count comes from elem.dat, which exists only once preprocess has cut the measurement
        // file.
        const int count = countEntries(dir.path() / "elem.dat");
        MeasurementFile inMemory;
        const WorkFileLines lines = cutMeasurementFile("m.dat", header + body, inMemory);
        const ElementTableForm form{klm, false};
        const ElementTable disk = readElementTable(dir.path(), count, form, onDisk);
        const ElementTable memory = elementTableFromWorkFiles(lines, form, inMemory);
        // Stops the test on unequal counts, since the loop below indexes both tables by the count
        // of one.
        ASSERT_EQ(memory.elementCount, disk.elementCount) << body;
        for (int i = 1; i <= disk.elementCount; ++i) {
            EXPECT_EQ(memory[i].symbol, disk[i].symbol) << body;
            EXPECT_EQ(memory[i].lineName, disk[i].lineName) << body;
            EXPECT_EQ(memory[i].intensity, disk[i].intensity) << body;
        }
    }
}

}  // namespace
}  // namespace xq
