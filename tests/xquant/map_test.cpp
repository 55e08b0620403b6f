// xquant map: per pixel the weight fractions of the single analysis, NaN for pixels without a value,
// clear refusals of maps that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "framework/element_table.h"
#include "support/temp_dir.h"
#include "xquant/map_files.h"
#include "xquant/map_run.h"
#include "xquant/pixel_quantifier.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;

// Compares the representation instead of the value: two NaNs with the same bits count as equal,
// while 0 and -0 count as different. The == operator would judge both cases the other way round.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One configuration under test. lines and typical run in parallel: randomPixels writes one value
// per entry of typical, while the tests take the width n of a pixel from lines.size(). If the two
// lengths differed, each index p * n + i would point into the wrong pixel.
struct MethodCase {
    MethodOptions options;
    std::vector<std::pair<const char*, const char*>> lines;  ///< symbol, line letter
    std::vector<float> typical;                              ///< typical intensities, one per line
    const char* label;
};

const MethodCase methodCases[] = {
    {{Method::zafquant},
     {{"SI", "K"}, {"CR", "K"}, {"FE", "K"}, {"NI", "K"}},
     {312, 4410, 16890, 1220},
     "zafquant"},
    {{Method::zafquant, Spectrometer::energyDispersive, true},
     {{"CU", "K"}, {"AU", "L"}},
     {0.46f, 0.53f},
     "zafquant from k-ratios"},
    {{Method::zafquant},
     {{"AL", "K"}, {"CU", "K"}, {"AG", "L"}, {"AU", "M"}},
     {900, 3000, 2500, 1800},
     "zafquant K L M"},
    {{Method::semiquant},
     {{"SI", "K"}, {"CR", "K"}, {"FE", "K"}, {"NI", "K"}},
     {312, 4410, 16890, 1220},
     "semiquant"},
    {{Method::microquant, Spectrometer::energyDispersive},
     {{"SI", "K"}, {"CR", "K"}, {"FE", "K"}, {"NI", "K"}},
     {312, 4410, 16890, 1220},
     "microquant EDS"},
    {{Method::microquant, Spectrometer::wavelengthDispersive},
     {{"MG", "K"}, {"FE", "K"}, {"SR", "L"}},
     {800, 9000, 400},
     "microquant WDS"},
    {{Method::microquant, Spectrometer::wavelengthDispersive, true},
     {{"CU", "K"}, {"AU", "L"}},
     {0.46f, 0.53f},
     "microquant from k-ratios"},
    {{Method::thinfilm},
     {{"SI", "K"}, {"CR", "K"}, {"FE", "K"}, {"NI", "K"}},
     {312, 4410, 16890, 1220},
     "thinfilm"},
};

// Turns a case into the settings that both PixelQuantifier and singleAnalysis receive, so that a
// difference between their results cannot come from different lines, conditions or detector
// layers.
MapSettings settingsOf(const MethodCase& c) {
    MapSettings s;
    s.options = c.options;
    for (const auto& [symbol, line] : c.lines) {
        // The table counts from 1: the increment comes before the access, so the first line lands
        // in entry 1 and elementCount is also the index of the last entry. singleAnalysis relies
        // on this when it loops from 1 to elementCount.
        ElementEntry& e = s.lines[++s.lines.elementCount];
        e.symbol = symbol;
        e.atomicNumber = static_cast<float>(lookUpSymbol(symbol));
        // The letter is padded with two blanks to three characters, the form in which lineCodeOf
        // receives it below.
        e.lineName = std::string(line) + "  ";
        // microquant works with another set of line codes than the other methods, so the set is
        // chosen by method before the name is turned into a code.
        const LineCodes codes =
            c.options.method == Method::microquant ? LineCodes{1, 3, 0} : LineCodes{1, 2, 3};
        e.lineCode = lineCodeOf(e.lineName, codes);
    }
    const Method m = c.options.method;
    s.conditions = readConditionsText("Cond.dat", "20\r\n0\r\n40\r\n0\r\n", m);
    s.layers = readDetectorText("spt.dat", testing::detectorLayers);
    return s;
}

/// Pixels around the typical intensities, each line scaled independently by 0 to 4.
std::vector<float> randomPixels(const MethodCase& c, std::size_t pixels, unsigned key) {
    // A fixed key makes the sequence repeatable, so a pixel number printed in a failure can be
    // looked up again in the next run.
    std::mt19937 generator(key);
    // A typical intensity of 16890 thus spreads from 0 to about 67560. Since each line draws its
    // own factor, the proportions between the lines change from pixel to pixel, not just the
    // overall level.
    std::uniform_real_distribution<float> scale(0.0f, 4.0f);
    std::vector<float> values;
    // The values lie pixel after pixel, with the lines of one pixel side by side: line i of pixel
    // p is at p * n + i. The tests index by this rule throughout.
    for (std::size_t p = 0; p < pixels; ++p)
        for (const float typical : c.typical) values.push_back(typical * scale(generator));
    return values;
}

/// The single analysis of one pixel, as xquant quantifies a measurement file.
std::vector<float> singleAnalysis(const MapSettings& s, const float* intensities, bool& refused) {
    // The reference result goes through quantifyAnalysis directly and not through PixelQuantifier.
    // The analysis is built anew for each call, so nothing carries over from one pixel to the
    // next.
    Analysis analysis;
    analysis.measurement.name = "pixel";
    analysis.table = s.lines;
    analysis.conditions = s.conditions;
    analysis.layers = s.layers;
    // Shifts from the pixel's index, which starts at 0, to the table's, which starts at 1:
    // intensities[0] goes to entry 1. The result rows below are read with the same offset.
    for (int i = 1; i <= s.lines.elementCount; ++i) analysis.table[i].intensity = intensities[i - 1];
    std::vector<float> fractions;
    refused = false;
    // Only an AnalysisError counts as a refusal; another exception leaves the function and fails
    // the test. When quantifyAnalysis throws, no fraction has been stored yet, so the returned
    // vector is empty and callers must look at refused before they index it.
    try {
        const MethodResult result = quantifyAnalysis(s.options, analysis);
        for (int i = 1; i <= s.lines.elementCount; ++i)
            fractions.push_back(result.rows[static_cast<std::size_t>(i)].weightFraction);
    } catch (const AnalysisError&) {
        refused = true;
    }
    return fractions;
}

// Each pixel is computed in four ways: in one batch, alone with the precomputed path, alone with
// the plain path, and as a single analysis. The comparison has no tolerance, so even a changed
// order of floating-point operations in one of the paths can make it fail.
TEST(Map, PrecomputedPixelsEqualTheWholeComputationBitForBit) {
    for (const MethodCase& c : methodCases) {
        const MapSettings s = settingsOf(c);
        const PixelQuantifier quantifier(s);
        const std::size_t n = c.lines.size();
        // 403 is not a multiple of 2, 4, 8 or 16, so a batch worked off in groups of such a size
        // ends with an incomplete group.
        std::vector<float> pixels = randomPixels(c, 403, 7);
        for (std::size_t i = 0; i < n; ++i) pixels[17 * n + i] = 0;  // no counts, within a group of pixels
        // Only the second line of pixel 30 is negative; one bad value must be enough to leave the
        // whole pixel without a result.
        pixels[30 * n + 1] = -1;
        // All pixels at once, as the map takes them, and each on its own.
        std::vector<float> together(pixels.size());
        std::vector<PixelOutcome> outcomes(pixels.size() / n);
        // The third argument counts pixels, not values: 403 here, while the two float arrays hold
        // 403 * n entries.
        quantifier.quantifyPixels(pixels.data(), together.data(), outcomes.size(), outcomes.data());
        std::vector<float> fast(n), plain(n);
        for (std::size_t p = 0; p < pixels.size() / n; ++p) {
            const float* in = &pixels[p * n];
            const PixelOutcome a = quantifier.quantifyPixel(in, fast.data());
            const PixelOutcome b = quantifier.quantifyPixelPlainly(in, plain.data());
            // The outcomes are asserted first because the fractions of two pixels are worth
            // comparing only if both were judged alike. A mismatch here ends the test, whereas a
            // differing fraction is reported and the loop goes on.
            ASSERT_EQ(a, b) << c.label << " pixel " << p;
            ASSERT_EQ(outcomes[p], a) << c.label << " pixel " << p;
            // This comparison also covers pixels without a value, so the batch and the single call
            // have to leave the same bits there too.
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_TRUE(sameBits(together[p * n + i], fast[i]))
                    << c.label << " pixel " << p << " line " << i;
            bool refused = false;
            const std::vector<float> single = singleAnalysis(s, in, refused);
            // The single analysis must throw for exactly those pixels whose outcome is something
            // other than a value, among them pixel 17 without counts and pixel 30 with the
            // negative intensity.
            ASSERT_EQ(refused, a != PixelOutcome::value) << c.label << " pixel " << p;
            // The condition on refused keeps the loop away from single, which is empty after a
            // refusal.
            for (std::size_t i = 0; i < n && !refused; ++i) {
                EXPECT_TRUE(sameBits(fast[i], plain[i]))
                    << c.label << " pixel " << p << " line " << i << ": plain " << plain[i] << " precomputed "
                    << fast[i];
                EXPECT_TRUE(sameBits(fast[i], single[i])) << c.label << " pixel " << p << " line " << i;
            }
        }
    }
}

// Runs quantifyMap over 262144 pixels and checks its summary and a sample of its fractions. The
// four chosen cases each have four lines, which makes 1048576 intensities per map.
TEST(Map, A512By512MapGivesEverySampledPixelItsSingleAnalysis) {
    for (const MethodCase& c : {methodCases[0], methodCases[3], methodCases[4], methodCases[7]}) {
        const MapSettings s = settingsOf(c);
        const PixelQuantifier quantifier(s);
        const std::size_t n = c.lines.size(), pixels = 512 * 512;
        std::vector<float> intensities = randomPixels(c, pixels, 11);
        // Pixel 1000 is the one expected under allZero below. A random pixel would join it only if
        // all of its factors came out as 0.
        for (std::size_t i = 0; i < n; ++i) intensities[1000 * n + i] = 0;  // a pixel without counts
        std::vector<float> fractions(intensities.size());
        const MapSummary summary = quantifyMap(quantifier, intensities.data(), fractions.data(), pixels, 8);
        EXPECT_EQ(summary.pixels, pixels);
        EXPECT_EQ(summary.allZero, 1u) << c.label;
        // Each pixel has to be counted once, either with or without a value, so the two counts
        // must add up to the size of the map.
        EXPECT_EQ(summary.withValue + summary.withoutValue(), pixels);
        EXPECT_TRUE(std::isnan(fractions[1000 * n])) << c.label;

        std::mt19937 generator(3);
        std::uniform_int_distribution<std::size_t> pick(0, pixels - 1);
        for (int sample = 0; sample < 200; ++sample) {
            // The first sample is fixed at pixel 0, so the start of the map is covered whatever
            // the generator draws; the other 199 are random and may repeat.
            const std::size_t p = sample == 0 ? 0 : pick(generator);
            bool refused = false;
            const std::vector<float> single = singleAnalysis(s, &intensities[p * n], refused);
            for (std::size_t i = 0; i < n; ++i) {
                // For a refused pixel each of its n places must hold NaN, not only the first. The
                // branch also avoids reading single, which is empty in that case.
                if (refused)
                    EXPECT_TRUE(std::isnan(fractions[p * n + i])) << c.label << " pixel " << p;
                else
                    EXPECT_TRUE(sameBits(fractions[p * n + i], single[i]))
                        << c.label << " pixel " << p << " line " << i;
            }
        }
    }
}

/// A .npy file of any header and data, for maps the reader must refuse.
void writeRawNpy(const std::filesystem::path& file, const std::string& descr, const std::string& shape,
                 const std::string& data, const char* order = "False") {
    // descr is pasted between quotes and shape without any, both unescaped. Callers use this to
    // forge headers: a descr of <f4', 'descr': '<i4 closes the quote and adds a second key, and a
    // shape can carry an extra key behind it.
    std::string header =
        "{'descr': '" + descr + "', 'fortran_order': " + order + ", 'shape': " + shape + ", }";
    // Pads so that the 10 bytes before the header, the header and its newline fill a multiple of
    // 64 bytes. With '<f4' and shape (2, 2) the dict has 59 characters: 69 % 64 is 5, so 58 blanks
    // follow, and the newline makes 128.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    // The length 8 is given because the literal contains a zero byte; without it the string would
    // end after \x01 and the version would lose its second byte.
    std::string bytes = std::string("\x93NUMPY\x01\x00", 8);
    // The header length is stored as two bytes, the low one first. The 118 characters of a header
    // that ends at byte 128 become 0x76 and 0x00.
    bytes += static_cast<char>(header.size() & 0xff);
    bytes += static_cast<char>(header.size() >> 8);
    // Binary mode keeps line ends and value bytes unchanged. The stream is a temporary that closes
    // at the end of the statement, so the file is complete when the function returns.
    std::ofstream(file, std::ios::binary) << bytes << header << data;
}

// Copies the values in the byte order of the machine. The descriptors with '<' used by the tests
// therefore match only on a little-endian machine.
template <typename T>
std::string rawValues(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A temporary directory that already holds the conditions and the detector file. The tests hand
// the command no path to either, only paths inside this directory. A test that needs other
// conditions overwrites Cond.dat before it runs the command.
struct MapDirectory {
    testing::TempDir dir;
    MapDirectory() {
        dir.write("Cond.dat", testing::condition20kV);
        dir.write("spt.dat", testing::detectorLayers);
    }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
};

TEST(Map, NpyInFloat32AndFloat64OutFloat32WithNaNForPixelsWithoutValue) {
    const MapDirectory m;
    // 2 x 3 pixels of Fe K and Ni K: one without counts, one negative, one not a number.
    const float nan = std::nanf("");
    // Pixels 1, 3 and 4 are the ones without a value. The last pixel (300, 0) still gets one: a
    // single line at 0 is no reason for NaN as long as another line has counts.
    const std::vector<double> values = {16890, 1220, 0, 0, 8000, 4000, -5, 100, nan, 100, 300, 0};
    writeRawNpy(m.file("map64.npy"), "<f8", "(2, 3, 2)", rawValues(values));
    // The finite values are small whole numbers that float holds exactly, so both files describe
    // the same map and one set of expected fractions serves for both.
    const std::vector<float> values32(values.begin(), values.end());
    writeRawNpy(m.file("map32.npy"), "<f4", "(2, 3, 2)", rawValues(values32));

    // These settings repeat by hand what the command reads: the same method, the lines in the same
    // order, and the same two texts that MapDirectory wrote. Any difference would show up in the
    // comparison of bits.
    MapSettings s;
    s.options.method = Method::zafquant;
    for (const char* symbol : {"FE", "NI"}) {
        ElementEntry& e = s.lines[++s.lines.elementCount];
        e = {symbol, static_cast<float>(lookUpSymbol(symbol)), "K  ", 1, 0, 0};
    }
    s.conditions = readConditionsText("Cond.dat", testing::condition20kV, Method::zafquant);
    s.layers = readDetectorText("spt.dat", testing::detectorLayers);

    for (const char* input : {"map64.npy", "map32.npy"}) {
        // The first line is written in lower case and must be understood as FE K, the entry it is
        // compared with below.
        const testing::CommandRun run = runCommand(
            {"map", "zafquant", "--lines", "fe:k,NI:K", "--threads", "2", m.file(input), m.file("out.npy")});
        ASSERT_EQ(run.status, 0) << run.err;
        // The comparison is exact, so a successful run may write nothing but this line to the
        // error output. The counts agree with each other: 1 + 2 + 0 gives the 3 pixels without a
        // value, and 3 + 3 gives 6.
        EXPECT_EQ(run.err,
                  "xquant map: 6 pixels, 3 with a value, 3 without (NaN): all intensities 0: 1, negative or "
                  "not finite: 2, refused by zafquant: 0\n");
        const MapArray out = readNpyMap(m.file("out.npy"), 2);
        EXPECT_EQ(out.shape, (std::vector<std::size_t>{2, 3, 2}));
        // The dict opens at byte 10, after the preamble, so its first key starts at byte 11. The
        // output must say float32 for the float64 input as well.
        EXPECT_EQ(testing::fileBytes(m.file("out.npy")).substr(0, 80).find("'descr': '<f4'"), 11u);
        for (std::size_t p = 0; p < 6; ++p) {
            bool refused = false;
            const bool noValue = p == 1 || p == 3 || p == 4;
            const std::vector<float> single =
                noValue ? std::vector<float>{} : singleAnalysis(s, &values32[2 * p], refused);
            for (std::size_t i = 0; i < 2; ++i) {
                if (noValue)
                    EXPECT_TRUE(std::isnan(out.values[2 * p + i])) << input << " pixel " << p;
                else
                    EXPECT_TRUE(sameBits(out.values[2 * p + i], single[i])) << input << " pixel " << p;
            }
        }
    }
}

TEST(Map, Float64BeyondTheFloatRangeIsAPixelWithoutValue) {
    const MapDirectory m;
    // Three pixels of two lines. 1e300 is finite as a double but far above the largest float of
    // about 3.4e38, so only the middle pixel can have a value.
    const std::vector<double> values = {1e300, 100, 16890, 1220, -1e300, 5};
    writeRawNpy(m.file("huge.npy"), ">f8", "(3, 2)", [&values] {
        std::string bytes = rawValues(values);
        // The file is declared big-endian, so the eight bytes of each value are turned round:
        // value 1, for example, occupies bytes 8 to 15. This presumes that rawValues delivered
        // them little-endian.
        for (std::size_t v = 0; v < values.size(); ++v)
            std::reverse(bytes.begin() + 8 * v, bytes.begin() + 8 * v + 8);
        return bytes;
    }());
    const testing::CommandRun run =
        runCommand({"map", "zafquant", "--lines", "FE:K,NI:K", m.file("huge.npy"), m.file("out.npy")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find(
            "3 pixels, 1 with a value, 2 without (NaN): all intensities 0: 0, negative or not finite: 2"),
        std::string::npos)
        << run.err;
    const MapArray out = readNpyMap(m.file("out.npy"), 2);
    // With two lines per pixel, entries 0 and 4 are the first fractions of pixels 0 and 2, and
    // entry 2 belongs to the pixel between them.
    EXPECT_TRUE(std::isnan(out.values[0]) && std::isnan(out.values[4]));
    EXPECT_FALSE(std::isnan(out.values[2]));
}

TEST(Map, CsvInCsvOutWithHeaderAndAnAllZeroPixel) {
    const MapDirectory m;
    // The text has a header in mixed case, an empty line and a blank before 3e3. The expected
    // count of 3 pixels shows that neither the header nor the empty line is taken for a pixel.
    m.dir.write("map.csv", "Cu K,Au L\r\n4000,9000\r\n0,0\r\n\r\n120.5, 3e3\r\n");
    const testing::CommandRun run =
        runCommand({"map", "thinfilm", "--lines", "CU:K,AU:L", m.file("map.csv"), m.file("out.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("3 pixels, 2 with a value, 1 without (NaN): all intensities 0: 1"),
              std::string::npos);
    const std::string out = testing::fileBytes(m.file("out.csv"));
    std::istringstream lines(out);
    std::string header, first, zero, last;
    // getline splits at the newline only, so a carriage return in the output would stay in the
    // strings and break the comparisons below. The row of the first pixel is read to get to the
    // two that are checked.
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, zero);
    std::getline(lines, last);
    EXPECT_EQ(header, "CU K,AU L");
    EXPECT_EQ(zero, "NaN,NaN");
    // Each row gives the fractions of the same intensities quantified as a measurement file.
    m.dir.write("pixel.dat", testing::measurementText({{"CU K", 120.5}, {"AU L", 3000}}));
    const testing::CommandRun single = runCommand({"thinfilm", "--format", "csv", m.file("pixel.dat")});
    ASSERT_EQ(single.status, 0) << single.err;
    std::istringstream rows(single.out);
    std::string row, fractions;
    // Steps over the heading row; the loop then takes one row for each of the two lines.
    std::getline(rows, row);
    for (int i = 0; i < 2 && std::getline(rows, row); ++i) {
        // file,method,symbol,line,intensity,peakRatio,weightFraction,...
        std::string field;
        std::istringstream fields(row);
        // Reads seven fields and keeps the last, so field ends up as column 6 counted from 0, the
        // weightFraction.
        for (int k = 0; k <= 6; ++k) std::getline(fields, field, ',');
        fractions += (i ? "," : "") + field;
    }
    // Compares text, not numbers: the map has to print its fractions with the same digits as the
    // single analysis.
    EXPECT_EQ(last, fractions);
}

TEST(Map, FaultsOfTheLinesAndConditionsRefuseTheWholeMapWithTheProgramsMessage) {
    const struct {
        const char* method;
        const char* spectrometer;
        const char* lines;
        const char* conditions;
        const char* message;
    } cases[] = {
        {"thinfilm", nullptr, "FE:K,NI:K", "8\r\n0\r\n40\r\n0\r\n", "xquant: The overvoltage of NI K is 0.9"},
        {"thinfilm", nullptr, "FE:K,NI:K", "0\r\n0\r\n40\r\n0\r\n", "xquant: The overvoltage of FE K is 0:"},
        {"microquant", "eds", "C:K,FE:K", "20\r\n0\r\n40\r\n0\r\n", "xquant: The EDS efficiency of C K"},
        {"zafquant", nullptr, "SI:K,FE:K", "20\r\n0\r\n89.9\r\n0\r\n", "xquant: The detector records none of the SI K"},
        {"semiquant", nullptr, "SI:K,FE:K", "20\r\n0\r\n89.9\r\n0\r\n", "xquant: The detector records none of the SI K"},
    };
    // The pixels are ordinary positive numbers, so the refusal can only come from the lines and
    // conditions. The message names the line at fault: with 8 as the first condition it is NI K,
    // the second in the list, and with 0 it is FE K, the first.
    for (const auto& c : cases) {
        // Each case gets its own directory, so the check for out.csv cannot be misled by a file
        // from an earlier case.
        const MapDirectory m;
        m.dir.write("Cond.dat", c.conditions);
        m.dir.write("map.csv", "1000,2000\r\n3000,4000\r\n");
        std::vector<std::string> arguments = {"map", c.method, "--lines", c.lines};
        // A null spectrometer leaves the option out altogether.
        if (c.spectrometer) arguments.insert(arguments.end(), {"--spectrometer", c.spectrometer});
        arguments.insert(arguments.end(), {m.file("map.csv"), m.file("out.csv")});
        const testing::CommandRun run = runCommand(arguments);
        EXPECT_EQ(run.status, exitSomeFailed) << c.message << ": " << run.err;
        // Position 0 requires the message to open the error output, with nothing printed before
        // it.
        EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(m.file("out.csv"))) << c.message;
    }
}

TEST(Map, APixelTooLargeToBeListedIsRefusedAsAFileWithItIs) {
    const MapDirectory m;
    // The second and third pixels lie on either side of the limit: 1e7 is refused and 9999999 is
    // accepted. Floats represent whole numbers exactly up to 16777216, so the two stay distinct
    // after reading.
    m.dir.write("map.csv", "16890,1220\r\n1e7,1220\r\n9999999,1220\r\n");
    const testing::CommandRun run =
        runCommand({"map", "zafquant", "--lines", "FE:K,NI:K", m.file("map.csv"), m.file("out.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("3 pixels, 2 with a value, 1 without (NaN): all intensities 0: 0, negative or not "
                           "finite: 0, refused by zafquant: 1"),
              std::string::npos)
        << run.err;
    const std::string out = testing::fileBytes(m.file("out.csv"));
    // The newlines on both sides make sure that the whole row is NaN, not just part of a longer
    // one.
    EXPECT_NE(out.find("\nNaN,NaN\n"), std::string::npos) << out;
    // The same two intensities in a measurement file have to be refused as well, which ties the
    // limit of the map to that of the single analysis.
    m.dir.write("pixel.dat", testing::measurementText({{"FE K", 1e7}, {"NI K", 1220}}));
    const testing::CommandRun single = runCommand({"zafquant", m.file("pixel.dat")});
    EXPECT_EQ(single.status, exitSomeFailed);
    EXPECT_NE(single.err.find("is too large: intensities below 10000000 can be listed"), std::string::npos)
        << single.err;
}

TEST(Map, CsvFirstRowsThatAreNumbersAreNeverTakenForAHeader) {
    const MapDirectory m;
    // Each first row is a pixel: a byte-order mark, NaN and quoted numbers do not make a header.
    const struct {
        // In the cases below the byte-order mark is a literal of its own, because a \x escape
        // swallows all hexadecimal digits that follow it, and both 4 and C are such digits.
        const char* text;
        std::size_t pixels;
        float firstValue;
    } cases[] = {
        {"\xEF\xBB\xBF" "4000,9000\r\n120.5,3e3\r\n", 2, 4000},
        {"NaN,9000\r\n120.5,3e3\r\n", 2, std::numeric_limits<float>::quiet_NaN()},
        {"\"4000\",\"9000\"\r\n120.5,3e3\r\n", 2, 4000},
        {"\xEF\xBB\xBF" "Cu K,AU:L\r\n4000,9000\r\n", 1, 4000},
        {"cu_k , \"Au L\"\r\n4000,9000\r\n", 1, 4000},
    };
    for (const auto& c : cases) {
        m.dir.write("map.csv", c.text);
        // The pixel count tells how the first row was taken: 2 means it was read as data, 1 means
        // it was accepted as a header.
        const MapArray map = readCsvMap(m.file("map.csv"), 2, {"CU K", "AU L"});
        EXPECT_EQ(map.pixelCount(), c.pixels) << c.text;
        ASSERT_FALSE(map.values.empty());
        // NaN is unequal to itself, so the case that expects NaN needs the second condition.
        EXPECT_TRUE(map.values[0] == c.firstValue || (std::isnan(map.values[0]) && std::isnan(c.firstValue))) << c.text;
    }
    // A header names the listed lines in their order; a field with a NUL or trailing text, and
    // any number but a decimal one (or NaN, a pixel without value), is refused.
    const struct {
        // A std::string and not a plain pointer, because one of the texts contains a zero byte
        // that would end a C string early.
        std::string text;
        const char* message;
    } refused[] = {
        {"Au L,Cu K\r\n4000,9000\r\n",
         "map.csv line 1: the header names the columns \"Au L,Cu K\", not the listed lines CU K,AU L in their order"},
        {"counts,x\r\n4000,9000\r\n", "map.csv line 1: the header names the columns \"counts,x\""},
        {std::string("4000,90\0" "00\r\n", 11), "map.csv line 1, column 2: \"90\\x0000\" is not a number"},
        {"4000,9000\r\n12,5abc\r\n", "map.csv line 2, column 2: \"5abc\" is not a number"},
        {"inf,9000\r\n", "map.csv line 1, column 1: \"inf\" is not a number"},
        {"4000,Infinity\r\n", "map.csv line 1, column 2: \"Infinity\" is not a number"},
        {"4000,nan(0x1)\r\n", "map.csv line 1, column 2: \"nan(0x1)\" is not a number"},
        {"0x1p12,9000\r\n", "map.csv line 1, column 1: \"0x1p12\" is not a number"},
    };
    for (const auto& c : refused) {
        m.dir.write("map.csv", c.text);
        try {
            // The result is dropped because the call should throw; the next line is reached only
            // if the text was accepted.
            readCsvMap(m.file("map.csv"), 2, {"CU K", "AU L"});
            ADD_FAILURE() << c.text << " read";
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Map, UnreadableMapsEndWithAClearMessage) {
    const MapDirectory m;
    const std::vector<float> four = {1, 2, 3, 4};
    writeRawNpy(m.file("shape.npy"), "<f4", "(2, 2)", rawValues(four));
    // The type '<i4' also takes four bytes per value, so shape and length fit the data and the
    // type alone is at fault. The Fortran file below likewise has a fitting shape.
    writeRawNpy(m.file("dtype.npy"), "<i4", "(1, 4)", rawValues(four));
    writeRawNpy(m.file("short.npy"), "<f4", "(2, 4)", rawValues(four));
    writeRawNpy(m.file("fortran.npy"), "<f4", "(1, 4)", rawValues(four), "True");
    // The shape asks for 1e9 * 1e6 * 4 values of 4 bytes, that is 1.6e16 bytes. The reader has to
    // answer with its own message about the missing data, not with a failed allocation.
    writeRawNpy(m.file("huge.npy"), "<f4", "(1000000000, 1000000, 4)", rawValues(four));
    m.dir.write("junk.npy", "not a numpy file");
    m.dir.write("ragged.csv", "1,2,3,4\n1,2,3\n");
    m.dir.write("words.csv", "1,2,3,4\n1,2,x,4\n");
    const struct {
        const char* input;
        const char* lines;
        const char* reason;
    } cases[] = {
        {"shape.npy", "SI:K,CR:K,FE:K,NI:K", "the array's shape (2, 2) must end in the 4 listed lines"},
        {"dtype.npy", "SI:K,CR:K,FE:K,NI:K", "the array's type '<i4' is not float32 or float64"},
        {"short.npy", "SI:K,CR:K,FE:K,NI:K",
         "truncated: the shape (2, 4) needs 32 bytes of values, the file holds 16"},
        {"fortran.npy", "SI:K,CR:K,FE:K,NI:K", "the array is in Fortran order"},
        {"huge.npy", "SI:K,CR:K,FE:K,NI:K",
         "truncated: the shape (1000000000, 1000000, 4) needs 16000000000000000"},
        {"junk.npy", "SI:K,CR:K,FE:K,NI:K", "not a .npy file"},
        {"ragged.csv", "SI:K,CR:K,FE:K,NI:K",
         "ragged.csv line 2: 3 values, one per listed line (4) expected"},
        {"words.csv", "SI:K,CR:K,FE:K,NI:K", "words.csv line 2, column 3: \"x\" is not a number"},
        {"shape.npy", "SI:K,XX:K", "\"XX\" is not an element symbol the program knows"},
        {"shape.npy", "FE:K,NI:Q", "the line \"Q  \" of NI is not one the program analyses"},
    };
    // All cases share one directory and one output name, so an out.npy left behind by a wrongly
    // accepted map would fail the following cases too.
    for (const auto& c : cases) {
        const testing::CommandRun run =
            runCommand({"map", "zafquant", "--lines", c.lines, m.file(c.input), m.file("out.npy")});
        EXPECT_EQ(run.status, exitSomeFailed) << c.input;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.input << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(m.file("out.npy"))) << c.input;
    }
    // The header is read as the Python dict it is: keys once and at the top level, a real tuple.
    const struct {
        const char* descr;
        const char* shape;
        const char* reason;
    } headers[] = {
        {"<f4', 'descr': '<i4", "(1, 4)", "the key 'descr' comes twice"},
        {"<f4", "(1, 4), 'extra': (2, 4)", "the key 'extra' is not one of descr, fortran_order and shape"},
        {"<f4", "(4)", "the shape (4) is not a tuple"},
        {"<f4", "[1, 4]", "the shape is not a tuple"},
        {"<f4", "(1, 99999999999999999999999, 4)", "an extent of the shape is too large"},
        {"<f4", "(1, -4)", "the shape is not a tuple of whole numbers"},
    };
    for (const auto& h : headers) {
        // The same file is overwritten for each header, and readNpyMap is called directly so that
        // its exception can be examined.
        writeRawNpy(m.file("header.npy"), h.descr, h.shape, rawValues(four));
        try {
            readNpyMap(m.file("header.npy"), 4);
            ADD_FAILURE() << h.shape << " read";
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find(h.reason), std::string::npos) << e.what();
        }
    }
    // The counterpart to the refused (4): with the comma it is a Python tuple of one extent, and
    // the array is a single pixel of four lines.
    writeRawNpy(m.file("header.npy"), "<f4", "(4,)", rawValues(four));
    EXPECT_EQ(readNpyMap(m.file("header.npy"), 4).values, four);

    // Every truncation of a good file is refused with a message, never read as a map.
    MapArray good;
    good.shape = {2, 4};
    good.values = {1, 2, 3, 4, 5, 6, 7, 8};
    writeNpyMap(m.file("good.npy"), good);
    const std::string bytes = testing::fileBytes(m.file("good.npy"));
    // The complete file must be readable first; otherwise the refusals in the loop would not show
    // that the cut is their cause.
    EXPECT_EQ(readNpyMap(m.file("good.npy"), 4).values, good.values);
    // Takes each proper beginning of the file, from 0 bytes up to one byte short, so the cut falls
    // within the preamble, the header and the values in turn.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        m.dir.write("cut.npy", bytes.substr(0, length));
        EXPECT_THROW(readNpyMap(m.file("cut.npy"), 4), AnalysisError) << length << " bytes";
    }
    // No map.txt is written to the directory, yet the message must speak of the file type, so the
    // name alone has to be enough for the refusal.
    const testing::CommandRun text =
        runCommand({"map", "zafquant", "--lines", "FE:K", m.file("map.txt"), m.file("out.npy")});
    EXPECT_NE(text.err.find("a map is a .npy or a .csv file"), std::string::npos) << text.err;
}

}  // namespace
}  // namespace xq
