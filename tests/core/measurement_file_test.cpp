/*
 * Checks how a measurement file is found, cut into work files and refused when its layout would be
 * misread. preprocess looks the file up by name, drops five header records and writes the rest to
 * data.dat, elem.dat, line.dat and cps.dat in the same directory. A record isn't always a line:
 * commas, quotes and long lines can split one, which shifts the header count. cutMeasurementFile
 * therefore notes the source line of each element record, and refuseSplitLines uses the outcome to
 * reject such files.
 */
#include "core/measurement_file.h"

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

using testing::TempDir;

const std::string header = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";

// A data line: symbol, blank, line field, intensity right-aligned in 15 characters.
std::string dataLine(const std::string& symbol, const std::string& line, const std::string& intensity) {
    // The symbol fills columns 1 to 3 and the line field 4 to 6. The intensity may have at most 15
    // characters, since a longer one would make the unsigned subtraction below wrap round.
    std::string text = symbol;
    text.resize(3, ' ');
    text += line;
    text.resize(6, ' ');
    return text + std::string(15 - intensity.size(), ' ') + intensity + "\r\n";
}

TEST(MeasurementFile, CutsElementLinesIntoWorkFiles) {
    TempDir dir;
    // The second element line starts with two blanks, which are dropped before the columns are
    // cut. Numbering starts at 6, after the five header lines.
    dir.write("sample.dat", header + dataLine("FE", "K", "1000") + "  " + dataLine("C", "K", "22896.70"));
    const MeasurementFile m = preprocess(dir.path(), "sample");
    EXPECT_EQ(dir.read("data.dat"), "FE K             1000\r\nC  K         22896.70\r\n");
    EXPECT_EQ(dir.read("elem.dat"), "FE\r\nC \r\n");
    EXPECT_EQ(dir.read("line.dat"), "K  \r\nK  \r\n");
    EXPECT_EQ(dir.read("cps.dat"), "           1000\r\n       22896.70\r\n");
    EXPECT_EQ(m.elementLineNumbers, (std::vector<int>{6, 7}));
    EXPECT_EQ(countEntries(dir.path() / "elem.dat"), 2);
}

// The line field is the last three of the first six characters, so the short line FE K gives "E
// K", and the intensity is the last 15 characters, or the whole line when it is shorter. A comma
// makes a,b two records, so the five dropped are a, b and three h, and h5 lands among the
// elements. In the last case the hex escape stops before N, which isn't a hex digit.
TEST(MeasurementFile, EdgeCasesOfTheLayout) {
    const struct {
        std::string file;
        std::string elem, line, cps;
        const char* label;
    } cases[] = {
        {header, "", "", "", "header only: empty work files"},
        {"a,b\r\nh\r\nh\r\nh\r\nh5\r\nFE K 5\r\n", "h5\r\nFE\r\n", "h5\r\nK 5\r\n", "h5\r\nFE K 5\r\n",
         "a comma in the header drops only four lines"},
        {header + "FE K\r\n", "FE\r\n", "E K\r\n", "FE K\r\n", "a four-character line"},
        {header + "FE K  7\r\n\r\n", "FE\r\n\r\n", "K  \r\n\r\n", "FE K  7\r\n\r\n", "a trailing blank line"},
        {header + "FE K  7\r\n\x1aNI K  9\r\n", "FE\r\n", "K  \r\n", "FE K  7\r\n", "Ctrl-Z ends the file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("m.dat", c.file);
        preprocess(dir.path(), "m");
        EXPECT_EQ(dir.read("elem.dat"), c.elem) << c.label;
        EXPECT_EQ(dir.read("line.dat"), c.line) << c.label;
        EXPECT_EQ(dir.read("cps.dat"), c.cps) << c.label;
    }
}

TEST(MeasurementFile, FindsLinesReadAsSeveralRecords) {
    const std::string longLine(300, 'x');
    const struct {
        std::string file;
        std::vector<int> elementLines;
        std::string refusal;  // start of the message, or empty when the file is accepted
        const char* label;
    } cases[] = {
        {header + "FE K  7\r\nNI K  9\r\n", {6, 7}, "", "one record a line"},
        {"\"a, b\"\r\nh2\r\nh3\r\nh4\r\nh5\r\nFE K  7\r\n", {6}, "", "a comma inside quotes"},
        {"a,b\r\nh\r\nh\r\nh\r\nh5\r\nFE K 5\r\n",
         {5, 6},
         "m.dat line 1 is read as several records, as it holds a comma: each of the five header lines",
         "a comma in the header"},
        {header + "FE K  7,5\r\nNI K  9\r\n",
         {6, 6, 7},
         "m.dat line 6 is read as several records, as it holds a comma: each element line must be one record "
         "(an intensity takes a decimal point",
         "a decimal comma"},
        {"h1\r\n" + longLine + "\r\nh3\r\nh4\r\nh5\r\nFE K  7\r\n",
         {5, 6},
         "m.dat line 2 is read as several records, as it has 255 characters or more",
         "a long header line"},
        {header + "FE K" + std::string(251, ' ') + "\r\nNI K  9\r\n",
         {6, 6, 6, 7},
         "m.dat line 6 is read as several records, as it has 255",
         "an element line of exactly 255 characters"},
        {"\"h1\" x\r\nh2\r\nh3\r\nh4\r\nh5\r\nFE K  7\r\n",
         {5, 6},
         "m.dat line 1 is read as several records, as text follows a closing double quote",
         "text after a quote"},
        {"\"h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nh6\"\r\nFE K  7\r\n",
         {},
         "m.dat line 1 opens a double quote that runs on over the end of the line",
         "an open quote"},
        {header + "FE K  7\r\nNI K  9,\r\n",
         {6, 7, 7},
         "m.dat line 7 is read as several records, as it holds a comma",
         "a comma at the end of the last line"},
    };
    for (const auto& c : cases) {
        MeasurementFile m;
        cutMeasurementFile("m.dat", c.file, m);
        // An empty list here means the numbers aren't compared, not that none are expected.
        if (!c.elementLines.empty()) {
            EXPECT_EQ(m.elementLineNumbers, c.elementLines) << c.label;
        }
        try {
            refuseSplitLines(m);
            // Reached only when the file was accepted, so it fails if a refusal was expected.
            EXPECT_EQ(c.refusal, "") << c.label << ": accepted";
        } catch (const AnalysisError& e) {
            // Only the start of the message is compared. An empty refusal would match any message,
            // so the next check is needed to fail an unexpected one.
            EXPECT_EQ(std::string(e.what()).substr(0, c.refusal.size()), c.refusal) << c.label;
            EXPECT_NE(c.refusal, "") << c.label << ": " << e.what();
        }
    }
}

// Needs a file system that tells case apart, since SAMPLE.DAT and Sample.dat must exist side by
// side.
TEST(MeasurementFile, FindsNamesIgnoringCase) {
    TempDir dir;
    dir.write("SAMPLE.DAT", header + dataLine("FE", "K", "1"));
    EXPECT_EQ(preprocess(dir.path(), "sample").name, "SAMPLE.DAT");
    dir.write("Sample.dat", header);
    EXPECT_THROW(preprocess(dir.path(), "sample"), AnalysisError) << "two inexact matches";
    EXPECT_EQ(preprocess(dir.path(), "Sample").name, "Sample.dat") << "the exact name wins";
    EXPECT_THROW(preprocess(dir.path(), "missing"), AnalysisError);
    try {
        // The extension is added to the name as given, so this looks for sample.dat.dat.
        preprocess(dir.path(), "sample.dat");
    } catch (const AnalysisError& error) {
        EXPECT_STREQ(error.what(), "File not found: sample.dat.dat");
    }
}

// A measurement with one of these names would be overwritten by its own work file. The content is
// otherwise valid, so the name alone causes the refusal, in any case of letters.
TEST(MeasurementFile, RefusesWorkFileNamesBeforeWritingAnything) {
    for (const char* name : {"data", "ELEM", "Line", "cps"}) {
        TempDir dir;
        const std::string original = header + dataLine("FE", "K", "1");
        dir.write(std::string(name) + ".dat", original);
        EXPECT_THROW(preprocess(dir.path(), name), AnalysisError) << name;
        EXPECT_EQ(dir.read(std::string(name) + ".dat"), original) << name;
    }
}

TEST(MeasurementFile, DeletesWorkFiles) {
    TempDir dir;
    dir.write("m.dat", header);
    preprocess(dir.path(), "m");
    deleteWorkFiles(dir.path());
    for (const char* name : workFileNames) EXPECT_FALSE(dir.exists(name)) << name;
    EXPECT_TRUE(dir.exists("m.dat"));
}

}  // namespace
}  // namespace xq
