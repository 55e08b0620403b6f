// xquant against the interactive programs on their end-to-end fixtures: the library's rows equal, bit
// for bit, the rows the programs' own sequence computes from the work files on disk, the JSON output
// reads back to the same floats, and its per cents are those of the programs' golden screen tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

#include "core/checked_math.h"
#include "framework/element_table.h"
#include "core/file_access.h"
#include "core/instrument_files.h"
#include "core/measurement_file.h"
#include "core/number_format.h"
#include "framework/result_table.h"
#include "microquant/quantification.h"
#include "semiquant/concentrations.h"
#include "support/temp_dir.h"
#include "xquant/xquant.h"
#include "xquant_test_support.h"
#include "zaf/refinement.h"

namespace xq {
namespace {

namespace fs = std::filesystem;

// Tells the JSON test which figure to look for in the golden row besides the weight per cent,
// which is looked for in each case. weightOnly adds none.
enum class Shown { atomicPercent, oxidePercent, weightOnly };

struct FixtureCase {
    // Also the name of the fixture's directory under XQ_E2E_DIR, which holds the input files and
    // the expected pages.
    const char* name;
    Method method;
    const char* spectrometer;   ///< microquant's answer
    // Empty outside oxide mode. The first ratio belongs to entry 1 of the table, since entries
    // count from 1.
    std::vector<float> ratios;  ///< oxide mode: the ratios typed, in entry order
    Shown shown;                ///< the last column of the golden screen table
};

// The four oxide cases share the ratios 2, 1.5, 1, 1 by entry order, and the JSON test passes the
// same ones by symbol as SI=2,CR=1.5,FE=1,NI=1. A new oxide case with other ratios or another
// order of elements needs that text changed as well.
const FixtureCase fixtureCases[] = {
    {"zafquant-element-print", Method::zafquant, "", {}, Shown::atomicPercent},
    {"zafquant-element-no-copy", Method::zafquant, "", {}, Shown::atomicPercent},
    {"zafquant-other-mode-print", Method::zafquant, "", {}, Shown::weightOnly},
    {"zafquant-oxide-print", Method::zafquant, "", {2, 1.5f, 1, 1}, Shown::oxidePercent},
    {"semiquant-element-print", Method::semiquant, "", {}, Shown::atomicPercent},
    {"semiquant-element-no-copy", Method::semiquant, "", {}, Shown::atomicPercent},
    {"semiquant-other-mode", Method::semiquant, "", {}, Shown::atomicPercent},
    {"semiquant-oxide-print", Method::semiquant, "", {2, 1.5f, 1, 1}, Shown::oxidePercent},
    {"semiquant-upper-case-names", Method::semiquant, "", {}, Shown::atomicPercent},
    {"microquant-eds-element-print", Method::microquant, "E", {}, Shown::atomicPercent},
    {"microquant-other-mode-print", Method::microquant, "W", {}, Shown::weightOnly},
    {"microquant-wds-oxide-print", Method::microquant, "w", {2, 1.5f, 1, 1}, Shown::oxidePercent},
    {"thinfilm-element-print", Method::thinfilm, "", {}, Shown::atomicPercent},
    {"thinfilm-other-mode", Method::thinfilm, "", {}, Shown::weightOnly},
    {"thinfilm-oxide-30kv-lower-case", Method::thinfilm, "", {2, 1.5f, 1, 1}, Shown::oxidePercent},
};

fs::path inputOf(const FixtureCase& c) { return fs::path(XQ_E2E_DIR) / c.name / "input"; }

// Dereferences the parsed answer without a check, so it may be called only for a case whose answer
// names a spectrometer. The callers here ask only for microquant cases.
Spectrometer spectrometerOf(const FixtureCase& c) { return *microquant::spectrometerFromAnswer(c.spectrometer); }

/// What the program's run sequence computes: the work files written and read back on disk, the
/// instrument files read by the framework, the program's computation, the derived shares.
ResultRows programRows(const FixtureCase& c, ElementTable& table) {
    // The sequence leaves work files such as elem.dat beside its input, so it runs on a copy and
    // the fixture's directory stays as it was.
    testing::TempDir dir;
    for (const auto& file : fs::directory_iterator(inputOf(c)))
        fs::copy(file.path(), dir.path() / file.path().filename());
    // Has to come before the table is read, because elem.dat, whose entries are counted below, is
    // written by this step.
    const MeasurementFile measurement = preprocess(dir.path(), "sample");
    // microquant takes no detector layers: for it the default object is made but handed to no
    // computation.
    const bool detector = c.method != Method::microquant;
    const DetectorLayers layers = detector ? readDetectorLayers(dir.path()) : DetectorLayers{};
    const AnalysisConditions conditions = readConditions(dir.path(), conditionFormsOf(c.method));
    const int count = countEntries(dir.path() / "elem.dat");
    // Fills the caller's table as well, from which the bit-for-bit test takes the number of
    // entries to compare.
    table = readElementTable(dir.path(), count, tableFormOf(c.method), measurement);
    // Shifts from the vector's index 0 to the table's entry 1. The ratios must be in place before
    // the rows are computed and the shares derived; with an empty vector the table keeps what was
    // read.
    for (std::size_t i = 0; i < c.ratios.size(); ++i)
        table[static_cast<int>(i) + 1].oxygenRatio = c.ratios[i];
    ResultRows rows{};
    switch (c.method) {
        case Method::zafquant:
            rows = zaf::quantify(table, conditions, layers);
            break;
        case Method::semiquant:
            rows = semiquant::quantify(table, conditions, layers);
            break;
        case Method::microquant:
            rows = microquant::quantify(table, conditions, spectrometerOf(c));
            break;
        case Method::thinfilm:
            rows = thinfilmResult(table, conditions, layers).rows;
            break;
    }
    // Runs last because it works on the rows that the method has just filled. The atomic and oxide
    // per cents compared by the tests are settled only after this call.
    deriveShares(table, rows);
    return rows;
}

/// The same analysis through the library, from the files' bytes in memory.
MethodResult libraryResult(const FixtureCase& c) {
    // Nothing is copied to a temporary directory here: the library is handed bytes, so the
    // fixture's directory is only read.
    const fs::path input = inputOf(c);
    Analysis analysis;
    // The lookup has to find the file whatever the case of its name, since one fixture's
    // measurement file is called SAMPLE.DAT.
    const fs::path sample = findFile(input, "sample.dat");
    // Fills analysis.measurement through its last argument while returning the table, so both
    // parts of the analysis come from the same bytes.
    analysis.table =
        readMeasurement("sample.dat", testing::fileBytes(sample.string()), c.method, analysis.measurement);
    analysis.conditions =
        readConditionsText("Cond.dat", testing::fileBytes(findFile(input, "Cond.dat").string()), c.method);
    if (methodUsesDetector(c.method))
        analysis.layers =
            readDetectorText("spt.dat", testing::fileBytes(findFile(input, "spt.dat").string()));
    // The same step as in programRows, at the same point: after the table is read and before
    // anything is computed from it.
    for (std::size_t i = 0; i < c.ratios.size(); ++i)
        analysis.table[static_cast<int>(i) + 1].oxygenRatio = c.ratios[i];
    MethodOptions options;
    options.method = c.method;
    // The option is set for microquant alone; for the other methods the answer is an empty text
    // that must not be parsed.
    if (c.method == Method::microquant) options.spectrometer = spectrometerOf(c);
    return quantifyAnalysis(options, analysis);
}

// Stricter than == in one way and more lenient in another: 0 and -0 differ, while two NaNs with
// the same bits are equal. A method's NaN therefore compares as a value like any other.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ProgramIdentity, LibraryRowsEqualTheProgramsBitForBit) {
    for (const FixtureCase& c : fixtureCases) {
        ElementTable table;
        // Must come before the loop, whose bound is the entry count that this call stores in
        // table.
        const ResultRows want = programRows(c, table);
        const MethodResult got = libraryResult(c);
        // Rows are numbered as the table's entries are, from 1 to elementCount; row 0 is not
        // compared.
        for (int i = 1; i <= table.elementCount; ++i) {
            const ResultRow& w = want[static_cast<std::size_t>(i)];
            const ResultRow& g = got.rows[static_cast<std::size_t>(i)];
            const std::pair<float, float> fields[] = {{w.weightFraction, g.weightFraction},
                                                      {w.kRatio, g.kRatio},
                                                      {w.zFactor, g.zFactor},
                                                      {w.aFactor, g.aFactor},
                                                      {w.fFactor, g.fFactor},
                                                      {w.peakRatio, g.peakRatio},
                                                      {w.atomicPercent, g.atomicPercent},
                                                      {w.oxidePercent, g.oxidePercent}};
            for (const auto& [wantValue, gotValue] : fields)
                EXPECT_TRUE(sameBits(wantValue, gotValue))
                    << c.name << " entry " << i << ": want " << wantValue << " got " << gotValue;
        }
    }
}

// One element object of the JSON: its symbol, and its numeric fields by key.
struct JsonElement {
    std::string symbol;
    std::map<std::string, float> values;
};

std::vector<JsonElement> jsonElements(const std::string& json) {
    std::vector<JsonElement> elements;
    // Matches objects that begin with the keys symbol and line, so the file's own object, which
    // begins with file, is passed over. The body runs to the first closing brace, which works as
    // long as an element holds no nested object.
    const std::regex object(R"re(\{"symbol": "(\w+)", "line": "\w+"([^}]*)\})re");
    // Takes numbers and a bare NaN; a field whose value is a quoted string does not match and is
    // left out of the map.
    const std::regex field(R"re("(\w+)": ([-+0-9.eE]+|NaN))re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), object); it != std::sregex_iterator();
         ++it) {
        JsonElement element{(*it)[1], {}};
        // The body needs a variable of its own: the regex iterators below keep pointers into the
        // string, and a temporary would be gone before the loop ends.
        const std::string body = (*it)[2];
        // The digits are read straight to float. Going through double would round twice and could
        // miss the printed float by its last bit.
        for (auto f = std::sregex_iterator(body.begin(), body.end(), field); f != std::sregex_iterator(); ++f)
            element.values[(*f)[1]] = std::strtof(std::string((*f)[2]).c_str(), nullptr);
        elements.push_back(element);
    }
    return elements;
}

/// The golden screen table's row of an element: the line of the result page that starts with it.
std::string goldenRow(const FixtureCase& c, const std::string& symbol) {
    const std::string pages =
        testing::fileBytes((fs::path(XQ_E2E_DIR) / c.name / "expected" / "pages").string());
    // The last occurrence of the word is taken, so the rows come from the last table on the pages
    // and not from an earlier one. Pages without the word make substr throw, which fails the test.
    const std::size_t table = pages.rfind("Weight");
    std::istringstream lines(pages.substr(table));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        // The blank after the symbol is part of the comparison, so that looking for C does not
        // stop at the row of CR.
        if (start != std::string::npos && line.compare(start, symbol.size() + 1, symbol + " ") == 0)
            return line;
    }
    // An empty row holds no figure, so the caller's search in it fails and names the element.
    return "";
}

// Writes a value with three decimals, as the screen table does, and drops the leading blanks so
// that the figure can be found in a row whatever the width of its column.
std::string maskText(float value) {
    const std::string text = formatWithMask(value, "###.###");
    return text.substr(text.find_first_not_of(' '));
}

TEST(ProgramIdentity, JsonOutputGivesTheProgramsValues) {
    for (const FixtureCase& c : fixtureCases) {
        std::vector<std::string> arguments = {methodName(c.method), "--format", "json"};
        if (c.method == Method::microquant)
            arguments.insert(
                arguments.end(),
                {"--spectrometer", spectrometerOf(c) == Spectrometer::energyDispersive ? "eds" : "wds"});
        if (!c.ratios.empty()) arguments.insert(arguments.end(), {"--ratio", "SI=2,CR=1.5,FE=1,NI=1"});
        // The command gets the file's name as it is spelt on disk, without the lookup that
        // libraryResult uses. Making a std::string of the literal matters too: two char pointers
        // would compare addresses, not text.
        arguments.push_back(
            (inputOf(c) / (c.name == std::string("semiquant-upper-case-names") ? "SAMPLE.DAT" : "sample.dat"))
                .string());
        const testing::CommandRun run = testing::runCommand(arguments);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;

        const MethodResult library = libraryResult(c);
        const std::vector<JsonElement> elements = jsonElements(run.out);
        // The fixtures in the list have four entries each. Stopping here keeps the loop from
        // pairing elements with the wrong rows.
        ASSERT_EQ(elements.size(), 4u) << c.name << ": " << run.out;
        for (std::size_t k = 0; k < elements.size(); ++k) {
            // JSON elements count from 0 and rows from 1, so elements[0] belongs to rows[1].
            const ResultRow& row = library.rows[k + 1];
            const JsonElement& e = elements[k];
            // The product is formed in double and rounded to float once. Multiplying in float
            // could round differently and break the comparison of bits below.
            const float weightPercent = storeFloat(100.0 * row.weightFraction, "the weight per cent");
            EXPECT_TRUE(sameBits(e.values.at("weightFraction"), row.weightFraction))
                << c.name << " " << e.symbol;
            // Reading with at() throws when the key is missing, so a field dropped from the output
            // fails the test instead of reading as 0.
            EXPECT_TRUE(sameBits(e.values.at("weightPercent"), weightPercent)) << c.name << " " << e.symbol;
            EXPECT_TRUE(sameBits(e.values.at("atomicPercent"), row.atomicPercent))
                << c.name << " " << e.symbol;

            // The same figures as the program's screen table shows them.
            const std::string golden = goldenRow(c, e.symbol);
            EXPECT_NE(golden.find(maskText(e.values.at("weightPercent"))), std::string::npos)
                << c.name << " " << e.symbol << ": want " << maskText(e.values.at("weightPercent"))
                << " in \"" << golden << "\"";
            // The bits of the atomic per cent were compared above for each case; the golden row is
            // searched for it only where the table shows that column.
            if (c.shown == Shown::atomicPercent) {
                EXPECT_NE(golden.find(maskText(e.values.at("atomicPercent"))), std::string::npos)
                    << c.name << " " << e.symbol << ": want " << maskText(e.values.at("atomicPercent"))
                    << " in \"" << golden << "\"";
            }
            // The oxide field is asked for only in the cases run with --ratio.
            if (c.shown == Shown::oxidePercent) {
                EXPECT_TRUE(sameBits(e.values.at("oxidePercent"), row.oxidePercent))
                    << c.name << " " << e.symbol;
                EXPECT_NE(golden.find(maskText(e.values.at("oxidePercent"))), std::string::npos)
                    << c.name << " " << e.symbol << ": want " << maskText(e.values.at("oxidePercent"))
                    << " in \"" << golden << "\"";
            }
        }
    }
}

TEST(ProgramIdentity, UnusualMeasurementFilesReadAsByThePrograms) {
    const std::string header = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";
    const std::string bodies[] = {
        " M          1220.30\r\n",        // a line field of blanks
        "FE K              10\r\nC\r\n",  // a line shorter than its fields
        "FE K              10\r\nC  K              20\r\n",
        "FE K              10\r\nNI K,             20\r\n",  // a comma splits a line
        "fe k              10\r\n\"NI K\"           20\r\n",
        "FE K              10\x1aNI K              20\r\n",  // Ctrl-Z ends the file
    };
    for (const std::string& body : bodies)
        for (const Method method : {Method::zafquant, Method::microquant, Method::thinfilm}) {
            testing::TempDir dir;
            dir.write("m.dat", header + body);
            // Empty texts mean that no refusal happened, so one comparison covers both outcomes:
            // the two readers must accept together or refuse with the same words.
            std::string programError, libraryError;
            ElementTable program, library;
            try {
                // The steps of the program's reading share one try block, since any of them may be
                // the one that refuses. A refusal leaves the table as declared, because the
                // assignment is never reached.
                const MeasurementFile measurement = preprocess(dir.path(), "m");
                program = readElementTable(dir.path(), countEntries(dir.path() / "elem.dat"),
                                           tableFormOf(method), measurement);
            } catch (const AnalysisError& error) {
                programError = error.what();
            }
            try {
                MeasurementFile measurement;
                // The label is the name the other reader's file has on disk, because the error
                // texts are compared whole.
                library = readMeasurement("m.dat", header + body, method, measurement);
            } catch (const AnalysisError& error) {
                libraryError = error.what();
            }
            EXPECT_EQ(libraryError, programError) << body;
            // Stops before the entries are indexed when the two tables differ in length.
            ASSERT_EQ(library.elementCount, program.elementCount) << body;
            for (int i = 1; i <= program.elementCount; ++i) {
                EXPECT_EQ(library[i].symbol, program[i].symbol) << body;
                EXPECT_EQ(library[i].lineName, program[i].lineName) << body;
                EXPECT_EQ(library[i].lineCode, program[i].lineCode) << body;
                EXPECT_TRUE(sameBits(library[i].intensity, program[i].intensity)) << body;
            }
        }
}

TEST(ProgramIdentity, RefusalsAreThePrograms) {
    // The failing fixtures fail in xquant too, with the program's reason.
    const struct {
        const char* name;
        const char* method;
        const char* reason;
    } refusals[] = {
        {"microquant-m-line-refused", "microquant", "the line \"M  \" of AU is not one the program analyses"},
        {"semiquant-blank-line", "semiquant", "line 10 is blank"},
        {"thinfilm-first-intensity-zero", "thinfilm", "has intensity 0: every intensity ratio divides by it"},
        {"zafquant-overvoltage-refused", "zafquant", "The overvoltage of FE K is 0.989863"},
    };
    for (const auto& r : refusals) {
        std::vector<std::string> arguments = {r.method};
        // Without the option microquant would end in a usage error and never reach the fixture's
        // own fault.
        if (std::string(r.method) == "microquant")
            arguments.insert(arguments.end(), {"--spectrometer", "eds"});
        arguments.push_back((fs::path(XQ_E2E_DIR) / r.name / "input" / "sample.dat").string());
        const testing::CommandRun run = testing::runCommand(arguments);
        EXPECT_EQ(run.status, exitSomeFailed) << r.name;
        // The reason is looked for as part of the message, which may also name the path. An
        // overvoltage of 0.989863 is refused as the beam energy is then below the line's
        // excitation edge.
        EXPECT_NE(run.err.find(r.reason), std::string::npos) << r.name << ": " << run.err;
    }
}

}  // namespace
}  // namespace xq
