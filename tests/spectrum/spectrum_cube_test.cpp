/*
 * Builds .npy files in memory, and two on disk, and checks that the cube reader turns them into
 * the right pixels and channels, or refuses them with a message that says why. A header helper and
 * a byte-order helper produce the two halves of a file, which the tests join into one string. The
 * last test skips the file format, fills a cube's raw bytes directly and compares the threaded
 * cube fit with the same fit run on one pixel at a time.
 */
#include "spectrum/spectrum_cube.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "spectrum/simulator.h"
#include "support/temp_dir.h"

namespace xq::spectrum {
namespace {

// Writes magic, version, header length and padded dict in that order. Version 1 stores the length
// in two bytes, low byte first, so its padded dict must stay below 65536 bytes; other versions
// store four.
std::string npyHeader(const std::string& dict, int version = 1) {
    std::string padded = dict;
    // The prefix is 6 magic bytes, 2 version bytes and the 2 or 4 length bytes. Blanks then bring
    // prefix, dict and closing newline to a multiple of 64: a 60-character dict in version 1 makes
    // 10 + 60 + 1 = 71, so 57 blanks take it to 128.
    const std::size_t prefix = version == 1 ? 10 : 12;
    while ((prefix + padded.size() + 1) % 64 != 0) padded += ' ';
    padded += '\n';
    std::string text = "\x93NUMPY";
    text += static_cast<char>(version);
    // The minor version is a zero byte. It is appended as a char because a string literal would
    // end at it.
    text += '\0';
    const std::size_t length = padded.size();
    text += static_cast<char>(length & 0xff);
    text += static_cast<char>((length >> 8) & 0xff);
    if (version != 1) {
        text += static_cast<char>((length >> 16) & 0xff);
        text += static_cast<char>((length >> 24) & 0xff);
    }
    return text + padded;
}

template <typename T>
std::string bytesOf(const std::vector<T>& values, bool bigEndian) {
    std::string bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    // Bytes are reversed within each value, not across the array, when the wanted order differs
    // from the machine's. On a little-endian machine the uint32 9, stored 09 00 00 00, becomes 00
    // 00 00 09.
    if (bigEndian != (std::endian::native == std::endian::big))
        for (std::size_t i = 0; i < values.size(); ++i)
            std::reverse(bytes.begin() + std::ptrdiff_t(i * sizeof(T)), bytes.begin() + std::ptrdiff_t((i + 1) * sizeof(T)));
    return bytes;
}

TEST(SpectrumCube, ReadsEachCountTypeAndByteOrder) {
    // Whole numbers this small are exact in each type used below, so one set of expected results
    // serves every case.
    const std::vector<double> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    struct Case {
        std::string descr;
        std::string data;
        int version;
    };
    const Case cases[] = {
        {"<f4", bytesOf(std::vector<float>(expected.begin(), expected.end()), false), 1},
        {">f4", bytesOf(std::vector<float>(expected.begin(), expected.end()), true), 1},
        {">f8", bytesOf(expected, true), 2},
        {"<u2", bytesOf(std::vector<std::uint16_t>(expected.begin(), expected.end()), false), 1},
        {">u4", bytesOf(std::vector<std::uint32_t>(expected.begin(), expected.end()), true), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descr);
        // With shape (2, 2, 3) the last axis is the channels and the first two make 4 pixels.
        // Pixel 3 therefore starts at value 3 * 3 = 9, and channel 0 of the sum is 0 + 3 + 6 + 9 =
        // 18.
        const std::string file =
            npyHeader("{'descr': '" + c.descr + "', 'fortran_order': False, 'shape': (2, 2, 3), }", c.version) + c.data;
        const SpectrumCube cube = cubeFromBytes(file, "c.npy");
        EXPECT_EQ(cube.shape, (std::vector<std::size_t>{2, 2, 3}));
        EXPECT_EQ(cube.pixelCount(), 4u);
        std::vector<double> counts(3);
        cube.spectrumAt(3, counts.data());
        EXPECT_EQ(counts, (std::vector<double>{9, 10, 11}));
        EXPECT_EQ(sumSpectrum(cube), (std::vector<double>{18, 22, 26}));
    }
    // From disk the same.
    testing::TempDir dir;
    dir.write("c.npy", npyHeader("{'descr': '<u2', 'fortran_order': False, 'shape': (4, 3), }") +
                           bytesOf(std::vector<std::uint16_t>(expected.begin(), expected.end()), false));
    EXPECT_EQ(readCube(dir.path() / "c.npy").pixelCount(), 4u);
    // A version 2 header may be longer than 64 KiB (blanks after the dict).
    dir.write("long.npy", npyHeader("{'descr': '<u2', 'fortran_order': False, 'shape': (4, 3), }" +
                                        std::string(70000, ' '), 2) +
                              bytesOf(std::vector<std::uint16_t>(expected.begin(), expected.end()), false));
    EXPECT_EQ(readCube(dir.path() / "long.npy").pixelCount(), 4u);
}

TEST(SpectrumCube, RefusesWhatIsNotACubeOfCounts) {
    // 48 bytes are 12 four-byte counts, exactly what shapes (12,) and (3, 4) need, so those cases
    // cannot fail for their size; (4, 4) needs 64.
    const std::string values(48, '\0');
    struct Case {
        std::string file;
        const char* message;
    };
    const auto header = [](const std::string& dict) { return npyHeader(dict); };
    // Each file is meant to have one defect, so the message shows which check fired. The huge
    // shape multiplies to about 10^29, beyond 64 bits, and must be caught before its size is
    // compared with the data. The last file passes its length, 18, to keep the embedded zero
    // bytes; it declares a 255-byte header and holds 8 bytes of it.
    const Case cases[] = {
        {"PK\x03\x04", "c.npy: not a .npy file"},
        {header("{'descr': '<i4', 'fortran_order': False, 'shape': (12,), }") + values,
         "c.npy: the count type <i4 is not float32, float64, uint16 or uint32"},
        {header("{'descr': '<f4', 'fortran_order': True, 'shape': (3, 4), }") + values,
         "c.npy: the cube is in Fortran order; save it in C order"},
        {header("{'descr': '<f4', 'fortran_order': False, 'shape': (), }") + values, "c.npy: the cube has no axes"},
        {header("{'descr': '<f4', 'fortran_order': False, 'shape': (3, 0), }"), "c.npy: the cube has no channels"},
        {header("{'descr': '<f4', 'fortran_order': False, 'shape': (4, 4), }") + values,
         "c.npy: the cube's shape needs 64 bytes of counts, the file holds 48"},
        {header("{'descr': '<f4', 'shape': (12,), }") + values, "c.npy: the .npy header has no 'fortran_order'"},
        {header("{'descr': '<f4', 'fortran_order': False, 'shape': (3, x), }") + values,
         "c.npy: the .npy header is not a dict of descr, fortran_order and shape (the shape is not a tuple of whole"},
        {header("{'descr': '<u2', 'fortran_order': False, 'descr': '<f4', 'shape': (12,), }") + values,
         "c.npy: the .npy header is not a dict of descr, fortran_order and shape (the key 'descr' comes twice)"},
        {header("{'descr': '<f4', 'fortran_order': False, 'shape': (99999999999, 99999999999, 9999999), }"),
         "c.npy: the cube's shape is too large"},
        {std::string("\x93NUMPY\x01\x00\xff\x00{'descr'", 18), "c.npy: the .npy header is cut short"},
    };
    for (const Case& c : cases) {
        try {
            cubeFromBytes(c.file, "c.npy");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const AnalysisError& error) {
            // Finding the message at position 0 means the error starts with it, so an entry in the
            // table may stop partway through the full text.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

// Pixel p holds 5000 * (p + 1) Fe K counts beside a constant 3000 of Ni K, so a result written to
// the wrong pixel would show up in the comparison.
TEST(SpectrumCube, FitsEveryPixelAsASingleSpectrumAndCountsThoseItCannotTake) {
    const std::vector<FamilyLines> families = {lineFamilyOf(26, LineFamily::K), lineFamilyOf(28, LineFamily::K)};
    SimulationSettings settings;
    settings.channels = 1024;
    settings.calibration = {-20, 10, 130};
    SpectrumCube cube;
    cube.shape = {5, settings.channels};
    cube.type = CountType::float64;
    std::vector<std::vector<double>> pixels;
    for (std::uint64_t p = 0; p < 5; ++p) {
        pixels.push_back(poissonDraw(
            expectedSpectrum(settings, {{families[0], 5000.0 * double(p + 1)}, {families[1], 3000}}), p));
        // The cube stores its counts as raw bytes, so each pixel is appended as 1024 * 8 bytes in
        // the machine's own order.
        const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.back().data());
        cube.data.insert(cube.data.end(), bytes, bytes + settings.channels * sizeof(double));
    }
    double bad = -1;
    // Channel 40 of pixel 2 becomes negative in the cube alone; the copy in pixels stays as drawn.
    // That pixel is the one expected to fail.
    std::memcpy(cube.data.data() + (2 * settings.channels + 40) * sizeof(double), &bad, sizeof bad);
    const FamilyFit fit(families, settings.calibration, sumSpectrum(cube));
    // Five pixels do not divide evenly among three threads, so uneven shares are covered as well.
    for (const unsigned threads : {1u, 3u}) {
        const CubeIntensities result = fitCube(cube, fit, threads);
        EXPECT_EQ(result.failed, 1u);
        for (std::size_t p = 0; p < 5; ++p) {
            if (p == 2) {
                // Results lie pixel by pixel with one value per family, so pixel 2 owns entries 4
                // and 5. A refused pixel reads as NaN, not as an intensity of zero.
                EXPECT_TRUE(std::isnan(result.values[4]) && std::isnan(result.values[5]));
                continue;
            }
            const std::vector<LineIntensity> single = fit.intensities(pixels[p]);
            // Equality is exact: the cube fit must give the single fit's value rounded to float,
            // whatever the thread count.
            EXPECT_EQ(result.values[2 * p], static_cast<float>(single[0].intensity)) << p;
            EXPECT_EQ(result.values[2 * p + 1], static_cast<float>(single[1].intensity)) << p;
        }
    }
}

}  // namespace
}  // namespace xq::spectrum
