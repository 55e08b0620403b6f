// xquant map's files: the output is never the input, is made before any pixel is computed and
// replaces an old file whole or not at all; the blocks the threads read and write make up the same
// map as a single pass in memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>

#include "framework/element_table.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "xquant/map_files.h"
#include "xquant/map_run.h"
#include "xquant/pixel_quantifier.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

// The order fixes the columns: Fe is first and Ni second in the maps below, and zafSettings fills
// its entries in the same order.
constexpr const char* lines = "FE:K,NI:K";

/// A map of Fe K and Ni K counts, with Cond.dat and spt.dat beside it.
struct MapDirectory {
    testing::TempDir dir;
    MapArray map;
    explicit MapDirectory(std::size_t pixels = 6) {
        dir.write("Cond.dat", testing::condition20kV);
        dir.write("spt.dat", testing::detectorLayers);
        std::mt19937 generator(9);
        std::uniform_real_distribution<float> counts(0, 20000);
        // Values are stored pixel by pixel: pixel p has Fe at 2p and Ni at 2p + 1.
        map.shape = {pixels, 2};
        for (std::size_t v = 0; v < 2 * pixels; ++v) map.values.push_back(counts(generator));
        writeNpyMap(file("map.npy"), map);
    }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
    // The input is a name within the directory, the output a path passed on as it is, so that a
    // test can also aim outside, as at /dev/null/out.npy.
    testing::CommandRun run(const std::string& output, const std::string& input = "map.npy") const {
        return runCommand({"map", "zafquant", "--lines", lines, "--threads", "3", file(input), output});
    }
    /// Files whose name says they are a partial output.
    int partialFiles(const fs::path& directory) const {
        // Subdirectories are not searched; a test that writes into one has to ask for it by name.
        int found = 0;
        for (const auto& entry : fs::directory_iterator(directory))
            found += entry.path().filename().string().find(".partial") != std::string::npos;
        return found;
    }
};

MapSettings zafSettings() {
    MapSettings s;
    s.options.method = Method::zafquant;
    for (const char* symbol : {"FE", "NI"}) {
        // The count is raised before it is used as an index, so entries start at 1: FE goes to
        // entry 1, NI to entry 2, and entry 0 is left alone.
        ElementEntry& e = s.lines[++s.lines.elementCount];
        e = {symbol, static_cast<float>(lookUpSymbol(symbol)), "K  ", 1, 0, 0};
    }
    s.conditions = readConditionsText("Cond.dat", testing::condition20kV, Method::zafquant);
    s.layers = readDetectorText("spt.dat", testing::detectorLayers);
    return s;
}

TEST(MapOutput, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    const MapDirectory m;
    // The directory has to exist, or the path sub/../map.npy would not resolve.
    fs::create_directory(m.dir.path() / "sub");
    fs::create_symlink(m.file("map.npy"), m.file("link.npy"));
    fs::create_hard_link(m.file("map.npy"), m.file("hard.npy"));
    const std::string before = testing::fileBytes(m.file("map.npy"));
    // One file under several names. Comparing the text of paths would catch the first case alone,
    // and resolving links and dots still misses the hard link, which is an equal name of the same
    // file; that takes the identity of the file itself.
    const struct {
        std::string input, output;
    } cases[] = {
        {"map.npy", m.file("map.npy")},
        {"map.npy", m.file("sub/../map.npy")},
        {"map.npy", m.file("link.npy")},
        {"map.npy", m.file("hard.npy")},
        {"link.npy", m.file("map.npy")},
    };
    for (const auto& c : cases) {
        const testing::CommandRun run = m.run(c.output, c.input);
        EXPECT_EQ(run.status, exitSomeFailed) << c.output;
        EXPECT_NE(run.err.find("it is the input map"), std::string::npos) << c.output << ": " << run.err;
        EXPECT_EQ(testing::fileBytes(m.file("map.npy")), before) << c.output;
        EXPECT_TRUE(fs::is_symlink(m.file("link.npy")));
    }
    EXPECT_EQ(m.partialFiles(m.dir.path()), 0);
}

TEST(MapOutput, AnOldOutputIsReplacedWholeWithItsPermissionsAndThroughALink) {
    const MapDirectory m;
    m.dir.write("out.npy", "an old output");
    // Mode 0640 differs from the 0644 that a new file gets under the common umask of 022, so a
    // mode that was not carried over would show.
    fs::permissions(m.file("out.npy"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory(m.dir.path() / "results");
    m.dir.write("results/real.csv", "old rows");
    // A new file renamed onto the link would replace the link itself and leave real.csv with its
    // old rows; both are checked below.
    fs::create_symlink(m.file("results/real.csv"), m.file("latest.csv"));

    ASSERT_EQ(m.run(m.file("out.npy")).status, 0);
    EXPECT_EQ(readNpyMap(m.file("out.npy"), 2).shape, m.map.shape);
    EXPECT_EQ(fs::status(m.file("out.npy")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_EQ(m.run(m.file("latest.csv")).status, 0);
    EXPECT_TRUE(fs::is_symlink(m.file("latest.csv")));
    EXPECT_EQ(testing::fileBytes(m.file("results/real.csv")).rfind("FE K,NI K\n", 0), 0u);
    EXPECT_EQ(m.partialFiles(m.dir.path()) + m.partialFiles(m.dir.path() / "results"), 0);
}

TEST(MapOutput, AnOutputThatCannotBeMadeIsRefusedAndTheInputNotBlockedOn) {
    const MapDirectory m;
    fs::create_directory(m.dir.path() / "folder.npy");
    fs::create_directory(m.dir.path() / "folder.csv");
    // Nothing writes to these fifos, so a plain blocking open for reading would wait without end.
    // A failure here can therefore show as a hang rather than as a wrong message.
    ASSERT_EQ(::mkfifo(m.file("fifo.npy").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(m.file("fifo.csv").c_str(), 0600), 0);
    fs::create_symlink(m.file("nowhere/out.npy"), m.file("dangling.npy"));
    const struct {
        std::string input, output, reason;
    } cases[] = {
        {"map.npy", m.file("missing/out.npy"), "Cannot write " + m.file("missing/out.npy") +
                                                   ": No such file or directory"},
        {"map.npy", m.file("folder.npy"), "Cannot write " + m.file("folder.npy") + ": it is a directory"},
        {"map.npy", "/dev/null/out.npy", "Cannot write /dev/null/out.npy: Not a directory"},
        {"fifo.npy", m.file("out.npy"), "a map is read from a regular file"},
        {"fifo.csv", m.file("out.npy"), "a map is read from a regular file"},
        {"folder.csv", m.file("out.npy"), "a map is read from a regular file"},
        {"map.npy", m.file("dangling.npy"), "Cannot write " + m.file("dangling.npy") + ": it is a symbolic link to " +
                                                m.file("nowhere/out.npy") + ", which does not exist"},
    };
    for (const auto& c : cases) {
        const testing::CommandRun run = m.run(c.output, c.input);
        EXPECT_EQ(run.status, exitSomeFailed) << c.output;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.output << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(m.file("out.npy")));
    // The link is neither replaced by a file nor followed: the directory it points into is not
    // made.
    EXPECT_TRUE(fs::is_symlink(m.file("dangling.npy")));
    EXPECT_FALSE(fs::exists(m.file("nowhere")));
    EXPECT_EQ(m.partialFiles(m.dir.path()), 0);
}

TEST(MapOutput, AMapInWhichNoPixelHasAValueIsAnErrorWithTheFirstPixelsReason) {
    MapDirectory m;
    // The first number is the beam energy. At 1e30 kV the conditions, not the counts, fail each
    // pixel, so the run gets as far as computing and then has to take back an output already
    // begun.
    m.dir.write("Cond.dat", "1e30\r\n0\r\n40\r\n0\r\n");
    const testing::CommandRun run =
        runCommand({"map", "microquant", "--spectrometer", "eds", "--lines", lines, m.file("map.npy"), m.file("out.npy")});
    EXPECT_EQ(run.status, exitSomeFailed) << run.err;
    EXPECT_NE(run.err.find("no pixel of the map has a value; the first pixel: "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(m.file("out.npy")));
    EXPECT_EQ(m.partialFiles(m.dir.path()), 0);
}

TEST(MapOutput, ARunEndedByASignalLeavesNoPartialFile) {
    const MapDirectory m;
    m.dir.write("out.npy", "an old output");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // The signal has to end a whole process, so a child takes it and the parent inspects what
        // is left. Neither the signal nor _exit runs destructors, so the child's copy of m does
        // not delete the directory the parent still uses.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile file(m.file("out.npy"));
            file.writeAt(0, "part of a map", 13);
            ::kill(::getpid(), signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die of the very signal it got, so that a caller such as a shell can tell
        // an interrupted run. Had it survived, _exit(0) would make WIFSIGNALED false.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        EXPECT_EQ(m.partialFiles(m.dir.path()), 0) << "signal " << signal;
        EXPECT_EQ(m.dir.read("out.npy"), "an old output");
    }
}

TEST(MapOutput, AReadOnlyOutputIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const MapDirectory m;
    m.dir.write("out.npy", "a kept output");
    // Renaming over a file asks for write permission on the directory, not on the file, so the
    // file's own mode counts only if it is looked at separately.
    fs::permissions(m.file("out.npy"), fs::perms::owner_read);
    const testing::CommandRun run = m.run(m.file("out.npy"));
    EXPECT_EQ(run.status, exitSomeFailed);
    EXPECT_NE(run.err.find("Cannot write " + m.file("out.npy") + ": Permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(m.dir.read("out.npy"), "a kept output");
}

TEST(MapOutput, AFullOrReadOnlyDiskLeavesTheOldOutputAsItWas) {
    const MapDirectory m(64 * 1024);  // 1 MB of values out, in .npy; more as CSV text
    const fs::path full = m.dir.path() / "full";
    // 65536 pixels of 2 floats are 512 KiB of .npy data, twice what this disk holds, while the few
    // bytes of the old outputs fit.
    const testing::SmallDisk disk(full, "size=256k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
    const testing::SmallDisk readOnly(m.dir.path() / "read-only", "ro,size=64k");
    ASSERT_TRUE(readOnly.mounted());
    // Written after mounting: a file put there earlier would be hidden under the mount.
    m.dir.write("full/out.npy", "an old output");
    m.dir.write("full/out.csv", "old rows");
    const struct {
        std::string output, reason;
    } cases[] = {
        {"full/out.npy", "No space left on device"},
        {"full/out.csv", "No space left on device"},  // found as the rows are written
        {"read-only/out.npy", "Read-only file system"},
    };
    for (const auto& c : cases) {
        const testing::CommandRun run = m.run(m.file(c.output));
        EXPECT_EQ(run.status, exitSomeFailed) << c.output;
        EXPECT_NE(run.err.find("Cannot write " + m.file(c.output) + ": " + c.reason), std::string::npos)
            << c.output << ": " << run.err;
    }
    EXPECT_EQ(m.dir.read("full/out.npy"), "an old output");
    EXPECT_EQ(m.dir.read("full/out.csv"), "old rows");
    EXPECT_EQ(m.partialFiles(full), 0);
}

TEST(MapOutput, BlocksOnManyThreadsMakeTheMapOfOnePassInMemory) {
    // An odd number of pixels, so that the last block is short; float64 big-endian input as well.
    const MapDirectory m(30011);
    const PixelQuantifier quantifier(zafSettings());
    std::vector<float> expected(m.map.values.size());
    quantifyMap(quantifier, m.map.values.data(), expected.data(), m.map.pixelCount(), 1);
    std::string swapped;
    for (const float value : m.map.values) {
        // A float widens to double without loss and narrows back to the same float, so the float64
        // input has to give bit-identical output.
        const double wide = value;
        char bytes[8];
        std::memcpy(bytes, &wide, 8);
        // Reversing the bytes gives big-endian values on a little-endian host, which the test
        // takes for granted.
        for (int b = 7; b >= 0; --b) swapped += bytes[b];
    }
    std::string header = "{'descr': '>f8', 'fortran_order': False, 'shape': (30011, 2), }";
    // The padding makes the data start at a multiple of 64: 10 bytes of magic, version and length,
    // 63 of text, 63 - 73 % 64 = 54 spaces and a newline make 128.
    header.append(63 - (10 + header.size()) % 64, ' ');
    // The length field counts the newline, 117 + 1 = 118, low byte first; the high byte can be a
    // plain zero while the header stays below 256. The explicit 8 keeps the zero byte of the
    // version in the string.
    m.dir.write("map64.npy", std::string("\x93NUMPY\x01\x00", 8) + char(header.size() + 1) + '\0' + header +
                                 '\n' + swapped);

    std::string csvText;
    for (const unsigned threads : {1u, 7u})
        for (const char* input : {"map.npy", "map64.npy"}) {
            const std::vector<std::string> names = {"FE K", "NI K"};
            quantifyMapFile(quantifier, m.file(input), m.file("out.npy"), names, threads);
            const MapArray out = readNpyMap(m.file("out.npy"), 2);
            ASSERT_EQ(out.values.size(), expected.size());
            EXPECT_EQ(std::memcmp(out.values.data(), expected.data(), expected.size() * sizeof(float)), 0)
                << input << " on " << threads << " threads";
            quantifyMapFile(quantifier, m.file(input), m.file("out.csv"), names, threads);
            // The first CSV becomes the reference for the other runs; it is itself checked at the
            // end against one written from the expected values.
            if (csvText.empty()) csvText = testing::fileBytes(m.file("out.csv"));
            EXPECT_EQ(testing::fileBytes(m.file("out.csv")), csvText) << input << " on " << threads << " threads";
        }
    MapArray asText;
    asText.shape = m.map.shape;
    asText.values = expected;
    writeCsvMap(m.file("whole.csv"), asText, {"FE K", "NI K"});
    EXPECT_EQ(testing::fileBytes(m.file("whole.csv")), csvText);
}

TEST(MapOutput, ABlockThatFailsEndsTheMapWithItsErrorOnEveryThread) {
    const PixelQuantifier quantifier(zafSettings());
    // Blocks that start at pixel 5000 or below give counts, later ones throw. With 8 threads
    // several may throw at about the same time, and an exception leaving a thread's function would
    // end the process, so one has to be carried to the caller with its text unchanged.
    struct FailingSource : PixelSource {
        const float* pixels(std::size_t first, std::size_t count, float* scratch) const override {
            if (first > 5000) throw AnalysisError("map.npy: the disk went away");
            std::fill(scratch, scratch + 2 * count, 1000.0f);
            return scratch;
        }
    } source;
    struct CountingSink : PixelSink {
        std::atomic<std::size_t> taken{0};
        void take(std::size_t, std::size_t count, const float*) override { taken += count; }
    } sink;
    for (const unsigned threads : {1u, 8u}) {
        try {
            quantifyMap(quantifier, source, sink, 100000, threads);
            ADD_FAILURE() << "no error on " << threads << " threads";
        } catch (const AnalysisError& error) {
            EXPECT_STREQ(error.what(), "map.npy: the disk went away");
        }
    }
    // The sink is not reset between the two runs, so the limit is that of two whole maps.
    EXPECT_LT(sink.taken.load(), 2u * 100000);
}

TEST(MapOutput, TheProgressRisesToEveryPixelAndTheSummaryCountsEachOnce) {
    const PixelQuantifier quantifier(zafSettings());
    const std::size_t pixels = 20000;
    std::vector<float> intensities(2 * pixels, 5000.0f), fractions(2 * pixels);
    // Pixel 77 has both counts at 0 and the last pixel a negative one; the summary counts them in
    // different classes, and the other 19998 have values.
    intensities[2 * 77] = intensities[2 * 77 + 1] = 0;
    intensities[2 * 19999] = -1;
    std::vector<std::size_t> reported;
    const MapSummary summary =
        quantifyMap(quantifier, intensities.data(), fractions.data(), pixels, 6,
                    [&](std::size_t done, std::size_t all) {
                        // The vector has no lock, so this relies on quantifyMap not calling back
                        // from two threads at once; the counts must also arrive in rising order.
                        EXPECT_EQ(all, pixels);
                        reported.push_back(done);
                    },
                    true);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), pixels);
    EXPECT_EQ(summary.pixels, pixels);
    EXPECT_EQ(summary.allZero, 1u);
    EXPECT_EQ(summary.badIntensity, 1u);
    EXPECT_EQ(summary.withValue, pixels - 2);
}

}  // namespace
}  // namespace xq
