// Composition maps of spectrum images against standards: phases of known composition come back,
// a pixel equal to the map's mean spectrum gets the single analysis's values to the bit, binned
// pixels are the sums of their pixels, and pixels without a value are NaN and counted by cause.
#include "xquant/spectrum_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "core/npy_header.h"
#include "cli/command_line.h"
#include "spectrum/emsa_file.h"
#include "spectrum/simulator.h"
#include "standards/material_text.h"
#include "standards/simulated_standards.h"
#include "support/spectrum_cube.h"
#include "support/temp_dir.h"
#include "xquant/map_files.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

using standards::testing::Measurement;

}  // namespace

namespace testing {
// Opened as binary, so that line ends reach the reader unchanged on any platform. A file that
// cannot be opened gives an empty string, not an error.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace testing

namespace {

using standards::testing::simulatedSpectrum;
using testing::Cube;
using testing::cubeOf;
using testing::npyOf;

// Two phases of a steel: an austenitic one and a ferritic one without nickel.
const xpp::Material austenite = {{24, 0.18}, {26, 0.72}, {28, 0.10}};
// Both phases' mass fractions add up to 1, which is why the totals of the map are expected near 1.
// Nickel is absent here, so the value wanted for it is 0.
const xpp::Material ferrite = {{24, 0.12}, {26, 0.88}};

standards::AnalysisRecipe pureStandards(const Measurement& m) {
    standards::AnalysisRecipe recipe;
    // The standards are added in the order 24, 26, 28, and the tests rely on the quantifier
    // reporting its elements in that order when they index the maps.
    for (const int z : {24, 26, 28}) {
        standards::StandardUse use;
        use.atomicNumber = z;
        use.material = xpp::pureElement(z);
        Measurement standard = m;
        // The standards get 100 s whatever the pixel's live time; the pixels in these tests have
        // 20 or 30 s.
        standard.liveTimeS = 100;
        // A set draw number is replaced by one for each element, 526 for iron for example, so that
        // the three standards do not share a draw. An unset one stays unset.
        if (standard.drawNumber) standard.drawNumber = 500 + z;
        use.spectrum = simulatedSpectrum(xpp::symbolOf(z) + ".msa", use.material, standard);
        recipe.standards.push_back(std::move(use));
    }
    return recipe;
}

/// A pixel measured as `m` but for its dose: `liveTimeS` of it.
standards::MeasuredSpectrum pixelOf(const xpp::Material& material, Measurement m, double liveTimeS,
                                    std::optional<std::uint64_t> draw) {
    // The measurement is a copy, so the caller's dose and draw number stay as they are. Passing
    // nullopt clears a draw number that the measurement may carry.
    m.liveTimeS = liveTimeS;
    m.drawNumber = draw;
    return simulatedSpectrum("pixel", material, m);
}

// The pixel here stands for how a pixel was measured. Its own counts do not reach the maps: a test
// below uses this ferrite pixel with a cube of austenite and gets the austenite's values.
SpectrumMapSettings settingsOf(const Measurement& m, double pixelLiveTimeS) {
    SpectrumMapSettings settings;
    settings.recipe = pureStandards(m);
    settings.pixel = pixelOf(ferrite, m, pixelLiveTimeS, std::nullopt);
    settings.pixel.label = "cube.npy";
    return settings;
}

// Fractions and sigmas hold one value per pixel and element, with element i of pixel p at p * e +
// i for e elements. Totals and chis hold one value per pixel.
struct Maps {
    std::vector<float> fractions, sigmas, totals, chis;
    SpectrumMapSummary summary;
};

// Runs the quantifier over an image held in memory and returns the maps with their summary. The
// default of three threads means that callers who do not choose still exercise the threaded path.
Maps mapOf(const SpectrumMapQuantifier& q, const SpectrumImage& image, unsigned threads = 3) {
    Maps maps;
    // The count is that of the map's pixels after binning: a 4 x 4 image binned by 2 has 4. The
    // vectors must have their full size before the call, which receives bare pointers and cannot
    // enlarge them.
    const std::size_t pixels = q.mapPixels(), e = q.reported().size();
    maps.fractions.resize(pixels * e);
    maps.sigmas.resize(pixels * e);
    maps.totals.resize(pixels);
    maps.chis.resize(pixels);
    maps.summary = quantifySpectrumImage(
        q, image, {maps.fractions.data(), maps.sigmas.data(), maps.totals.data(), maps.chis.data()}, threads);
    return maps;
}

TEST(SpectrumMap, TwoPhasesComeBackWithTheirCompositionsAndNoPixelOfEitherIsLost) {
    // Noisy pixels of 20 s: the phase without nickel gets small negative nickel fits, which must
    // not take its pixels' values.
    Measurement m;
    std::vector<std::vector<double>> pixels;
    const std::size_t rows = 4, columns = 6;
    // Columns 0 to 2 of each row are austenite and columns 3 to 5 ferrite. The draw numbers run
    // from 1000 to 1023, so no two pixels share one.
    for (std::size_t p = 0; p < rows * columns; ++p)
        pixels.push_back(pixelOf(p % columns < 3 ? austenite : ferrite, m, 20, 1000 + p).counts);
    const Cube cube = cubeOf(pixels, rows, columns);
    const SpectrumMapQuantifier q(settingsOf(m, 20), cube.image(), 2);
    // Later index arithmetic takes three elements in this order, so a difference stops the test.
    ASSERT_EQ(q.reported(), (std::vector<int>{24, 26, 28}));
    const Maps maps = mapOf(q, cube.image());
    EXPECT_EQ(maps.summary.withValue, rows * columns);
    for (std::size_t p = 0; p < rows * columns; ++p) {
        const xpp::Material& phase = p % columns < 3 ? austenite : ferrite;
        for (std::size_t i = 0; i < 3; ++i) {
            const int z = q.reported()[i];
            double want = 0;
            // An element the phase does not hold keeps the 0 set above, so nickel in ferrite is
            // checked against 0.
            for (const xpp::Constituent& c : phase)
                if (c.atomicNumber == z) want = c.massFraction;
            const double got = maps.fractions[p * 3 + i], sigma = maps.sigmas[p * 3 + i];
            // Checked before the comparison because a NaN, the mark of a pixel without a value,
            // has no meaningful distance, and because the margin below is built from sigma.
            ASSERT_TRUE(std::isfinite(got) && sigma > 0) << "pixel " << p << " " << xpp::symbolOf(z);
            // With 72 noisy values to check, the margin is four of the pixel's own sigmas plus a
            // fixed 0.003. For nickel at 0.10 with a sigma of 0.01 the accepted range is 0.057 to
            // 0.143.
            EXPECT_NEAR(got, want, 4 * sigma + 0.003) << "pixel " << p << " " << xpp::symbolOf(z);
        }
        EXPECT_NEAR(maps.totals[p], 1, 0.05) << "pixel " << p;
        EXPECT_GT(maps.chis[p], 0) << "pixel " << p;
    }
}

TEST(SpectrumMap, APixelLikeTheMeanIsTheSingleAnalysisToTheBitAndBinnedPixelsAreTheirSums) {
    // Every pixel the same spectrum: the mean that weights the map's fit is that spectrum, so the
    // map's values are those of the spectrum analysed alone; binned 2 x 2, those of four times it
    // with four times the dose.
    Measurement m;
    const standards::MeasuredSpectrum pixel = pixelOf(austenite, m, 30, 77);
    // Sixteen equal pixels: their mean, and the sum of any four divided by four, is again the same
    // spectrum.
    const Cube cube = cubeOf(std::vector<std::vector<double>>(16, pixel.counts), 4, 4);
    for (const std::size_t bin : {1u, 2u}) {
        SCOPED_TRACE("bin " + std::to_string(bin));
        SpectrumMapSettings settings = settingsOf(m, 30);
        settings.bin = bin;
        const SpectrumMapQuantifier q(settings, cube.image(), 2);
        const Maps maps = mapOf(q, cube.image());
        standards::MeasuredSpectrum alone = pixel;
        // The label is made the same as that of the map's pixel, so the two analyses differ in no
        // input.
        alone.label = "cube.npy";
        // Counts, dose and live time grow together: for bin 2 a pixel of 30 s becomes one of 120 s
        // with four times the counts. Scaling the counts alone would read as four times the
        // intensity for the same dose.
        for (double& count : alone.counts) count *= double(bin * bin);
        alone.dose *= double(bin * bin);
        alone.liveTimeS *= double(bin * bin);
        // The same spectrum serves to set up the analysis and as its unknown, which mirrors the
        // map, where each pixel equals the mean.
        const standards::StandardsAnalysis analysis(settings.recipe, alone);
        const standards::UnknownResult single = analysis.analyse(alone);
        // 16 pixels for bin 1 and 16 / 4 = 4 for bin 2.
        ASSERT_EQ(maps.summary.withValue, 16 / (bin * bin));
        for (std::size_t p = 0; p < 16 / (bin * bin); ++p) {
            for (std::size_t i = 0; i < 3; ++i) {
                // The single analysis holds doubles and the map floats, so the double is rounded
                // to float first; after that the two must be equal without any tolerance.
                EXPECT_EQ(maps.fractions[p * 3 + i], float(single.composition.elements[i].massFraction));
                EXPECT_EQ(maps.sigmas[p * 3 + i], float(single.composition.elements[i].massFractionSigma));
            }
            EXPECT_EQ(maps.totals[p], float(single.composition.analyticalTotal));
            EXPECT_EQ(maps.chis[p], float(single.reducedChiSquare));
        }
    }
}

TEST(SpectrumMap, TheMeanSpectrumIsTheSameOnAnyNumberOfThreads) {
    // Counts that are not whole numbers (a cube scaled after its measurement) in many blocks: the
    // mean that weights the fit, and so every pixel's values, must not depend on which thread
    // summed which block.
    Measurement m;
    const standards::MeasuredSpectrum pixel = pixelOf(austenite, m, 20, 3);
    std::vector<std::vector<double>> pixels;
    for (std::size_t p = 0; p < 12 * 40; ++p) {
        std::vector<double> counts = pixel.counts;
        // The factor runs from 0.37 to 0.382 and changes with pixel and channel: pixel 1, channel
        // 0 gives 7 and so 0.377. The products are not whole numbers, so their sums round, and the
        // result depends on the order of adding.
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] *= 0.37 + 0.001 * double((p * 7 + i) % 13);
        pixels.push_back(std::move(counts));
    }
    // float64 counts: their sums are not exact in double, as float32 counts' are in a small image.
    std::vector<double> counts;
    // Lays the pixels one after the other, so pixel p starts at p times the number of channels.
    // The vector stays alive until both quantifiers are done with the image built on its bytes.
    for (const std::vector<double>& p : pixels) counts.insert(counts.end(), p.begin(), p.end());
    const SpectrumImageInMemory image({reinterpret_cast<const unsigned char*>(counts.data()), spectrum::CountType::float64,
                                       pixels.size(), pixel.counts.size()},
                                      {12, 40});
    // The same image and equal settings, prepared by one thread and by five; the thread count is
    // the one thing that differs.
    const SpectrumMapQuantifier one(settingsOf(m, 20), image, 1), several(settingsOf(m, 20), image, 5);
    // Exact equality of the doubles is wanted. A tolerance would hide a sum that depends on how
    // blocks were shared out among the threads.
    EXPECT_EQ(one.meanSpectrum().counts, several.meanSpectrum().counts);
}

TEST(SpectrumMap, PixelsWithoutValueAreNaNCountedByCauseAndAMapWithoutAnyIsRefused) {
    Measurement m;
    const standards::MeasuredSpectrum pixel = pixelOf(ferrite, m, 20, 5);
    std::vector<std::vector<double>> pixels(6, pixel.counts);
    pixels[1].assign(pixel.counts.size(), 0.0);  // an empty pixel
    pixels[4][100] = std::nan("");               // a count not finite
    pixels[5][7] = -1;                           // a negative count
    const Cube cube = cubeOf(pixels, 2, 3);
    const SpectrumMapQuantifier q(settingsOf(m, 20), cube.image(), 1);
    const Maps maps = mapOf(q, cube.image());
    // Pixels 0, 2 and 3 keep their values. The NaN in pixel 4 and the -1 in pixel 5 count under
    // the same cause, the empty pixel 1 under another.
    EXPECT_EQ(maps.summary.withValue, 3u);
    EXPECT_EQ(maps.summary.tooFewCounts, 1u);
    EXPECT_EQ(maps.summary.badCounts, 2u);
    // The lowest index among the refused pixels, here the empty one, whatever the cause of the
    // later ones.
    EXPECT_EQ(maps.summary.firstRefusedPixel, 1u);
    for (const std::size_t p : {1u, 4u, 5u}) {
        EXPECT_TRUE(std::isnan(maps.fractions[p * 3])) << p;
        EXPECT_TRUE(std::isnan(maps.totals[p])) << p;
    }

    // The same cube from a file, in blocks, gives the same maps; a cube of empty pixels alone is an
    // error naming the first pixel's reason, and no file of the map appears.
    testing::TempDir dir;
    dir.write("cube.npy", npyOf(cube));
    // The image now comes from disk and is run with two threads, while the maps it is compared
    // with came from memory with three.
    const SpectrumCubeFile file(dir.path() / "cube.npy");
    const SpectrumMapSummary summary = quantifySpectrumMapFiles(q, file, dir.path() / "map.npy", {dir.path() / "cube.npy"}, 2);
    EXPECT_EQ(summary.withValue, 3u);
    const MapArray stack = readNpyMap(dir.path() / "map.npy", 3);
    // Two rows, three columns and three elements, with the elements running fastest, as in the
    // maps held in memory.
    EXPECT_EQ(stack.shape, (std::vector<std::size_t>{2, 3, 3}));
    // NaN is not equal to itself, so pixels without a value need the second half of the condition.
    for (std::size_t i = 0; i < stack.values.size(); ++i)
        EXPECT_TRUE(stack.values[i] == maps.fractions[i] || (std::isnan(stack.values[i]) && std::isnan(maps.fractions[i])));
    // The names of the single maps are formed from the name of the stack, map.npy: a symbol, a
    // symbol with -sigma, or total and chi2.
    for (const char* name : {"map-CR.npy", "map-FE-sigma.npy", "map-NI.npy", "map-total.npy", "map-chi2.npy"})
        EXPECT_TRUE(dir.exists(name)) << name;

    // This image is 2 x 2, while q was prepared for two rows of three pixels.
    const Cube empty = cubeOf(std::vector<std::vector<double>>(4, std::vector<double>(pixel.counts.size(), 0.0)), 2, 2);
    dir.write("empty.npy", npyOf(empty));
    const SpectrumCubeFile emptyFile(dir.path() / "empty.npy");
    try {
        // Reaching the next line means that nothing was thrown. Without the explicit failure
        // there, such a run would pass unnoticed.
        quantifySpectrumMapFiles(q, emptyFile, dir.path() / "none.npy", {}, 1);
        ADD_FAILURE() << "a map without any value was written";
    } catch (const AnalysisError& error) {
        // The quantifier was prepared for another image: refused before any pixel.
        EXPECT_NE(std::string(error.what()).find("not the one the map was prepared for"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(dir.exists("none.npy"));
}

TEST(SpectrumMap, APixelsCountsAreScreenedOneByOneAndAddedUpInChannelOrder) {
    Measurement m;
    const standards::MeasuredSpectrum pixel = pixelOf(ferrite, m, 20, 5);
    const Cube cube = cubeOf(std::vector<std::vector<double>>(4, pixel.counts), 2, 2);
    SpectrumMapSettings settings = settingsOf(m, 20);
    // The smallest double above 1, that is 1 + 2^-52, so a pixel whose sum comes to exactly 1
    // falls short by the least possible amount.
    settings.minimumCounts = std::nextafter(1.0, 2.0);
    const SpectrumMapQuantifier q(settings, cube.image(), 1);
    // One count, then tiny ones that vanish when added to it one after the other but not when
    // added up among themselves first: channel order says fewer than the least.
    std::vector<double> tiny(pixel.counts.size(), 0.0);
    tiny[0] = 1;
    // Adding 2^-53 to 1 is a tie that rounds back to 1, so fifteen such steps in channel order
    // leave the sum at 1, below the minimum. Added up first, the fifteen make 7.5 times 2^-52,
    // which would lift the sum above it.
    for (std::size_t i = 1; i < 16; ++i) tiny[i] = std::ldexp(1.0, -53);
    std::vector<double> negativeZero = pixel.counts, infinite = pixel.counts, negative = pixel.counts;
    // The sign bit is set but the value is not below 0, so a test of the sign bit alone would
    // wrongly refuse this pixel.
    negativeZero[300] = -0.0;
    infinite[301] = HUGE_VAL;
    // Far too small to change the sum of the pixel, so it is caught only if channels are looked at
    // one by one, down to the last.
    negative.back() = -1e-300;
    const struct {
        const char* name;
        // A reference and not a copy, so the vectors declared above must outlive this table.
        const std::vector<double>& counts;
        SpectrumPixelOutcome outcome;
    } cases[] = {
        {"usable", pixel.counts, SpectrumPixelOutcome::value},
        {"-0 is a count of 0", negativeZero, SpectrumPixelOutcome::value},
        {"infinite", infinite, SpectrumPixelOutcome::badCounts},
        {"negative in the last channel", negative, SpectrumPixelOutcome::badCounts},
        {"sum in channel order", tiny, SpectrumPixelOutcome::tooFewCounts},
    };
    for (const auto& c : cases) {
        // Room for the three reported elements, plus one total and one chi-square for the single
        // pixel.
        float fractions[3], sigmas[3], total, chi;
        std::string reason;
        EXPECT_EQ(q.quantifyPixel(c.counts.data(), {fractions, sigmas, &total, &chi}, &reason), c.outcome)
            << c.name << ": " << reason;
    }
}

TEST(SpectrumMap, AMapWhoseEveryPixelIsRefusedIsAnErrorWithTheFirstPixelsReason) {
    Measurement m;
    const standards::MeasuredSpectrum pixel = pixelOf(ferrite, m, 20, 9);
    std::vector<std::vector<double>> pixels(4, pixel.counts);
    const Cube cube = cubeOf(pixels, 2, 2);
    SpectrumMapSettings settings = settingsOf(m, 20);
    settings.minimumCounts = 1e12;  // no pixel holds that many
    // Preparing the quantifier succeeds even with this minimum; the refusal comes when the map is
    // run.
    const SpectrumMapQuantifier q(settings, cube.image(), 1);
    testing::TempDir dir;
    dir.write("cube.npy", npyOf(cube));
    const SpectrumCubeFile file(dir.path() / "cube.npy");
    try {
        quantifySpectrumMapFiles(q, file, dir.path() / "map.npy", {}, 2);
        ADD_FAILURE() << "a map without any value was written";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("No pixel of the map has a value; the first pixel: the pixel holds"),
                  std::string::npos)
            << error.what();
    }
    // Neither the stack nor a single element's map may be left behind by the failed run.
    EXPECT_FALSE(dir.exists("map.npy"));
    EXPECT_FALSE(dir.exists("map-FE.npy"));
}

TEST(SpectrumMap, AnAnalysisOfItsOwnGetsTheRunnersPixelsAndWritesItsOwnMaps) {
    // An analysis that maps the counts of a pixel and a further map of half of them, without a
    // total, and refuses the pixels of fewer than 5 counts: its maps and files are its own, the
    // runner's screening and counting by cause stay.
    struct CountsAnalysis : SpectrumPixelAnalysis {
        // Z 26 alone is reported, which is why the element's files read below are map-FE.npy and
        // map-FE-sigma.npy.
        std::vector<int> elements = {26};
        // Set by the factory below before the analysis is handed over. Left at 0, the loop would
        // add nothing and each pixel would be refused.
        std::size_t channels = 0;
        const std::vector<int>& reported() const override { return elements; }
        std::vector<std::string> extraMaps() const override { return {"half"}; }
        bool hasTotal() const override { return false; }
        // Const, and working only on its arguments and on members that no longer change, so the
        // two threads of the run can share one object.
        void quantify(std::size_t, const double* counts, const SpectrumMapBlock& out) const override {
            double total = 0;
            for (std::size_t i = 0; i < channels; ++i) total += counts[i];
            // The exception is how an analysis refuses a pixel: the runner counts it under
            // refused, keeps the first text and goes on with the next pixel.
            if (total < 5) throw AnalysisError("too few for this analysis");
            // Writes the fraction and the extra map and leaves the sigma alone; the file for the
            // sigma is expected to hold NaN.
            out.weightFractions[0] = float(total);
            out.extras[0] = float(total / 2);
        }
    };
    // Pixels 0 and 3 hold 8 counts. Pixel 1 holds 8 x 0.5 = 4 and is refused by the analysis;
    // pixel 2 is empty and is counted by the runner's own screening as having too few counts.
    std::vector<std::vector<double>> pixels(4, std::vector<double>(8, 1.0));
    pixels[1].assign(8, 0.5);  // 4 counts
    pixels[2].assign(8, 0.0);  // empty
    const Cube cube = cubeOf(pixels, 2, 2);
    // No recipe and no standards are set, since the analysis made by the factory does not need
    // them.
    SpectrumMapSettings settings;
    settings.pixel.label = "cube.npy";
    std::size_t meanChannels = 0;
    // The last argument is a factory that receives the mean spectrum of the image. It records the
    // number of channels so that the test can see it was called with the image's own 8.
    const SpectrumMapQuantifier q(settings, cube.image(), 1, {},
                                  [&](const standards::MeasuredSpectrum& mean, const SpectrumMapSettings&) {
                                      meanChannels = mean.counts.size();
                                      auto analysis = std::make_unique<CountsAnalysis>();
                                      analysis->channels = mean.counts.size();
                                      return analysis;
                                  });
    EXPECT_EQ(meanChannels, 8u);
    testing::TempDir dir;
    const SpectrumMapSummary summary = quantifySpectrumMapFiles(q, cube.image(), dir.path() / "map.npy", {}, 2);
    EXPECT_EQ(summary.withValue, 2u);
    EXPECT_EQ(summary.refused, 1u);
    EXPECT_EQ(summary.tooFewCounts, 1u);
    // The text comes from pixel 1, the one pixel that the analysis itself refused.
    EXPECT_EQ(summary.firstRefusal, "too few for this analysis");
    const MapArray counts = readNpyMap(dir.path() / "map-FE.npy", 2), half = readNpyMap(dir.path() / "map-half.npy", 2);
    EXPECT_EQ(counts.values[0], 8.0f);
    EXPECT_EQ(half.values[3], 4.0f);
    EXPECT_TRUE(std::isnan(half.values[1]) && std::isnan(half.values[2]));
    // Pixel 0 has a value, yet its sigma is NaN: what an analysis does not write must not pass for
    // a number.
    EXPECT_TRUE(std::isnan(readNpyMap(dir.path() / "map-FE-sigma.npy", 2).values[0]));
    // With hasTotal false the file of totals is left out, while the chi-square file is written
    // even though this analysis never sets one.
    EXPECT_FALSE(dir.exists("map-total.npy"));
    EXPECT_TRUE(dir.exists("map-chi2.npy"));
}

}  // namespace
}  // namespace xq

namespace xq {
namespace {

using testing::CommandRun;

CommandRun xquantRun(const std::vector<std::string>& arguments) { return testing::runCommand(arguments); }

// Directory of the example spectra, set by the build as a macro.
const std::string examples = XQ_STANDARDS_EXAMPLES;

// The command-line options shared by the single analysis and the map, so that both are run against
// the same standards and the same model.
std::vector<std::string> glassStandards() {
    std::vector<std::string> arguments = {"--model", "xpp"};
    for (const char* s : {"SI=sio2.msa:SiO2", "O=sio2.msa:SiO2", "FE=fe_1.msa", "CA=caf2.msa:CaF2", "MG=mgo.msa:MgO",
                          "AL=al2o3.msa:Al2O3"}) {
        const std::string text = s;
        const std::size_t equals = text.find('=');
        // Puts the directory between the equals sign and the file name: SI=sio2.msa:SiO2 becomes
        // SI=, the directory, a slash and sio2.msa:SiO2. What follows the file name passes through
        // untouched.
        arguments.insert(arguments.end(), {"--standard", text.substr(0, equals + 1) + examples + "/" + text.substr(equals + 1)});
    }
    return arguments;
}

/// symbol -> weight fraction of the first unknown of `xquant quantify --format csv`.
std::map<std::string, float> quantifiedFractions(const std::string& unknown) {
    std::vector<std::string> arguments = {"quantify", "--format", "csv"};
    for (const std::string& a : glassStandards()) arguments.push_back(a);
    arguments.push_back(unknown);
    const CommandRun run = xquantRun(arguments);
    // A non-fatal check, because a fatal one cannot be used in a function that returns a value.
    // After a failed run the map comes back short, and the caller's check of its size stops the
    // test.
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, float> fractions;
    std::istringstream rows(run.out);
    std::string row;
    // Skips the header row.
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        std::vector<std::string> fields;
        // Splits at commas, without regard to quotes. The bound includes the row's length so that
        // an empty last field still counts: "a,b," gives three fields.
        for (std::size_t p = 0, c; p <= row.size(); p = c + 1) {
            c = row.find(',', p);
            if (c == std::string::npos) c = row.size();
            fields.push_back(row.substr(p, c - p));
        }
        // Columns are taken by position, the symbol from 1 and the fraction from 11, so a change
        // of the CSV's columns must be followed here. Reading straight to float gives the type the
        // map stores.
        fractions[fields[1]] = std::strtof(fields[11].c_str(), nullptr);  // weightFraction
    }
    return fractions;
}

TEST(MapQuantifyCommand, APixelOfTheMapIsTheSpectrumQuantifiedAloneToTheBit) {
    testing::TempDir dir;
    const std::string glass = examples + "/glass_1.msa";
    const std::map<std::string, float> alone = quantifiedFractions(glass);
    // Six elements come from the six --standard options, and the lookups by symbol below rely on
    // each being there.
    ASSERT_EQ(alone.size(), 6u);

    // The spectrum as a map of EMSA files, and as a cube of four copies with the spectrum as its
    // calibration, the elements in an order of their own.
    const spectrum::EmsaSpectrum spectrum = spectrum::readEmsa(testing::readFile(glass), glass);
    Cube cube = cubeOf(std::vector<std::vector<double>>(4, spectrum.counts), 2, 2);
    dir.write("cube.npy", npyOf(cube));
    const std::vector<std::string> order = {"FE", "SI", "O", "MG", "AL", "CA"};
    struct Case {
        std::vector<std::string> image;
        std::size_t pixels;
    };
    // The EMSA file is a map of one pixel by itself. The cube carries no calibration of its own,
    // so the same spectrum is named for it. Both cases write to the same map.npy, the second over
    // the first.
    for (const Case& c : {Case{{glass}, 1}, Case{{"--calibration", glass, "--elements", "FE,SI,O,MG,AL,CA",
                                                  (dir.path() / "cube.npy").string()}, 4}}) {
        std::vector<std::string> arguments = {"map", "quantify"};
        for (const std::string& a : glassStandards()) arguments.push_back(a);
        arguments.insert(arguments.end(), c.image.begin(), c.image.end());
        arguments.push_back((dir.path() / "map.npy").string());
        const CommandRun run = xquantRun(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(std::to_string(c.pixels) + " pixels, " + std::to_string(c.pixels) + " with a value"),
                  std::string::npos) << run.err;
        const MapArray map = readNpyMap(dir.path() / "map.npy", 6);
        ASSERT_EQ(map.pixelCount(), c.pixels);
        const bool ordered = c.pixels == 4;
        // Without --elements the map follows the order of the --standard options, with --elements
        // the order given there. The four-pixel case is the one that gives an order.
        const std::vector<std::string> symbols = ordered ? order : std::vector<std::string>{"SI", "O", "FE", "CA", "MG", "AL"};
        for (std::size_t p = 0; p < c.pixels; ++p)
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_EQ(map.values[p * 6 + i], alone.at(symbols[i])) << symbols[i] << " pixel " << p;
    }
}

TEST(MapQuantifyCommand, KRatiosAreNotSpectraAndACubeNeedsItsCalibration) {
    testing::TempDir dir;
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string glass = examples + "/glass_1.msa";
    const std::string out = (dir.path() / "map.npy").string();
    // The cube named in the second case is never written, so the complaint about the calibration
    // must come before any attempt to open it. In the third case a single path is given, too few
    // for an image and a map.
    for (const Case& c : {Case{{"--kratios", glass, out}, "--kratios takes measured k-ratios, not spectra"},
                          Case{{(dir.path() / "cube.npy").string(), out}, "needs --calibration SPECTRUM.msa"},
                          Case{{glass}, "takes the spectrum image"}}) {
        std::vector<std::string> arguments = {"map", "quantify"};
        for (const std::string& a : glassStandards()) arguments.push_back(a);
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandRun run = xquantRun(arguments);
        EXPECT_EQ(run.status, exitUsage) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(dir.exists("map.npy"));
}

}  // namespace
}  // namespace xq

namespace xq {
namespace {

TEST(MapSpectraCommand, APhaseWithoutSomeOfTheLinesKeepsItsPixels) {
    // Lines a pixel does not show fit to small net counts of either sign; the ferritic pixels,
    // without Cr and Ni, must still get their values (thinfilm's first line must count: Fe).
    spectrum::SimulationSettings settings;
    // Offset, gain and resolution are repeated as options of the command below, as is the beam
    // voltage. With --no-refine the fit does not adjust them, so the two places must be changed
    // together.
    settings.calibration = {-20, 10, 130};
    settings.beamKv = 20;
    // One K family of an element with its expected number of counts.
    const auto family = [](int z, double counts) {
        return spectrum::SimulatedFamily{spectrum::lineFamilyOf(z, LineFamily::K), counts};
    };
    std::vector<std::vector<double>> pixels;
    // In each row of four pixels the first two hold Cr, Fe and Ni and the last two iron alone. The
    // draws 40 to 47 give each pixel its own noise.
    for (std::size_t p = 0; p < 8; ++p)
        pixels.push_back(spectrum::poissonDraw(
            spectrum::expectedSpectrum(settings, p % 4 < 2 ? std::vector{family(24, 20000), family(26, 60000), family(28, 8000)}
                                                           : std::vector{family(26, 60000)}),
            40 + p));
    testing::TempDir dir;
    dir.write("cube.npy", npyOf(cubeOf(pixels, 2, 4)));
    // The instrument files stand beside the cube, as they do beside measurement files, and the
    // voltage matches the simulated beam.
    dir.write("Cond.dat", testing::condition20kV);
    dir.write("spt.dat", testing::detectorLayers);
    // FE is named first, so iron is both the first line of thinfilm and the first of the three
    // values stored for each pixel.
    const CommandRun run = xquantRun({"map", "thinfilm", "--spectra", "--lines", "FE:K,CR:K,NI:K", "--no-refine", "--offset",
                                      "-20", "--gain", "10", "--resolution", "130", "--beam-kv", "20",
                                      (dir.path() / "cube.npy").string(), (dir.path() / "out.npy").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("8 pixels, 8 with a value"), std::string::npos) << run.err;
    const MapArray map = readNpyMap(dir.path() / "out.npy", 3);
    for (std::size_t p = 0; p < 8; ++p)
        if (p % 4 >= 2) {
            // Index p * 3 is iron, the only element simulated in these pixels, so its fraction
            // must be close to 1 despite the noise fitted as Cr and Ni.
            EXPECT_NEAR(map.values[p * 3], 1, 0.02) << p;
        }

    const CommandRun kRatios = xquantRun({"map", "zafquant", "--spectra", "--kratios", "--lines", "FE:K", "--offset", "-20",
                                          "--gain", "10", "--resolution", "130", (dir.path() / "cube.npy").string(),
                                          (dir.path() / "k.npy").string()});
    // The two options contradict each other, one taking measured ratios and the other spectra, so
    // the run ends as a usage error.
    EXPECT_EQ(kRatios.status, exitUsage);
    EXPECT_NE(kRatios.err.find("--kratios takes measured k-ratios, not spectra"), std::string::npos) << kRatios.err;
}

}  // namespace
}  // namespace xq
