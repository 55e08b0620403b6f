// The command's output forms, its oxide ratios, and how it goes on past a bad file.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/temp_dir.h"
#include "xquant/xquant.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;

/// A directory of two good measurement files and one whose line M the programs do not know.
struct SampleDirectory {
    testing::TempDir dir;
    SampleDirectory() {
        // The commands under test are given measurement paths alone, so the instrument files have
        // to stand in the same directory. Leaving Cond.dat out makes a run fail, as the test with
        // the bare directory shows.
        dir.write("Cond.dat", testing::condition20kV);
        dir.write("spt.dat", testing::detectorLayers);
        dir.write("steel.dat",
                  testing::measurementText({{"CR K", 4410.2}, {"FE K", 16890.7}, {"NI K", 1220.3}}));
        dir.write("glass.dat", testing::measurementText({{"NA K", 820}, {"SI K", 9120}, {"CA K", 2300}}));
        dir.write("bad.dat", testing::measurementText({{"FE K", 100}, {"NI X", 50}}));
    }
    // Gives the path as the text the commands receive and print back, so tests can compare it
    // literally. The file need not exist: missing.dat is asked for in this way too.
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
};

// Splits at newlines. The newline that ends the text adds no empty last element, so "a\nb\n" gives
// two lines and the line counts asserted below are exact.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts commas and adds one, without regard to quotes. The count is therefore right only while no
// field, the file path included, holds a comma.
std::size_t fieldCount(const std::string& line) { return std::count(line.begin(), line.end(), ',') + 1; }

TEST(Output, CsvHasOneHeaderAndOneRowPerElementWithTheMethodsColumns) {
    const SampleDirectory s;
    // The first word of method is the method's name and comes back in the second column of the
    // rows; the words after it are options. microquant carries --spectrometer because its command
    // line is refused without it.
    const struct {
        std::vector<std::string> method;
        const char* header;
    } cases[] = {
        {{"zafquant"},
         "file,method,symbol,line,intensity,kRatio,zFactor,aFactor,fFactor,zafFactor,weightFraction,"
         "weightPercent,"
         "atomicPercent,totalWeightPercent"},
        {{"semiquant"},
         "file,method,symbol,line,intensity,kRatio,weightFraction,weightPercent,atomicPercent"},
        {{"microquant", "--spectrometer", "eds"},
         "file,method,symbol,line,intensity,stoppingPowerFactor,absorptionFactor,fluorescenceFactor,"
         "weightFraction,"
         "weightPercent,atomicPercent"},
        {{"thinfilm"},
         "file,method,symbol,line,intensity,peakRatio,weightFraction,weightPercent,atomicPercent"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.method;
        arguments.insert(arguments.end(), {"--format", "csv", s.file("steel.dat"), s.file("glass.dat")});
        const testing::CommandRun run = runCommand(arguments);
        ASSERT_EQ(run.status, 0) << c.method[0] << ": " << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        // Seven lines are one header, three rows of steel.dat and three of glass.dat, so a header
        // repeated for the second file would show here. The assertion also guards the indexing of
        // lines[1] and lines[6].
        ASSERT_EQ(lines.size(), 7u) << run.out;
        EXPECT_EQ(lines[0], c.header);
        // Rows must be as wide as their own method's header: 9 fields for semiquant, for example,
        // and 14 for zafquant.
        for (const std::string& line : lines) EXPECT_EQ(fieldCount(line), fieldCount(c.header)) << line;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The first row is the first entry of the first file and the last row the last entry of
        // the second, which fixes the order of files and elements.
        EXPECT_EQ(lines[1].rfind(s.file("steel.dat") + "," + c.method[0] + ",CR,K,4410.2,", 0), 0u)
            << lines[1];
        EXPECT_EQ(lines[6].rfind(s.file("glass.dat") + "," + c.method[0] + ",CA,K,2300,", 0), 0u) << lines[6];
    }
}

TEST(Output, JsonIsAnArrayOfOneObjectPerFile) {
    const SampleDirectory s;
    const testing::CommandRun run = runCommand(
        {"zafquant", "--format", "json", "--uncertainty", s.file("steel.dat"), s.file("glass.dat")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // The four lines are the opening bracket, one line for each of the two files, and the closing
    // bracket.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "[");
    EXPECT_EQ(lines[3], "]");
    // The prefix ends right after the voltage, so it fixes the first three keys and their order
    // and leaves the rest of the object to the checks below.
    EXPECT_EQ(
        lines[1].rfind(
            "{\"file\": \"" + s.file("steel.dat") + "\", \"method\": \"zafquant\", \"voltageKv\": 20", 0),
        0u);
    EXPECT_EQ(lines[1].back(), ',');
    for (const std::string& line : {lines[1], lines[2]}) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '{'), 4) << line;  // the file and its three elements
        EXPECT_NE(line.find("\"totalWeightPercent\": "), std::string::npos);
        // The quotes belong to the searched text, so a key is not taken for found when it is
        // merely the beginning of a longer one, as weightPercent is of weightPercentSigma.
        for (const char* key :
             {"\"kRatio\"", "\"zafFactor\"", "\"weightPercentSigma\"", "\"atomicPercentSigma\""})
            EXPECT_EQ(std::count(line.begin(), line.end(), '"') > 0 && line.find(key) != std::string::npos,
                      true)
                << key;
    }
    // No file gives an empty array.
    const testing::CommandRun none = runCommand({"zafquant", "--format", "json", s.file("bad.dat")});
    EXPECT_EQ(none.out, "[]\n");
}

TEST(Output, TableShowsFactorsUncertaintiesAndTheTotal) {
    const SampleDirectory s;
    const testing::CommandRun run =
        runCommand({"zafquant", "--uncertainty", "--oxides", s.file("steel.dat")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // Six lines: the title, the column heads, three elements and the total. This puts iron, the
    // second entry, at index 3.
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], s.file("steel.dat") + ": zafquant, 20 kV");
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(Element +Line +Intensity +K-ratio +\[Z\] +\[A\] +\[F\] +\[ZAF\] +)"
                             R"(Weight % +\+/- +Atomic % +\+/- +O/atom +Oxide %)")))
        << lines[1];
    // Eleven numbers must follow the intensity, one for each head from K-ratio to Oxide %. The
    // character class has no minus sign and no letters, so a negative value or a NaN does not
    // match.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(FE +K +16890\.70( +[0-9.]+){11})"))) << lines[3];
    // The pattern accepts totals from 100.000 to 199.999, with exactly three decimals.
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(Total weight %: 1[0-9][0-9]\.[0-9]{3})")))
        << lines[5];
}

TEST(Output, ABadFileIsReportedAndTheOthersAreStillDone) {
    const SampleDirectory s;
    for (const char* format : {"table", "csv", "json"}) {
        // The two failing files stand between the two good ones, so finding glass.dat in the
        // output proves that the run went on after both failures.
        const testing::CommandRun run =
            runCommand({"semiquant", "--format", format, s.file("steel.dat"), s.file("bad.dat"),
                        s.file("missing.dat"), s.file("glass.dat")});
        EXPECT_EQ(run.status, exitSomeFailed) << format;
        EXPECT_NE(run.out.find("steel.dat"), std::string::npos) << format;
        EXPECT_NE(run.out.find("glass.dat"), std::string::npos) << format;
        EXPECT_EQ(run.out.find("bad.dat"), std::string::npos) << format;
        const std::vector<std::string> errors = linesOf(run.err);
        // One message for each failed file, in the order of the command line, and then the
        // summary.
        ASSERT_EQ(errors.size(), 3u) << run.err;
        EXPECT_EQ(errors[0], "xquant: " + s.file("bad.dat") +
                                 " line 7: the line \"X  \" of NI is not one the program analyses (K, L or M "
                                 "followed by two blanks)");
        // The path appears twice: first as the argument that failed, then inside the reason
        // itself.
        EXPECT_EQ(errors[1],
                  "xquant: " + s.file("missing.dat") + ": File not found: " + s.file("missing.dat"));
        EXPECT_EQ(errors[2], "xquant: 2 of 4 files could not be quantified");
    }
}

TEST(Output, MissingInstrumentFilesAndWrongCommandLines) {
    testing::TempDir bare;
    bare.write("steel.dat", testing::measurementText({{"FE K", 100}}));
    // The measurement file is good and the command line is correct, so a missing instrument file
    // counts as a failed file and not as a usage error.
    const testing::CommandRun noConditions = runCommand({"semiquant", (bare.path() / "steel.dat").string()});
    EXPECT_EQ(noConditions.status, exitSomeFailed);
    EXPECT_NE(noConditions.err.find("File not found: Cond.dat"), std::string::npos) << noConditions.err;

    const SampleDirectory s;
    // Where a file is named for a method, it is the good steel.dat, so the refusal comes from the
    // command line itself: a missing or unknown method, an option the method does not take, a
    // malformed value, or no file at all.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"quant", s.file("steel.dat")},
        {"microquant", s.file("steel.dat")},
        {"zafquant", "--spectrometer", "eds", s.file("steel.dat")},
        {"semiquant", "--kratios", s.file("steel.dat")},
        {"zafquant", "--kratios", "--uncertainty", s.file("steel.dat")},
        {"zafquant", "--format", "xml", s.file("steel.dat")},
        {"zafquant", "--ratio", "FE", s.file("steel.dat")},
        {"zafquant", "--ratio", "XX=1.5", s.file("steel.dat")},
        {"zafquant", "--bogus", s.file("steel.dat")},
        {"zafquant"},
        {"map", "zafquant", "in.npy", "out.npy"},
        {"map", "zafquant", "--lines", "FE:K", "--oxides", "in.npy", "out.npy"},
    };
    for (const auto& arguments : wrong) {
        const testing::CommandRun run = runCommand(arguments);
        // The first row has no arguments, so its first element must not be read for the message.
        EXPECT_EQ(run.status, exitUsage) << (arguments.empty() ? "(none)" : arguments[0]) << ": " << run.err;
        EXPECT_NE(run.err.find("Try 'xquant --help'"), std::string::npos) << run.err;
    }
    const testing::CommandRun help = runCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: xquant METHOD [options] FILE...", 0), 0u);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos);
    // After "--" every argument is a file, one named --help too.
    const testing::CommandRun file = runCommand({"zafquant", "--", "--help"});
    EXPECT_EQ(file.status, exitSomeFailed);
    EXPECT_NE(file.err.find("xquant: --help: File not found: --help"), std::string::npos) << file.err;
    const testing::CommandRun version = runCommand({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("xquant [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

TEST(Output, JsonHoldsTheAnglesAndStaysValidForAFileNameThatIsNotUtf8) {
    const SampleDirectory s;
    // Replaces the 20 kV conditions that the constructor wrote. The first three numbers come back
    // in the JSON as voltage, tilt and take-off angle.
    s.dir.write("Cond.dat", "15\r\n30\r\n52.5\r\n0\r\n");
    // The literal is split because a hex escape takes as many hex digits as follow it: unsplit,
    // the e of "el" would be read as part of the escape.
    const std::string latin1 = s.file("st\xe9" "el.dat");  // "steel" with an e acute in Latin-1
    s.dir.write("st\xe9" "el.dat", testing::measurementText({{"FE K", 16890.7}, {"NI K", 1220.3}}));
    for (const char* method : {"zafquant", "semiquant", "thinfilm", "microquant"}) {
        std::vector<std::string> arguments = {method, "--format", "json", latin1};
        // Inserted at the second place, so that the method's name stays first.
        if (std::string(method) == "microquant") arguments.insert(arguments.begin() + 1, {"--spectrometer", "eds"});
        const testing::CommandRun run = runCommand(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"voltageKv\": 15, \"tiltDeg\": 30, \"takeOffDeg\": 52.5"), std::string::npos)
            << run.out;
        // The raw byte must be gone, and the next check wants in its place the replacement
        // character written as a six-character ASCII escape.
        EXPECT_EQ(run.out.find('\xe9'), std::string::npos) << "a byte that is not UTF-8 in the JSON";
        EXPECT_NE(run.out.find("st\\ufffdel.dat\""), std::string::npos) << run.out;
        std::string bytes;
        // Builds the expected decimal list for the whole path, not just the file's name. The cast
        // to unsigned char matters where char is signed: byte E9 must read 233, not -23.
        for (const char c : latin1) bytes += (bytes.empty() ? "" : ", ") + std::to_string(static_cast<unsigned char>(c));
        EXPECT_NE(run.out.find("\"fileBytes\": [" + bytes + "]"), std::string::npos) << run.out;
    }
    // A valid UTF-8 name is kept as it is, without its bytes.
    s.dir.write("st\xc3\xa9" "el.dat", testing::measurementText({{"FE K", 16890.7}}));
    const testing::CommandRun utf8 = runCommand({"zafquant", "--format", "json", s.file("st\xc3\xa9" "el.dat")});
    EXPECT_NE(utf8.out.find("st\xc3\xa9" "el.dat\""), std::string::npos) << utf8.out;
    EXPECT_EQ(utf8.out.find("fileBytes"), std::string::npos);
}

TEST(Output, OxidesTakeTheUsualOxideUnlessARatioIsGiven) {
    const SampleDirectory s;
    const testing::CommandRun usual =
        runCommand({"semiquant", "--oxides", "--format", "csv", s.file("glass.dat")});
    // A symbol in lower case is accepted, and CA, which is not named, keeps its usual ratio of 1.
    // The ratio column is read here although --oxides is not given.
    const testing::CommandRun given =
        runCommand({"semiquant", "--ratio", "na=1,SI=1.5", "--format", "csv", s.file("glass.dat")});
    ASSERT_EQ(usual.status, 0) << usual.err;
    ASSERT_EQ(given.status, 0) << given.err;
    // Returns the last field but one of a row; row 0 is the header. The second search starts one
    // place before the last comma, or it would find that same comma again.
    const auto ratioOf = [](const std::string& csv, int row) {
        const std::vector<std::string> lines = linesOf(csv);
        const std::string& line = lines[static_cast<std::size_t>(row)];
        const std::size_t last = line.rfind(',');
        const std::size_t before = line.rfind(',', last - 1);
        return line.substr(before + 1, last - before - 1);
    };
    EXPECT_EQ(ratioOf(usual.out, 1), "0.5");  // Na2O
    EXPECT_EQ(ratioOf(usual.out, 2), "2");    // SiO2
    EXPECT_EQ(ratioOf(usual.out, 3), "1");    // CaO
    EXPECT_EQ(ratioOf(given.out, 1), "1");
    EXPECT_EQ(ratioOf(given.out, 2), "1.5");
    EXPECT_EQ(ratioOf(given.out, 3), "1");
    // The ratio is oxygen atoms per atom of the element: Al2O3 gives 3/2 = 1.5 for Z 13. Oxygen
    // itself and gold give 0. These values are exact in binary, so comparing floats for equality
    // is sound.
    const std::pair<int, float> usualRatios[] = {{13, 1.5f}, {26, 1}, {22, 2}, {11, 0.5f},
                                                 {8, 0},     {79, 0}, {92, 2}};
    for (const auto& [z, ratio] : usualRatios) EXPECT_EQ(usualOxygenRatio(z), ratio) << "Z " << z;
}

}  // namespace
}  // namespace xq
