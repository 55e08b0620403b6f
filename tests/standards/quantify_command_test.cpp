// `xquant quantify` end to end: the README's example spectra, and the refusals an analyst meets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "standards/material_text.h"
#include "standards/simulated_standards.h"
#include "xpp/atomic_data.h"
#include "xquant/xquant_test_support.h"

namespace xq::standards {
namespace {

namespace fs = std::filesystem;
using xq::testing::runCommand;

// Each test builds an argument list, passes it to `runCommand` and judges the run by its exit
// status and by what it wrote to `out` and `err`. Input comes from two sources: the example
// spectra under `XQ_STANDARDS_EXAMPLES`, and files that the `QuantifyCommandFiles` fixture
// simulates with known compositions, so that a test can change one condition or leave out one
// header keyword. CSV output is taken apart with `splitAt` and compared with the composition the
// spectra were made from. Status 1 is expected where the data or files stop the analysis, and
// status 2 where the command line itself is wrong.
const std::string examples = XQ_STANDARDS_EXAMPLES;
// The true mass fraction of the element, worked out from the oxide recipe: Si occurs only in the
// 50 % SiO2, which is 46.74 % Si, so "SI" gives about 0.2337.
double knownFraction(const std::string& symbol) {
    return massFractionIn(testing::exampleGlass(), xpp::atomicNumberOf(symbol));
}

// `extra` goes last, so it can hold both options and the unknowns' file names. The O standard must
// stay the first pair after the model, at indices 3 and 4, because the stoichiometry test erases
// it by position. The iron entry names no material and joins two files with "+".
std::vector<std::string> exampleCommand(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"quantify", "--model", "xpp",
                                          "--standard", "O=" + examples + "/sio2.msa:SiO2",
                                          "--standard", "MG=" + examples + "/mgo.msa:MgO",
                                          "--standard", "AL=" + examples + "/al2o3.msa:Al2O3",
                                          "--standard", "SI=" + examples + "/sio2.msa:SiO2",
                                          "--standard", "CA=" + examples + "/caf2.msa:CaF2",
                                          "--standard", "FE=" + examples + "/fe_1.msa+" + examples + "/fe_2.msa"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Neighbouring separators give an empty part, but a separator at the very end gives none: "a,,b,"
// becomes "a", "", "b". The final newline of the output therefore adds no row, while empty text
// gives no parts at all and the callers' `at(0)` then throws. Quotes have no special meaning here.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

TEST(QuantifyCommand, TheExampleGlassComesBackWithinItsSigmas) {
    const auto run = runCommand(exampleCommand({"--format", "csv", examples + "/glass_1.msa", examples + "/glass_2.msa",
                                                examples + "/glass_3.msa"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = splitAt(run.out, '\n');
    const std::vector<std::string> header = splitAt(rows.at(0), ',');
    // A key that is not in the header yields `header.size()`, so the `cells.at` that follows
    // throws for a row as long as the header instead of reading some other column.
    const auto column = [&](const std::string& key) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), key) - header.begin());
    };
    int checked = 0, summaries = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> cells = splitAt(rows[r], ',');
        // Summary rows carry "mean" or "sd" in the first cell and have no known value to be
        // checked against here, so they are only counted.
        if (cells.at(0) == "mean" || cells.at(0) == "sd") {
            ++summaries;
            continue;
        }
        const double w = std::stod(cells.at(column("weightFraction")));
        const double sigma = std::stod(cells.at(column("weightFractionSigma")));
        // The tolerance is the row's own reported sigma, so this tests the fraction and its error
        // estimate together; a sigma that is far too small fails as well.
        EXPECT_NEAR(w, knownFraction(cells.at(1)), 4 * sigma) << rows[r];
        EXPECT_EQ(cells.at(column("origin")), "measured");
        ++checked;
    }
    // The counts keep the loop from passing on missing rows: 3 glasses of 6 elements (O, Mg, Al,
    // Si, Ca, Fe) make 18 measured rows, and a mean and an sd for each of the 6 elements make 12.
    EXPECT_EQ(checked, 18);
    EXPECT_EQ(summaries, 12);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(QuantifyCommand, OxygenByStoichiometryIsStillFittedSoTheModelHoldsItsPeak) {
    // No O standard, O from the cations: the O K peak is fitted (not reported), so the fit's reduced
    // chi-square tells of the model, not of a peak left out of it (it was above 900).
    std::vector<std::string> arguments = exampleCommand({"--oxides", "--format", "json", examples + "/glass_1.msa"});
    arguments.erase(arguments.begin() + 3, arguments.begin() + 5);  // the O standard
    const auto run = runCommand(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t at = run.out.find("\"reducedChiSquare\": ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // The searched text, with its quotes, colon and space, is 20 characters long, so `at + 20` is
    // where the number starts; `stod` stops at the first character after it.
    EXPECT_LT(std::stod(run.out.substr(at + 20)), 3) << run.out;
    EXPECT_NE(run.out.find("stoichiometry"), std::string::npos) << run.out;
}

TEST(QuantifyCommand, JsonLikeTheOtherOutputs) {
    const auto run = runCommand(exampleCommand({"--format", "json", "--normalise", "100", examples + "/glass_1.msa"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The first string also fixes the order of the keys and that O, the first `--standard` given,
    // is the first element listed. The others may stand anywhere in the output.
    for (const char* key : {"\"elements\": [{\"symbol\": \"O\", \"line\": \"K\", \"origin\": \"measured\", \"standard\":",
                            "\"standardMaterial\": \"SiO2\"", "\"weightFraction\": ", "\"kRatioSigma\": ",
                            "\"zFactor\": ", "\"normalised\": true", "\"doseUnit\": \"nA s\""})
        EXPECT_NE(run.out.find(key), std::string::npos) << key << "\n" << run.out;
    EXPECT_EQ(run.out.front(), '[');
}

class QuantifyCommandFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        // Tests within one process use the same name in turn, which works because `TearDown`
        // removes the directory after each.
        directory = fs::temp_directory_path() / ("xq_quantify_" + std::to_string(::getpid()));
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }
    /// The spectrum as an EMSA file in the scratch directory, without the keywords named in `drop`.
    std::string write(const std::string& name, const xpp::Material& material, testing::Measurement m,
                      const std::vector<std::string>& drop = {}) {
        const MeasuredSpectrum s = testing::simulatedSpectrum(name, material, m);
        std::string text = testing::simulatedEmsaText(s, m.probeCurrentNa);
        // Each keyword is erased from its "#" through the end of its line. If it is not in the
        // text, `find` returns `npos` and `erase` throws, so a test cannot go on with a file that
        // never had the keyword it meant to drop.
        for (const std::string& keyword : drop) {
            const std::size_t at = text.find("#" + keyword);
            text.erase(at, text.find('\n', at) - at + 1);
        }
        const std::string path = (directory / name).string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a command reads it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path directory;
};

TEST_F(QuantifyCommandFiles, RefusesAStandardAtAnotherBeamEnergy) {
    testing::Measurement m;
    const std::string unknown = write("fe3o4.msa", parseMaterial("Fe3O4"), m);
    // Changed only after the unknown has been written at the default 15 kV, so the beam energy is
    // the one setting in which the two files differ.
    m.beamKv = 20;
    const std::string iron = write("fe.msa", xpp::pureElement(26), m);
    const auto run = runCommand({"quantify", "--model", "xpp", "--standard", "FE=" + iron, "--by-difference", "O", unknown});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(unknown + " at 15 kV, " + iron + " at 20 kV"), std::string::npos) << run.err;
}

TEST_F(QuantifyCommandFiles, WithoutProbeCurrentOnlyByTheLiveTime) {
    // Magnetite, Fe measured, O by difference; the files have no PROBECUR.
    testing::Measurement m;
    const std::string unknown = write("fe3o4.msa", parseMaterial("Fe3O4"), m, {"PROBECUR"});
    // The standard is counted for 120 s against the unknown's 60 s at the same simulated current,
    // so its counts are doubled. The live times must take out that factor of 2, or Fe would come
    // out at about half its true 0.724.
    m.liveTimeS = 120;
    const std::string iron = write("fe.msa", xpp::pureElement(26), m, {"PROBECUR"});
    const std::vector<std::string> command = {"quantify", "--model", "xpp", "--standard", "FE=" + iron,
                                              "--by-difference", "O", "--format", "csv", unknown};
    const auto refused = runCommand(command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no #PROBECUR"), std::string::npos) << refused.err;

    std::vector<std::string> byLiveTime = command;
    // Index 3 lies just after "quantify --model xpp", so the new option does not split an option
    // from its value.
    byLiveTime.insert(byLiveTime.begin() + 3, "--dose-from-counts");
    const auto run = runCommand(byLiveTime);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("live time alone"), std::string::npos) << run.err;
    // Cells are read by fixed position: 1 is the symbol, 3 the origin, 11 the mass fraction and 12
    // its sigma. A change in the column order must be followed here.
    const std::vector<std::string> cells = splitAt(splitAt(run.out, '\n').at(1), ',');
    EXPECT_EQ(cells.at(1), "FE");
    EXPECT_NEAR(std::stod(cells.at(11)), massFractionIn(parseMaterial("Fe3O4"), 26), 4 * std::stod(cells.at(12)));
    EXPECT_EQ(splitAt(splitAt(run.out, '\n').at(2), ',').at(3), "by difference");
}

TEST_F(QuantifyCommandFiles, TheTakeOffAngleFromTheCommandLine) {
    testing::Measurement m;
    const std::string unknown = write("fe3o4.msa", parseMaterial("Fe3O4"), m, {"ELEVANGLE"});
    const std::string iron = write("fe.msa", xpp::pureElement(26), m, {"ELEVANGLE"});
    std::vector<std::string> command = {"quantify", "--model", "xpp", "--standard", "FE=" + iron, "--by-difference", "O", unknown};
    const auto refused = runCommand(command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(unknown + ": no #ELEVANGLE"), std::string::npos) << refused.err;
    // 35 degrees is the angle the simulated spectra were made with, so the option restores what
    // the dropped keyword said.
    command.insert(command.begin() + 3, {"--take-off", "35"});
    const auto run = runCommand(command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("take-off 35.00 degrees"), std::string::npos) << run.out;
}

TEST_F(QuantifyCommandFiles, ASpectrumAgainstItselfGivesAKRatioOfOneExactly) {
    // The example steel with a probe current, as its own standard for Fe; with its FWHMMNKA and
    // without (the resolution then estimated from the spectrum, the same for both).
    std::ifstream in(std::string(XQ_EXAMPLES) + "/steel.msa", std::ios::binary);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function, not a string.
    const std::string steel((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string withCurrent = steel;
    // The line has to go before `#SPECTRUM`, since that keyword ends the header and the counts
    // follow it.
    withCurrent.insert(withCurrent.find("#SPECTRUM"), "#PROBECUR   : 1.5\n");
    std::string withoutResolution = withCurrent;
    const std::size_t at = withoutResolution.find("#FWHMMNKA");
    withoutResolution.erase(at, withoutResolution.find('\n', at) - at + 1);
    for (const std::string& text : {withCurrent, withoutResolution}) {
        const std::string path = (directory / "steel.msa").string();
        std::ofstream(path, std::ios::binary) << text;
        const auto run = runCommand({"quantify", "--model", "xpp", "--standard", "FE=" + path, "--format", "csv", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> rows = splitAt(run.out, '\n');
        const std::vector<std::string> header = splitAt(rows.at(0), ',');
        const std::size_t k = static_cast<std::size_t>(std::find(header.begin(), header.end(), "kRatio") - header.begin());
        // Compared as text, not within a tolerance, so a value printed as 0.999999 fails.
        EXPECT_EQ(splitAt(rows.at(1), ',').at(k), "1") << run.out;
    }
}

TEST(QuantifyCommand, RefusesWrongCommandLines) {
    // Each case pairs a command line with a fragment of the message it must give. In C, 0x1p5
    // means 32, which is within the angle's range, so only the way it is written can have it
    // refused.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"quantify", "--standard", "SI=si.msa", "u.msa"}, "needs --model xpp"},
        {{"quantify", "--model", "legacy", "--standard", "SI=si.msa", "u.msa"}, "XPP model only"},
        // Without --standard the analysis is standardless; standards mixed with standardless lines
        // are normalised to 100 % as well.
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa", "--detector-model", "windowless", "--normalise", "90", "u.msa"},
         "normalised to 100 %"},
        {{"quantify", "--model", "xpp", "--normalise", "90", "u.msa"}, "normalised to 100 %"},
        {{"quantify", "--model", "xpp", "--standard", "SI", "u.msa"}, "SYM=FILE"},
        {{"quantify", "--model", "xpp", "--standard", "XX=si.msa", "u.msa"}, "no element"},
        {{"quantify", "--model", "xpp", "--standard", "SI:Q=si.msa", "u.msa"}, "K, L or M"},
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa"}, "no unknown"},
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa", "--normalise", "-3", "u.msa"}, "positive total"},
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa", "--take-off", "95", "u.msa"}, "at most 90"},
        // Numbers are decimal literals, as in the files: no hexadecimal, inf or values beyond a double.
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa", "--take-off", "0x1p5", "u.msa"}, "takes a number"},
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa", "--resolution", "inf", "u.msa"}, "takes a number"},
        {{"quantify", "--model", "xpp", "--standard", "SI=si.msa", "--normalise", "1e400", "u.msa"}, "takes a number"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto run = runCommand(arguments);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    // This command line is well formed and fails only on opening the standard, hence status 1 and
    // not 2.
    const auto missing = runCommand({"quantify", "--model", "xpp", "--standard", "SI=no-such.msa", "u.msa"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not found: no-such.msa"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace xq::standards
