// xquant's spectrum commands, run in-process on synthetic spectra and cubes in a scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/elements.h"
#include "spectrum/emsa_file.h"
#include "spectrum/simulator.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "xquant/map_files.h"
#include "xquant/xquant_test_support.h"

namespace xq {
namespace {

using testing::fileBytes;
using testing::runCommand;
using testing::TempDir;
namespace sp = spectrum;
namespace fs = std::filesystem;

// One line family in a synthetic spectrum. alphaCounts is the expected number of alpha counts
// before the random draw, so a test compares it with a fitted intensity only within a tolerance.
struct Known {
    int atomicNumber;
    LineFamily family;
    double alphaCounts;
};

// Builds the noise-free spectrum of the given families first and then takes one Poisson draw of
// it. drawNumber picks the draw, so tests that pass different numbers work on different noise.
// With the default 2048 channels the last one lies at -20 + 10 * 2047 = 20450 eV; with 1024 it
// lies at 10210 eV.
std::vector<double> simulatedCounts(const std::vector<Known>& known, double beamKv, std::uint64_t drawNumber,
                                    std::size_t channels = 2048) {
    sp::SimulationSettings settings;
    // Offset in eV, gain in eV per channel and resolution at Mn Ka in eV. spectrumText writes the
    // same three numbers into its header and the cube tests pass them as options; change one place
    // alone and the fit looks for the peaks at the wrong energies or widths.
    settings.calibration = {-20, 10, 130};
    settings.beamKv = beamKv;
    settings.channels = channels;
    std::vector<sp::SimulatedFamily> families;
    for (const Known& k : known) families.push_back({sp::lineFamilyOf(k.atomicNumber, k.family), k.alphaCounts});
    return sp::poissonDraw(sp::expectedSpectrum(settings, families), drawNumber);
}

// Wraps the simulated counts in an EMSA file with a full header, so a command needs no further
// options. beamKv serves both the simulation and the header, which keeps the two consistent. With
// geometry false the two angles stay unset, for the test of a missing condition.
std::string spectrumText(const std::vector<Known>& known, double beamKv, std::uint64_t drawNumber, bool geometry = true) {
    sp::EmsaSpectrum s;
    s.title = "steel, synthetic";
    s.counts = simulatedCounts(known, beamKv, drawNumber);
    s.offsetEv = -20;
    s.gainEv = 10;
    s.fwhmMnKaEv = 130;
    s.beamKv = beamKv;
    s.liveTimeS = 60;
    if (geometry) {
        s.takeOffDeg = 40;
        s.tiltDeg = 0;
    }
    // The four detector layers in cm. The spt.dat files in the tests below state the same detector
    // as 8, 0.02, 0.1 and 0.3: the first three in micrometres (8e-4 cm is 8 um), the crystal still
    // in cm.
    s.berylliumWindowCm = 8e-4;
    s.goldCm = 2e-6;
    s.deadLayerCm = 1e-5;
    s.crystalCm = 0.3;
    return sp::emsaText(s);
}

// Si, Cr, Mn, Fe and Ni. Manganese is weak and sits between two strong neighbours, 1500 counts
// against 20000 of Cr and 60000 of Fe, which makes its overlaps matter to the fit.
const std::vector<Known> steel = {{14, LineFamily::K, 3000}, {24, LineFamily::K, 20000}, {25, LineFamily::K, 1500},
                                  {26, LineFamily::K, 60000}, {28, LineFamily::K, 8000}};
// The same five elements in the same order as in steel. Tests append further lines to this string,
// so an appended element is the sixth line, and one expected message below counts on that.
const std::string steelLines = "SI:K,CR:K,MN:K,FE:K,NI:K";

/// The number after `key` in `text`, searched from `from`.
double numberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
    // When `from` is itself npos, because the caller's own search failed, this search finds
    // nothing either and the failure is reported here. The NaN returned then makes later
    // comparisons fail as well instead of passing by chance.
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in " << text;
        return NAN;
    }
    // std::stod stops at the first character that cannot belong to the number, so a following
    // comma or brace does no harm. It throws when no number follows the key.
    return std::stod(text.substr(at + key.size()));
}

// Runs one spectrum through the JSON, CSV and table outputs. JSON and table runs refine the
// calibration, so only the text around those numbers is fixed; the CSV run uses --no-refine and
// can be checked to the digit.
TEST(ExtractCommand, PrintsAlphaCountsSigmasAndCalibrationInEveryForm) {
    TempDir dir;
    dir.write("steel.msa", spectrumText(steel, 20, 1));
    const std::string file = (dir.path() / "steel.msa").string();

    const auto json = runCommand({"extract", "--lines", steelLines, "--format", "json", file});
    ASSERT_EQ(json.status, 0) << json.err;
    // rfind with position 0 can match only at the very start, so comparing the result with 0 is a
    // starts-with test. The same form is used throughout these tests.
    EXPECT_EQ(json.out.rfind("[\n {\"file\": \"" + file + "\", \"liveTimeS\": 60, \"calibration\": {\"offsetEv\": ", 0), 0u)
        << json.out;
    // Each element's object repeats the same keys, so the search for iron's numbers has to start
    // inside iron's object; from the start of the output it would read silicon's.
    const std::size_t iron = json.out.find("{\"symbol\": \"FE\", \"line\": \"K\", \"intensity\": ");
    ASSERT_NE(iron, std::string::npos) << json.out;
    const double intensity = numberAfter(json.out, "\"intensity\": ", iron);
    const double sigma = numberAfter(json.out, "\"sigma\": ", iron);
    // Counting noise alone gives a sigma of about 245 for 60000 counts, so the band is at least
    // some 735 counts wide on either side if the reported sigma covers that noise.
    EXPECT_NEAR(intensity, 60000, 3 * sigma);
    // The family total has to exceed the alpha counts by more than a tenth, here about 66000
    // against 60000. A total that merely repeated the alpha value would fail.
    EXPECT_GT(numberAfter(json.out, "\"familyIntensity\": ", iron), 1.1 * intensity);
    EXPECT_NE(json.err.find("calibration offset"), std::string::npos) << json.err;

    const auto csv = runCommand({"extract", "--lines", steelLines, "--format", "csv", "--no-refine", file});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("file,symbol,line,intensity,sigma,familyIntensity,negative,liveTimeS,offsetEv,gainEv,"
                            "fwhmMnKaEv\n" + file + ",SI,K,", 0), 0u) << csv.out;
    // Without refinement the row ends in the header's own live time and calibration, unchanged.
    // The false before them is the negative flag of a line that is clearly present.
    EXPECT_NE(csv.out.find(",false,60,-20,10,130\n"), std::string::npos) << csv.out;

    const auto table = runCommand({"extract", "--lines", steelLines, file});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out.rfind(file + ": live time 60 s; calibration offset ", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("  Line        Intensity        Sigma       Family\n  SI K "), std::string::npos);
}

TEST(ExtractCommand, AnIntensityStaysWithinItsSigmaWhenANeighbourIsLeftOut) {
    // Mn Kb lies on Fe Ka: asked for without Mn, the fit still finds Mn in the spectrum and fits it
    // (not reported), so Fe K stays where the full request puts it; with --no-find it moves.
    TempDir dir;
    dir.write("steel.msa", spectrumText(steel, 20, 5));
    const std::string file = (dir.path() / "steel.msa").string();
    struct Iron {
        double intensity, sigma;
        std::string notes;
    };
    // Runs extract with the given options and returns iron's values together with the error
    // output, where the notes on found elements appear. The file goes last, after the options.
    const auto iron = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"extract", "--format", "json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(file);
        const auto run = runCommand(arguments);
        // An ASSERT would return without a value, which a lambda that returns Iron cannot do, so
        // this is an EXPECT. If the run failed, numberAfter reports the missing iron entry and
        // yields NaN.
        EXPECT_EQ(run.status, 0) << run.err;
        const std::size_t at = run.out.find("{\"symbol\": \"FE\", \"line\": \"K\", \"intensity\": ");
        return Iron{numberAfter(run.out, "\"intensity\": ", at), numberAfter(run.out, "\"sigma\": ", at), run.err};
    };
    const Iron all = iron({"--lines", steelLines});
    const Iron withoutMn = iron({"--lines", "SI:K,CR:K,FE:K,NI:K"});
    // The sigma of the full request is the yardstick in both comparisons: leaving Mn out of the
    // request may move iron by no more than that.
    EXPECT_NEAR(withoutMn.intensity, all.intensity, all.sigma);
    EXPECT_NE(withoutMn.notes.find("elements found in the spectrum beside those named: Mn"), std::string::npos)
        << withoutMn.notes;
    const Iron notLookedFor = iron({"--lines", "SI:K,CR:K,FE:K,NI:K", "--no-find"});
    // The counter-check: with the search switched off iron must move by more than one sigma. If it
    // did not, this spectrum would have no overlap worth testing and the check above would prove
    // nothing.
    EXPECT_GT(std::fabs(notLookedFor.intensity - all.intensity), all.sigma) << notLookedFor.notes;
}

TEST(ExtractCommand, FlagsANegativeValueAndWarnsOfLinesTheSpectrumCannotShow) {
    TempDir dir;
    dir.write("steel.msa", spectrumText(steel, 20, 3));
    const std::string file = (dir.path() / "steel.msa").string();
    // None of the three added lines is in the simulated steel. Copper can be fitted and should
    // come out near zero, while W K at 58830 eV is beyond both the 20 kV beam and the last channel
    // at 20450 eV. Such lines bring warnings, yet the status stays 0.
    const auto run = runCommand({"extract", "--lines", steelLines + ",CU:K,AU:L,W:K", "--format", "json", file});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t copper = run.out.find("{\"symbol\": \"CU\"");
    // The fit of an absent line may fall on either side of zero, hence the absolute value.
    EXPECT_LT(std::fabs(numberAfter(run.out, "\"intensity\": ", copper)),
              3 * numberAfter(run.out, "\"sigma\": ", copper));
    EXPECT_NE(run.err.find("warning: W K is not excited"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: W K (58830 eV) lies above the last channel"), std::string::npos) << run.err;
}

TEST(ExtractCommand, WritesTheMeasurementFileTheProgramsRead) {
    TempDir dir;
    dir.write("steel.msa", spectrumText(steel, 20, 2));
    // The runs on steel.dat below name no conditions, so they depend on these two files. Their
    // values repeat the spectrum's header, 20 kV, tilt 0, take-off 40 and the detector layers; any
    // difference would make the two routes disagree.
    dir.write("Cond.dat", "20\r\n0\r\n40\r\n0\r\n");
    dir.write("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
    const std::string msa = (dir.path() / "steel.msa").string(), dat = (dir.path() / "steel.dat").string();
    const auto extract = runCommand({"extract", "--lines", steelLines, "--write-measurement", dat, msa});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::string measurement = fileBytes(dat);
    // The title was "steel, synthetic": its comma has become a space, which gives the two spaces
    // here. The header lines end in CR LF.
    EXPECT_EQ(measurement.rfind("Spectrum steel.msa\r\nTitle steel  synthetic\r\nBeam energy 20 kV\r\nLive time 60 s\r\n", 0), 0u)
        << measurement;
    const std::size_t iron = measurement.find("FE K  ");
    ASSERT_NE(iron, std::string::npos) << measurement;
    EXPECT_EQ(measurement.find("\r\n", iron) - iron, 21u);  // "FE K  " and the count in 15 columns

    // The measurement file through the programs' reading, and the spectrum directly, agree.
    const auto fromFile = runCommand({"zafquant", "--format", "csv", "--uncertainty", dat});
    const auto fromSpectrum = runCommand({"zafquant", "--lines", steelLines, "--format", "csv", "--uncertainty", msa});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    ASSERT_EQ(fromSpectrum.status, 0) << fromSpectrum.err;
    std::string expected = fromSpectrum.out;
    // The outputs name their input, so the spectrum's path is swapped for the measurement file's
    // before comparing. The loop ends because the replacement does not contain the path searched
    // for.
    for (std::size_t at; (at = expected.find(msa)) != std::string::npos;) expected.replace(at, msa.size(), dat);
    // Equal up to the uncertainties, which the spectrum's fit sigmas make larger than sqrt(I).
    const auto withoutSigmas = [](const std::string& csv) {
        std::string kept;
        for (std::size_t start = 0; start < csv.size();) {
            const std::size_t end = csv.find('\n', start);
            const std::string row = csv.substr(start, end - start);
            start = end + 1;
            std::vector<std::string> fields;
            // The condition is <= so that a trailing comma still gives a last empty field. For
            // "a,b" the commas are taken at 1 and, through std::min, at the row's end 3; f becomes
            // 2 and then 4, which ends the loop.
            for (std::size_t f = 0; f <= row.size();) {
                const std::size_t comma = std::min(row.find(',', f), row.size());
                fields.push_back(row.substr(f, comma - f));
                f = comma + 1;
            }
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (i != 12 && i != 14) kept += fields[i] + ",";
            kept += "\n";
        }
        return kept;
    };
    EXPECT_EQ(withoutSigmas(fromFile.out), withoutSigmas(expected));
    const double sigmaFromFile = numberAfter(fromFile.out, ",FE,K,");
    (void)sigmaFromFile;
    const auto jsonFile = runCommand({"zafquant", "--format", "json", "--uncertainty", dat});
    const auto jsonSpectrum = runCommand({"zafquant", "--lines", steelLines, "--format", "json", "--uncertainty", msa});
    const std::size_t ironFile = jsonFile.out.find("\"symbol\": \"FE\""), ironSpectrum = jsonSpectrum.out.find("\"symbol\": \"FE\"");
    // The measurement file holds only counts, so its run can assume no more than counting noise.
    // The spectrum's run also knows the fit's sigmas, and iron's weight per cent must therefore be
    // less certain there.
    EXPECT_GT(numberAfter(jsonSpectrum.out, "\"weightPercentSigma\": ", ironSpectrum),
              numberAfter(jsonFile.out, "\"weightPercentSigma\": ", ironFile));

    // The XPP correction of zafquant's first stage, on the spectrum as on its measurement file.
    const auto xppFile = runCommand({"zafquant", "--model", "xpp", "--format", "csv", dat});
    const auto xppSpectrum =
        runCommand({"zafquant", "--model", "xpp", "--lines", steelLines, "--resolution", "130", "--format", "csv", msa});
    ASSERT_EQ(xppFile.status, 0) << xppFile.err;
    ASSERT_EQ(xppSpectrum.status, 0) << xppSpectrum.err;
    std::string xppExpected = xppSpectrum.out;
    for (std::size_t at; (at = xppExpected.find(msa)) != std::string::npos;) xppExpected.replace(at, msa.size(), dat);
    // No --uncertainty was asked for, so no columns need dropping and the outputs have to match in
    // full once the path is swapped.
    EXPECT_EQ(xppFile.out, xppExpected);
}

TEST(QuantifyCommand, ChoosesEachElementsLineFromTheBeamAndTakesConditionsFromTheSpectrum) {
    TempDir dir;
    // Nickel is simulated with its K line although the command will choose L for it: the choice
    // follows from the beam energy, not from the peaks present.
    dir.write("a.msa", spectrumText({{14, LineFamily::K, 5000}, {26, LineFamily::L, 8000}, {28, LineFamily::K, 9000}}, 10, 4));
    const std::string file = (dir.path() / "a.msa").string();
    const auto run = runCommand({"thinfilm", "--elements", "si,fe,ni", "--format", "json", file});
    ASSERT_EQ(run.status, 0) << run.err;
    // The limit is the beam energy divided by 1.5: 10 / 1.5 = 6.67 keV. The K edge of Si at about
    // 1.84 keV lies below it, those of Fe at 7.11 and Ni at 8.33 lie above, so these two fall back
    // to L.
    EXPECT_NE(run.err.find("--elements at 10 kV (edges below 6.67 keV): SI K, FE L, NI L"), std::string::npos) << run.err;
    // No option gives a voltage, so this value can only have come from the spectrum's header.
    EXPECT_NE(run.out.find("\"voltageKv\": 10"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"symbol\": \"FE\", \"line\": \"L\""), std::string::npos) << run.out;
}

TEST(QuantifyCommand, NamesAConditionMissingFromTheSpectrumAndTakesTheFilesThatOverride) {
    TempDir dir;
    // The last argument leaves both angles out of the header while the beam energy stays in. The
    // runs below supply the angles from a file or from options.
    dir.write("a.msa", spectrumText(steel, 20, 5, false));
    dir.write("Cond.dat", "20\r\n0\r\n40\r\n0\r\n");
    dir.write("Cond15.dat", "15\r\n0\r\n40\r\n0\r\n");
    const std::string file = (dir.path() / "a.msa").string();
    const auto missing = runCommand({"semiquant", "--lines", steelLines, file});
    // A condition missing from the data ends with status 1. In these tests status 2 is for a
    // command line that is wrong in itself.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(file + ": no specimen tilt: the spectrum has no #XTILTSTGE; give --tilt"),
              std::string::npos) << missing.err;
    // Cond.dat fills in the angles, and its 20 kV agrees with the spectrum, so there is nothing to
    // choose between.
    const auto given = runCommand({"semiquant", "--lines", steelLines, "--conditions", (dir.path() / "Cond.dat").string(), file});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.out.find(file + ": semiquant, 20 kV"), std::string::npos) << given.out;
    const auto tilt = runCommand({"semiquant", "--lines", steelLines, "--tilt", "0", "--take-off", "40", file});
    EXPECT_EQ(tilt.status, 0) << tilt.err;
    // Cond.dat at another beam energy than the spectrum's #BEAMKV: an error naming both; the
    // option in its place: a warning, and the option's value.
    const auto conflict =
        runCommand({"semiquant", "--lines", steelLines, "--tilt", "0", "--conditions", (dir.path() / "Cond15.dat").string(), file});
    EXPECT_EQ(conflict.status, 1);
    EXPECT_NE(conflict.err.find("the beam energy of " + (dir.path() / "Cond15.dat").string() +
                                " is 15, the spectrum's #BEAMKV 20; give --beam-kv to choose one"),
              std::string::npos) << conflict.err;
    const auto chosen =
        runCommand({"semiquant", "--lines", steelLines, "--tilt", "0", "--take-off", "40", "--beam-kv", "15", file});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.err.find("warning: --beam-kv 15 in place of the beam energy 20 of the spectrum's #BEAMKV"),
              std::string::npos) << chosen.err;
    EXPECT_NE(chosen.out.find(file + ": semiquant, 15 kV"), std::string::npos) << chosen.out;
}

// What a quantification of a spectrum refuses, it refuses in the spectrum's own terms: its
// keywords, its fitted lines by their place in --lines; what the measurement file cannot hold
// (a long name or title, an absent line's small negative fit) does not refuse it.
TEST(QuantifyCommand, SpeaksOfTheSpectrumAndTakesWhatItsMeasurementFileCannotHold) {
    TempDir dir;
    const std::string text = spectrumText(steel, 20, 8);
    // Returns a copy of the text in which the line starting at keyword `from` is replaced up to
    // its newline, which stays. Each file thus differs from the good spectrum in one line only. A
    // keyword that is not found is reported and leaves the text as it was.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        const std::size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? changed : changed.replace(at, changed.find('\n', at) - at, to);
    };
    // With ".msa" the name has 244 characters, still within the 255 bytes a file name may have on
    // common Linux file systems.
    const std::string longName(240, 'n');
    dir.write("angle.msa", edited("#ELEVANGLE", "#ELEVANGLE: 400"));
    dir.write("crystal.msa", edited("#TACTLYR", "#TACTLYR: 0"));
    dir.write("title.msa", edited("#TITLE", "#TITLE: \"" + std::string(300, 't')));
    dir.write(longName + ".msa", text);
    const auto path = [&](const std::string& name) { return (dir.path() / name).string(); };
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"zafquant", "--lines", steelLines, path("angle.msa")}, 1,
         path("angle.msa") + ": the take-off angle (#ELEVANGLE) is 400 degrees: it must lie above 0 and below 90"},
        {{"zafquant", "--lines", steelLines, path("crystal.msa")}, 1,
         path("crystal.msa") + ": the crystal thickness (#TACTLYR) is 0 cm: it must be more than 0"},
        {{"zafquant", "--lines", steelLines + ",AR:K", path(longName + ".msa")}, 1,
         path(longName + ".msa") + " (fitted intensities) element line 6: \"AR\" is not an element symbol the program knows"},
        {{"zafquant", "--lines", steelLines, "--threads", "2", path("title.msa")}, 2,
         "--threads is for xquant map and xquant extract"},
        {{"zafquant", "--lines", steelLines, path("title.msa")}, 0, ""},
        {{"zafquant", "--lines", steelLines, path(longName + ".msa")}, 0, ""},
    };
    for (const auto& c : cases) {
        const auto run = runCommand(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // For the accepted cases the message is empty, and searching for an empty string succeeds
        // at position 0, so only the status counts there.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The measurement file written for it holds each header line as one record the programs read.
    const auto written = runCommand({"extract", "--lines", steelLines, "--write-measurement", path("m.dat"), path("title.msa")});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string measurement = fileBytes(path("m.dat"));
    // Steps from one CR LF to the next; end + 2 skips the pair itself. The title in title.msa
    // begins with a quote and runs to 300 characters, so both checks in the loop have something to
    // catch.
    for (std::size_t start = 0, end; (end = measurement.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LT(end - start, 255u);
        EXPECT_EQ(measurement.substr(start, end - start).find_first_of(",\""), std::string::npos);
    }
    // A line absent from the spectrum whose fit comes out a little below 0 is quantified as 0.
    for (std::uint64_t drawNumber = 1; drawNumber <= 8; ++drawNumber) {
        dir.write("d.msa", spectrumText(steel, 20, drawNumber));
        const auto extract = runCommand({"extract", "--lines", steelLines + ",CU:K", "--format", "csv", path("d.msa")});
        // In the CSV the intensity follows the line name directly, so a minus sign there means a
        // negative fit.
        if (extract.out.find(",CU,K,-") == std::string::npos) continue;
        const auto run = runCommand({"zafquant", "--lines", steelLines + ",CU:K", path("d.msa")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("within 3 sigma of 0: quantified as 0"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("CU       K          0.00"), std::string::npos) << run.out;
        return;
    }
    // Without this the test would pass having quantified nothing, should a change to the simulator
    // or the fit leave copper positive in all eight draws.
    ADD_FAILURE() << "no draw gives Cu K below 0";
}

// A .npy cube of little-endian values of `descr` ("<u2", "<f4").
template <typename T>
std::string npyText(const char* descr, const std::vector<std::size_t>& shape, const std::vector<T>& values) {
    std::string dict = "{'descr': '" + std::string(descr) + "', 'fortran_order': False, 'shape': (";
    // The comma after every length also keeps a shape of one dimension a Python tuple.
    for (const std::size_t length : shape) dict += std::to_string(length) + ", ";
    // The header is then padded so that the data start at a multiple of 64 bytes. For "<u2" and
    // shape 2, 2, 1024 the dictionary has 67 characters; with the 10 bytes before it and the
    // newline that is 78, so 50 spaces bring it to 128.
    dict += "), }";
    while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
    dict += '\n';
    std::string text = "\x93NUMPY\x01";
    // The minor version is a zero byte. It is appended on its own because a string built from a
    // literal stops at the first zero.
    text += '\0';
    // The header length takes two bytes, low byte first. For a padded dictionary of 118 characters
    // they are 0x76 and 0x00.
    text += static_cast<char>(dict.size() & 0xff);
    text += static_cast<char>(dict.size() >> 8);
    text += dict;
    // The values go in as they lie in memory, so they match the "<" in `descr` only on a
    // little-endian machine.
    text.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    return text;
}

TEST(ExtractCommand, DrawsTheFitToTheBeamEnergyWithLabelledMarkersAndTheResidualInSigma) {
    TempDir dir;
    dir.write("a.msa", spectrumText(steel, 20, 6));
    const std::string file = (dir.path() / "a.msa").string();
    // The file extension alone chooses the format; the command line is otherwise the same.
    for (const char* name : {"fit.svg", "fit.png"}) {
        const std::string plot = (dir.path() / name).string();
        const auto run = runCommand({"extract", "--lines", steelLines, "--plot", plot, file});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string svg = fileBytes((dir.path() / "fit.svg").string());
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    // Each label is searched with its surrounding markup, so ">20</text>" matches a whole text
    // element and not digits inside a coordinate.
    for (const char* label : {">Fe Ka</text>", ">Fe Kb</text>", ">Si Ka</text>", ">FE K</text>", ">sigma</text>", ">a.msa</text>",
                              ">fit (lines + continuum)</text>", ">20</text>"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    // The axis ends at the 20 kV beam energy, not at the last channel (20.5 keV).
    EXPECT_EQ(svg.find(">25</text>"), std::string::npos);
    // The closing tag at the very end shows that the file was written out completely.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // The eight bytes are the PNG signature.
    EXPECT_EQ(fileBytes((dir.path() / "fit.png").string()).rfind("\x89PNG\r\n\x1a\n", 0), 0u);

    const std::string part = (dir.path() / "part.svg").string();
    ASSERT_EQ(runCommand({"extract", "--lines", steelLines, "--plot", part, "--plot-range", "5:9", file}).status, 0);
    const std::string zoomed = fileBytes(part);
    EXPECT_NE(zoomed.find(">Fe Ka</text>"), std::string::npos);
    EXPECT_EQ(zoomed.find(">Si Ka</text>"), std::string::npos);  // 1.74 keV lies outside 5 to 9 keV
    // A range whose start lies above its end counts as a wrong command line, hence status 2 and
    // not 1.
    EXPECT_EQ(runCommand({"extract", "--lines", steelLines, "--plot", part, "--plot-range", "9:5", file}).status, 2);
}

// The reproducers of the adversarial review: no command runs through a name, no input or other
// file is written over, a target that is no plain file is refused without blocking, and the fault
// is named as the output's own.
TEST(ExtractCommand, OutputsNeverRunACommandNorReplaceAnInputOrAFileNotTheirs) {
    TempDir dir;
    const fs::path d = dir.path();
    const std::string spectrum = spectrumText(steel, 20, 8);
    dir.write("steel.msa", spectrum);
    dir.write("s2.msa", spectrum);
    // This name, and two of the plot names below, would run touch and leave a file behind if a
    // shell or a plotting script ever interpreted them.
    dir.write("a`touch PWNED2`.msa", spectrum);
    dir.write("Cond.dat", testing::condition20kV);
    // The links carry allowed extensions but lead to the spectrum being read. Only a check of the
    // file behind the name can tell that writing there would destroy the input.
    fs::create_symlink(d / "steel.msa", d / "link.svg");
    fs::create_symlink(d / "steel.msa", d / "link.dat");
    // Opening a FIFO for writing waits until a reader opens it. A command that tried would hang
    // here, so the kind of file must be checked before it is opened.
    ASSERT_EQ(::mkfifo((d / "fifo.svg").c_str(), 0600), 0);
    fs::create_directory(d / "folder.svg");
    const std::string steelFile = (d / "steel.msa").string();
    const struct {
        std::vector<std::string> options;
        std::string spectrum;
        int status;
        std::string message;  ///< in the error output; empty: none
    } cases[] = {
        {{"--plot", (d / "p.png\n!touch PWNED\n#.png").string()}, "steel.msa", 0, ""},
        {{"--plot", (d / "fit.png").string()}, "a`touch PWNED2`.msa", 0, ""},
        {{"--plot", (d / "$(touch PWNED3).svg").string()}, "steel.msa", 0, ""},
        {{"--write-measurement", steelFile}, "steel.msa", 1, "a measurement file is NAME.dat"},
        {{"--write-measurement", (d / "link.dat").string()}, "steel.msa", 1, "it is the input " + steelFile},
        {{"--write-measurement", (d / "cond.DAT").string()}, "steel.msa", 1, "Cond.dat is a file the programs read"},
        {{"--plot", (d / "s2.msa").string()}, "s2.msa", 1, "a plot is a .svg or a .png file"},
        {{"--plot", (d / "Cond.dat").string()}, "steel.msa", 1, "a plot is a .svg or a .png file"},
        {{"--plot", (d / "link.svg").string()}, "steel.msa", 1, "it is the input " + steelFile},
        {{"--plot", (d / "fifo.svg").string()}, "steel.msa", 1, "it is a FIFO"},
        {{"--plot", (d / "folder.svg").string()}, "steel.msa", 1, "it is a directory"},
        {{"--plot", (d / "no" / "such.svg").string()}, "steel.msa", 1, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"extract", "--lines", "FE:K"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back((d / c.spectrum).string());
        const auto run = runCommand(arguments);
        EXPECT_EQ(run.status, c.status) << c.options.back() << ": " << run.err;
        if (!c.message.empty()) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        // These spectra are good and only the output is at fault, so the message may not blame the
        // fit.
        EXPECT_EQ(run.err.find("could not be fitted"), std::string::npos) << run.err;
    }
    for (const char* planted : {"PWNED", "PWNED2", "PWNED3"}) {
        EXPECT_FALSE(fs::exists(d / planted)) << planted;
        // A command started by this process would create its file in the working directory, not in
        // the scratch one, so both places are searched.
        EXPECT_FALSE(fs::exists(planted)) << planted;
    }
    // The line breaks are ordinary characters of the name: the plot has to exist under exactly the
    // name given.
    EXPECT_EQ(fileBytes((d / "p.png\n!touch PWNED\n#.png").string()).rfind("\x89PNG", 0), 0u);
    EXPECT_EQ(fileBytes(steelFile), spectrum);
    EXPECT_EQ(fileBytes((d / "s2.msa").string()), spectrum);
    EXPECT_EQ(fileBytes((d / "Cond.dat").string()), testing::condition20kV);
    // A refused target also has to keep its kind. A plot moved over the link or the FIFO would
    // leave a regular file in its place.
    EXPECT_TRUE(fs::is_symlink(d / "link.svg") && fs::is_fifo(d / "fifo.svg"));
    // No half-written .partial file may remain, neither after a success nor after a refusal.
    for (const auto& entry : fs::directory_iterator(d))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST(ExtractCommand, AFullDiskLeavesTheOldPlotAndMeasurementFileAsTheyWere) {
    TempDir dir;
    dir.write("steel.msa", spectrumText(steel, 20, 8));
    const testing::SmallDisk disk(dir.path() / "full", "size=16k");
    // Skipping ends the test here. On an unmounted directory there would be room to write, and the
    // expected failures could not occur.
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
    // Four pages of the disk's four taken: no room for a new file's first page.
    dir.write("full/fit.svg", "an old plot");
    dir.write("full/steel.dat", "old lines");
    // With pages of 4 KiB the two old files take one page each and the filler two, which makes the
    // full 16 KiB.
    dir.write("full/filler", std::string(8 * 1024, 'x'));
    for (const char* option : {"--plot", "--write-measurement"}) {
        // The third character tells the options apart: 'p' in --plot, 'w' in --write-measurement.
        const std::string target = (dir.path() / "full" / (option[2] == 'p' ? "fit.svg" : "steel.dat")).string();
        const auto run = runCommand({"extract", "--lines", steelLines, option, target, (dir.path() / "steel.msa").string()});
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_NE(run.err.find("Cannot write " + target + ": No space left on device"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("could not be fitted"), std::string::npos) << run.err;
    }
    // The old text can survive only if the new content never goes straight into the target, since
    // opening it for writing would already have emptied it.
    EXPECT_EQ(dir.read("full/fit.svg"), "an old plot");
    EXPECT_EQ(dir.read("full/steel.dat"), "old lines");
    for (const auto& entry : fs::directory_iterator(dir.path() / "full"))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST(ExtractCommand, AMeasurementFileOfAnyNameOrTitleReadsBackAsFiveHeaderLines) {
    TempDir dir;
    // Reads a good spectrum back into a structure so that only its title needs changing, then
    // writes it out again under the long name.
    sp::EmsaSpectrum s = sp::readEmsa(spectrumText(steel, 20, 9), "s.msa");
    s.title = "quoted \"title\", commas";
    const std::string name = std::string(240, 'x') + ".msa";
    dir.write(name, sp::emsaText(s));
    dir.write("Cond.dat", testing::condition20kV);
    dir.write("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
    const std::string dat = (dir.path() / "long.dat").string();
    const auto extract = runCommand({"extract", "--lines", steelLines, "--write-measurement", dat,
                                     (dir.path() / name).string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const auto quantified = runCommand({"zafquant", "--format", "csv", dat});
    EXPECT_EQ(quantified.status, 0) << quantified.err;
    // Iron's row appears only if the element lines were found where they belong. A header line
    // split in two by the title or the name would shift them.
    EXPECT_NE(quantified.out.find(",FE,K,"), std::string::npos) << quantified.out;
}

// Four pixels with separate draws, 70 to 73, are stored as a 2 by 2 cube. The plot has to show
// their sum under the cube's name.
TEST(ExtractCommand, PlotsACubesSumSpectrum) {
    TempDir dir;
    constexpr std::size_t pixels = 4, channels = 1024;
    std::vector<std::uint16_t> values;
    for (std::size_t p = 0; p < pixels; ++p)
        for (const double c : simulatedCounts({{26, LineFamily::K, 20000}, {28, LineFamily::K, 5000}}, 15, 70 + p, channels))
            values.push_back(static_cast<std::uint16_t>(c));
    dir.write("cube.npy", npyText("<u2", {2, 2, channels}, values));
    const std::string plot = (dir.path() / "sum.svg").string();
    // A .npy file holds nothing but numbers, so the calibration and the beam energy all come from
    // options. The last argument is the output map.
    const auto run = runCommand({"extract", "--lines", "FE:K,NI:K", "--offset", "-20", "--gain", "10", "--resolution",
                                 "130", "--beam-kv", "15", "--plot", plot, (dir.path() / "cube.npy").string(),
                                 (dir.path() / "counts.npy").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = fileBytes(plot);
    EXPECT_NE(svg.find(">cube.npy (sum spectrum)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Ni Ka</text>"), std::string::npos);
}

TEST(SpectrumCommands, RefuseWrongCommandLines) {
    TempDir dir;
    dir.write("a.msa", spectrumText(steel, 20, 7));
    const std::string file = (dir.path() / "a.msa").string();
    const std::string nines(300, '9');
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // All of these end with status 2. The files c.npy and d.npy are never created, so the missing
    // calibration has to be noticed before either is opened.
    const Case cases[] = {
        {{"extract", file}, "name the lines to fit"},
        {{"extract", "--lines", "FE:K", "--elements", "FE", file}, "--lines and --elements cannot be combined"},
        {{"extract", "--lines", "FE-K", file}, "--lines takes SYMBOL:LINE items"},
        {{"extract", "--lines", "XX:K", file}, "\"XX\" is not an element symbol"},
        {{"extract", "--lines", "FE:M", file}, "--lines: No M alpha lines of Fe are known"},
        {{"extract", "--lines", "FE:K", "--resolution", "-3", file}, "--resolution takes a number above 0"},
        {{"extract", "--lines", "FE:K", "--bogus", file}, "unknown option --bogus for xquant extract"},
        {{"extract", "--lines", "FE:K", "c.npy", "d.npy"}, "a spectrum image needs its calibration"},
        {{"zafquant", "--lines", "FE:K", "--spectra", file}, "--spectra is for xquant map"},
        // Long tokens are cut in the message; numbers beyond the stored form are none.
        {{"extract", "--lines", "FE:K", "--resolution", nines, file},
         "--resolution takes a number above 0, not \"999999999999999999999999999999999999999999999999999999999999... (300 characters)\""},
        {{"extract", "--lines", "FE:K", "--offset", "1e39", file}, "--offset takes a number, not \"1e39\""},
        {{"extract", "--" + std::string(70000, 'x'), file}, "... (70002 characters) for xquant extract"},
    };
    for (const Case& c : cases) {
        const auto run = runCommand(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        // Only the first 400 characters are printed on failure, since a case with a token of 70000
        // characters could otherwise flood the log.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 400);
    }
}

// Every element of the element table is a symbol the spectrum commands read; what a family of
// it lacks is the line data's to say.
TEST(SpectrumCommands, ReadEverySymbolOfTheElementTable) {
    TempDir dir;
    dir.write("a.msa", spectrumText(steel, 20, 7));
    const std::string file = (dir.path() / "a.msa").string();
    for (int z = 1; z <= lastTabulatedElement; ++z) {
        const std::string symbol(chemicalSymbolOf(z));
        // The status is not checked: an element such as hydrogen, which has no K lines to fit, may
        // be refused on other grounds, and only the complaint about the symbol would be wrong
        // here.
        const auto run = runCommand({"extract", "--lines", symbol + ":K", file});
        EXPECT_EQ(run.err.find("is not an element symbol"), std::string::npos) << run.err;
    }
}

TEST(SpectrumImages, ExtractAndQuantifyEveryPixel) {
    TempDir dir;
    constexpr std::size_t rows = 3, columns = 4, channels = 1024;
    std::vector<std::uint16_t> whole;
    std::vector<float> floats;
    std::vector<double> ironCounts;
    for (std::size_t p = 0; p < rows * columns; ++p) {
        // Iron rises from 20000 in pixel 0 to 53000 in pixel 11. Since each pixel has its own
        // value, results stored in the wrong order would show.
        const double iron = 20000 + 3000 * double(p);
        ironCounts.push_back(iron);
        const std::vector<double> counts =
            simulatedCounts({{24, LineFamily::K, 8000}, {26, LineFamily::K, iron}, {28, LineFamily::K, 4000}}, 20, 50 + p, channels);
        for (const double c : counts) {
            whole.push_back(static_cast<std::uint16_t>(c));
            floats.push_back(static_cast<float>(c));
        }
    }
    // Pixel 5 is row 1, column 1, and its channel 300 is element 5 * 1024 + 300 = 5420 of the
    // array. Only the float cube can hold a NaN; the integer cube stays whole.
    floats[5 * channels + 300] = NAN;  // pixel 5 cannot be fitted
    dir.write("cube.npy", npyText("<u2", {rows, columns, channels}, whole));
    dir.write("cubef.npy", npyText("<f4", {rows, columns, channels}, floats));
    dir.write("Cond.dat", "20\r\n0\r\n40\r\n0\r\n");
    dir.write("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
    const std::string cube = (dir.path() / "cube.npy").string(), out = (dir.path() / "counts.npy").string();
    const std::vector<std::string> calibration = {"--offset", "-20", "--gain", "10", "--resolution", "130", "--beam-kv", "20"};
    std::vector<std::string> extract = {"extract", "--lines", "CR:K,FE:K,NI:K"};
    extract.insert(extract.end(), calibration.begin(), calibration.end());
    // The common arguments are copied for each run, as the two file names must come last.
    auto arguments = extract;
    arguments.insert(arguments.end(), {cube, out});
    const auto run = runCommand(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("12 spectra fitted, 0 the fit could not take"), std::string::npos) << run.err;
    const MapArray counts = readNpyMap(out, 3);
    ASSERT_EQ(counts.shape, (std::vector<std::size_t>{rows, columns, 3}));
    for (std::size_t p = 0; p < rows * columns; ++p) {
        // The last axis follows the order of --lines, so index 1 is iron. The tolerance is four
        // times the counting noise plus one per cent: 766 counts for pixel 0 and 1451 for pixel
        // 11, less than the 3000 between neighbouring pixels.
        EXPECT_NEAR(counts.values[p * 3 + 1], ironCounts[p], 4 * std::sqrt(ironCounts[p]) + 0.01 * ironCounts[p]) << p;
        EXPECT_NEAR(counts.values[p * 3], 8000, 600) << p;
    }

    arguments = extract;
    arguments.insert(arguments.end(), {(dir.path() / "cubef.npy").string(), (dir.path() / "countsf.npy").string()});
    const auto floatRun = runCommand(arguments);
    ASSERT_EQ(floatRun.status, 0) << floatRun.err;
    // The 12 counts every pixel, the failed one included. One bad pixel does not fail the run, and
    // its place in the map is marked with NaN.
    EXPECT_NE(floatRun.err.find("12 spectra fitted, 1 the fit could not take"), std::string::npos) << floatRun.err;
    EXPECT_TRUE(std::isnan(readNpyMap((dir.path() / "countsf.npy").string(), 3).values[5 * 3]));

    // Straight to weight fractions: the same as quantifying the extracted map of intensities.
    std::vector<std::string> map = {"map", "thinfilm", "--spectra", "--lines", "CR:K,FE:K,NI:K", "--no-refine"};
    map.insert(map.end(), calibration.begin(), calibration.end());
    map.insert(map.end(), {cube, (dir.path() / "fractions.npy").string()});
    const auto direct = runCommand(map);
    ASSERT_EQ(direct.status, 0) << direct.err;
    auto noRefine = extract;
    noRefine.insert(noRefine.end(), {"--no-refine", cube, (dir.path() / "unrefined.npy").string()});
    ASSERT_EQ(runCommand(noRefine).status, 0);
    const auto viaFile = runCommand({"map", "thinfilm", "--lines", "CR:K,FE:K,NI:K", (dir.path() / "unrefined.npy").string(),
                                     (dir.path() / "fractions2.npy").string()});
    ASSERT_EQ(viaFile.status, 0) << viaFile.err;
    // Equal bytes mean equal shape, type and values, so fitting and quantifying in one step may
    // not differ from doing it through a file, even in the last digit.
    EXPECT_EQ(fileBytes((dir.path() / "fractions.npy").string()), fileBytes((dir.path() / "fractions2.npy").string()));
    const MapArray fractions = readNpyMap((dir.path() / "fractions.npy").string(), 3);
    // The three weight fractions of the first pixel are normalised: they add up to 1 within
    // rounding.
    EXPECT_NEAR(fractions.values[0] + fractions.values[1] + fractions.values[2], 1, 1e-5);
}

}  // namespace
}  // namespace xq
