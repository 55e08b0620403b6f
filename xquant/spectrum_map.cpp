/*
 * Turns an image of spectra into maps of composition, one value per element and map pixel. The
 * quantifier's constructor makes a first pass over the image for the mean spectrum, unless one is
 * given, and has an analysis prepared from it. quantify then goes over the image in runs of blocks
 * on several threads: it forms each map pixel's counts as doubles, screens them, passes them to
 * the prepared analysis and hands finished runs to a sink. Workers keep their own buffers and
 * tallies, which are merged at the end. Sinks copy into memory or write .npy files, which are
 * committed after the last run.
 */
#include "xquant/spectrum_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/checked_math.h"
#include "core/npy_header.h"
#include "core/processor_clones.h"
#include "spectrum/eight_lanes.h"
#include "xpp/atomic_data.h"
#include "xquant/map_files.h"

namespace xq {

namespace fs = std::filesystem;
namespace sp = spectrum;

namespace {

constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
constexpr int oxygen = 8;
// A block of unbinned pixels holds about this many bytes of counts: with the fit's gain rows it
// stays in a core's second-level cache.
constexpr std::size_t blockBytes = 1 << 18;
// Unbinned blocks quantified in one run by one thread, their maps handed over together.
constexpr std::size_t blocksPerRun = 8;

// The default covers the two four-byte types, float32 and uint32. Pixel offsets, block sizes and
// the check of a file's length all come from this number, so a new type of another width needs its
// own case.
std::size_t itemSizeOf(sp::CountType type) {
    switch (type) {
        case sp::CountType::float64: return 8;
        case sp::CountType::uint16: return 2;
        default: return 4;
    }
}

// An empty shape gives 1, so an image without navigation axes is one pixel; an axis of length 0
// gives 0, which the quantifier's constructor refuses.
std::size_t productOf(const std::vector<std::size_t>& shape) {
    std::size_t count = 1;
    for (const std::size_t extent : shape) count *= extent;
    return count;
}

/// Reads exactly `size` bytes at `offset`.
void readExactly(int descriptor, std::uint64_t offset, void* data, std::size_t size, const std::string& label) {
    char* bytes = static_cast<char*>(data);
    // pread may return fewer bytes than asked for, so the loop goes on from what has arrived. It
    // takes its offset as an argument and leaves the descriptor's own position alone, so threads
    // can read through one descriptor at the same time.
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw AnalysisError("Cannot read " + label + ": " + std::strerror(errno));
        // A return of 0 is the end of the file. Without this throw the loop would ask for the same
        // bytes for ever.
        if (got == 0) throw AnalysisError(label + ": the file became shorter while it was read");
        done += static_cast<std::size_t>(got);
    }
}

/// Adds `count` counts of the given type at `from` to `sum`.
// sum += the counts as doubles, channel by channel; or, `onZero`, sum = 0 + the counts (as a sum
// of one pixel, a count of -0 becomes 0).
template <bool onZero, typename Count>
void addCountsOf(const Count* y, std::size_t count, double* sum) {
    // The inner loop has a fixed length of eight so that it can be unrolled and vectorised; the
    // last loop takes the remaining channels. Each channel gets one addition of its own, so the
    // result does not depend on the grouping. With `onZero` the old content of `sum` is not read
    // and may be left over from another pixel.
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j) sum[i + j] = (onZero ? 0.0 : sum[i + j]) + static_cast<double>(y[i + j]);
    for (; i < count; ++i) sum[i] = (onZero ? 0.0 : sum[i]) + static_cast<double>(y[i]);
}

// The type is looked at once per spectrum, outside the channel loops. The casts need `from` to be
// aligned for the type: RawBuffer's storage is made of doubles, and pixels start at whole
// multiples of the item size.
template <bool onZero>
void addCountsOfType(sp::CountType type, const unsigned char* from, std::size_t count, double* sum) {
    switch (type) {
        case sp::CountType::float32: addCountsOf<onZero>(reinterpret_cast<const float*>(from), count, sum); break;
        case sp::CountType::float64: addCountsOf<onZero>(reinterpret_cast<const double*>(from), count, sum); break;
        case sp::CountType::uint16:
            addCountsOf<onZero>(reinterpret_cast<const std::uint16_t*>(from), count, sum);
            break;
        case sp::CountType::uint32:
            addCountsOf<onZero>(reinterpret_cast<const std::uint32_t*>(from), count, sum);
            break;
    }
}

XQ_FOR_EACH_PROCESSOR void addCounts(sp::CountType type, const unsigned char* from, std::size_t count, double* sum) {
    addCountsOfType<false>(type, from, count, sum);
}

// Overwrites `sum`, where addCounts adds to it. A map pixel therefore begins with this one and
// takes any further image pixels through addCounts.
XQ_FOR_EACH_PROCESSOR void countsOf(sp::CountType type, const unsigned char* from, std::size_t count, double* sum) {
    addCountsOfType<true>(type, from, count, sum);
}

// A NaN fails both comparisons and infinity the second, while -0 passes because it compares equal
// to 0.
bool usableCount(double count) { return count >= 0 && count <= std::numeric_limits<double>::max(); }

// Whether every count is a finite number from 0 on; `total` gets their sum in eight lanes (each
// lane its channels in order, then the lanes in order), which rounds otherwise than the sum
// channel after channel. No count with its sign bit set (a negative one, or -0) and c - c = 0 for
// every count (none infinite or not a number) shows that all are usable; otherwise each is looked
// at.
XQ_FOR_EACH_PROCESSOR bool screenCounts(const double* counts, std::size_t n, double& total) {
    sp::Eight sum = {}, finite = {};
    sp::EightBits signs = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const sp::Eight eight = sp::eightAt(counts + i);
        sp::EightBits bits;
        // The bits are copied out by memcpy, since reading a double through an integer type by a
        // pointer cast is undefined behaviour.
        std::memcpy(&bits, &eight, sizeof bits);
        // A sign bit once set stays set through the OR, and a NaN from an infinite or NaN count
        // stays in `finite` through the additions. One test per lane after the loop thus stands
        // for a test of each channel.
        signs |= bits;
        finite += eight - eight;
        sum += eight;
    }
    bool usable = true;
    total = 0;
    for (std::size_t j = 0; j < 8; ++j) {
        usable &= signs[j] >= 0 && finite[j] == 0;
        total += sum[j];
    }
    for (; i < n; ++i) {
        usable &= usableCount(counts[i]);
        total += counts[i];
    }
    if (usable) return true;
    // The quick test can be wrong in one direction: a count of -0 in one of the lanes sets a sign
    // bit although it is usable. With eight counts 3, -0, 5 and five zeros, `usable` is false
    // here, this loop finds nothing to object to, and the result is true with `total` 8.
    for (i = 0; i < n; ++i)
        if (!usableCount(counts[i])) return false;
    return true;
}

// sum += the counts, channel by channel.
XQ_FOR_EACH_PROCESSOR void addSpectrum(const double* counts, std::size_t n, double* sum) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) sp::putEight(sum + i, sp::eightAt(sum + i) + sp::eightAt(counts + i));
    for (; i < n; ++i) sum[i] += counts[i];
}

/// How a map's pixels are formed from the image's: single pixels in blocks, or N x N pixels
/// summed, a row of the binned map at a time.
struct PixelLayout {
    // The defaults describe unbinned single pixels; layoutOf sets what differs. A block is the
    // unit of reading and a run the unit of handing over, and both are numbered in map order, so a
    // block's map pixels follow directly on those of the block before.
    std::size_t channels = 0, itemSize = 4;
    std::size_t bin = 1;
    std::size_t columns = 0;      ///< of the image, when binned
    std::size_t mapColumns = 0;   ///< of the binned map
    std::size_t mapPixels = 0;
    std::size_t blockPixels = 1;  ///< map pixels per block
    std::size_t blocks = 0;
    /// Blocks a thread quantifies at a time (reading one after the other), so that the maps are
    /// handed over in longer runs than a block that fits in the cache.
    std::size_t blocksPerRun = 1;

    // Rounded up, so that a last, shorter run is counted: 17 blocks at 8 per run give 3 runs, the
    // last of them holding block 16 alone.
    std::size_t runs() const { return (blocks + blocksPerRun - 1) / blocksPerRun; }
    std::size_t runFirstBlock(std::size_t run) const { return run * blocksPerRun; }
    std::size_t runEndBlock(std::size_t run) const { return std::min(blocks, (run + 1) * blocksPerRun); }

    /// The image pixels a block reads, from `first` on.
    std::size_t imagePixels(std::size_t block, std::size_t& first) const {
        // Unbinned, the last block may be shorter: of 100 pixels in blocks of 40, block 2 starts
        // at pixel 80 and has 20.
        if (bin == 1) {
            first = block * blockPixels;
            return std::min(blockPixels, mapPixels - first);
        }
        // Binned, a block is one row of the map and reads `bin` whole rows of the image. With bin
        // 2 and 5 columns, block 1 starts at image pixel 10 and reads 10 pixels, including the
        // fifth column, which spectrumOf does not use.
        first = block * bin * columns;
        return bin * columns;
    }
    std::size_t mapFirst(std::size_t block) const { return block * blockPixels; }
    std::size_t mapCount(std::size_t block) const { return std::min(blockPixels, mapPixels - mapFirst(block)); }
    // Room for a full block, which also suffices for a shorter last one, so a worker's buffer
    // keeps its size from block to block.
    std::size_t scratchBytes() const {
        return (bin == 1 ? blockPixels : bin * columns) * channels * itemSize;
    }
    /// The counts of map pixel p of a block read at `raw`, as double, into `spectrum`.
    void spectrumOf(sp::CountType type, const unsigned char* raw, std::size_t p, double* spectrum) const {
        if (bin == 1) {
            countsOf(type, raw + p * channels * itemSize, channels, spectrum);
            return;
        }
        for (std::size_t dy = 0; dy < bin; ++dy)
            for (std::size_t dx = 0; dx < bin; ++dx) {
                // The place counts in image rows of `columns` pixels, not in map rows. With bin 2
                // and 5 columns, map pixel 1 at dy = 1, dx = 0 is pixel 1 * 5 + 1 * 2 + 0 = 7 of
                // the block.
                const unsigned char* pixel = raw + ((dy * columns) + p * bin + dx) * channels * itemSize;
                // The first image pixel overwrites what the buffer holds from the previous map
                // pixel, and the others add to it.
                if (dy == 0 && dx == 0)
                    countsOf(type, pixel, channels, spectrum);
                else
                    addCounts(type, pixel, channels, spectrum);
            }
    }
};

// Also sets `mapShape`, to the image's navigation shape or to the binned one. The constructor and
// quantify both call it with the same bin, so that the shape stored by the first can be compared
// with that of the second. A bin of 0 must be refused before the call, because the shape is
// divided by it.
PixelLayout layoutOf(const SpectrumImage& image, std::size_t bin, std::vector<std::size_t>& mapShape) {
    PixelLayout layout;
    layout.channels = image.channels();
    layout.itemSize = image.itemSize();
    layout.bin = bin;
    mapShape = image.navigationShape();
    if (bin == 1) {
        layout.mapPixels = image.pixelCount();
        // With 1024 channels of 4 bytes a pixel takes 4096 bytes and a block holds 262144 / 4096 =
        // 64 pixels. The inner maximum keeps the division defined for an image of no channels; the
        // outer one gives a pixel larger than a block a block of its own.
        layout.blockPixels = std::max<std::size_t>(1, blockBytes / std::max<std::size_t>(1, layout.channels * layout.itemSize));
        layout.blocks = (layout.mapPixels + layout.blockPixels - 1) / layout.blockPixels;
        layout.blocksPerRun = blocksPerRun;
        return layout;
    }
    if (mapShape.size() != 2)
        throw AnalysisError("--bin sums pixels of an image of rows and columns; this one has " +
                            std::to_string(mapShape.size()) + " navigation axes");
    // Checked before the division below, which would otherwise give a map axis of length 0.
    if (mapShape[0] < bin || mapShape[1] < bin)
        throw AnalysisError("--bin " + std::to_string(bin) + " is larger than the image (" + npyShapeText(mapShape) + ")");
    layout.columns = mapShape[1];
    // The division rounds down, so rows and columns that do not fill a bin are left out: 5 x 7
    // pixels with bin 2 give a map of 2 x 3. The image's own column count is stored above, before
    // the shape is overwritten, because the reading offsets need it.
    mapShape = {mapShape[0] / bin, mapShape[1] / bin};
    layout.mapColumns = mapShape[1];
    layout.mapPixels = mapShape[0] * mapShape[1];
    layout.blockPixels = layout.mapColumns;
    layout.blocks = mapShape[0];
    return layout;
}

/// Aligned room for the raw counts of a block.
struct RawBuffer {
    // Doubles as storage make the address fit the alignment of all four count types. The buffer
    // grows when a request needs it and does not shrink; growing may move it, so a pointer from an
    // earlier call must not be used after a larger request.
    std::vector<double> storage;
    unsigned char* bytes(std::size_t size) {
        if (storage.size() * sizeof(double) < size) storage.resize(size / sizeof(double) + 1);
        return reinterpret_cast<unsigned char*>(storage.data());
    }
};

}  // namespace

std::size_t SpectrumImage::pixelCount() const { return productOf(navigationShape()); }
std::size_t SpectrumImage::itemSize() const { return itemSizeOf(countType()); }

// Points straight into the counts held in memory, without a copy and without touching the scratch
// room. Callers must therefore read through the returned pointer and not through the buffer they
// passed.
const unsigned char* SpectrumImageInMemory::pixels(std::size_t first, std::size_t, unsigned char*) const {
    return counts_.data + first * counts_.channels * itemSizeOf(counts_.type);
}

SpectrumCubeFile::SpectrumCubeFile(const fs::path& file) : label_(file.string()) {
    // Not blocking on a FIFO, which is refused below as every file that is not a regular one.
    descriptor_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) throw AnalysisError("Cannot open " + label_ + ": " + std::strerror(errno));
    // A destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here on each failure after the open.
    try {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))
            throw AnalysisError(label_ + ": a spectrum image is read from a regular file");
        const std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);
        // A file shorter than the prefix is read as far as it goes, so that npyHeaderPlace judges
        // its content instead of readExactly reporting that the file shrank.
        std::string prefix(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, npyPrefixBytes)), '\0');
        readExactly(descriptor_, 0, prefix.data(), prefix.size(), label_);
        const NpyHeaderPlace place = npyHeaderPlace(prefix, label_);
        // Tested before room for the header is made and filled: a stated length beyond the end of
        // the file is then reported as a short header, and no memory is taken for it.
        if (place.start + place.length > fileSize) throw AnalysisError(label_ + ": the .npy header is cut short");
        std::string head(static_cast<std::size_t>(place.start + place.length), '\0');
        readExactly(descriptor_, 0, head.data(), head.size(), label_);
        header_ = sp::cubeHeaderOf(head, label_);
        channels_ = header_.shape.back();
        // The last axis holds the channels, and those before it are the navigation axes, which may
        // be none at all.
        shape_.assign(header_.shape.begin(), header_.shape.end() - 1);
        // The size must match exactly, so trailing bytes are refused as well as missing ones: 6144
        // values of uint16 need 12288 bytes after the header. Later reads of pixels within the
        // shape then stay inside the file as it was when opened.
        const std::uint64_t size = header_.valueCount * itemSizeOf(header_.type);
        if (fileSize - header_.dataStart != size)
            throw AnalysisError(label_ + ": the cube's shape needs " + std::to_string(size) +
                                " bytes of counts, the file holds " + std::to_string(fileSize - header_.dataStart));
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

SpectrumCubeFile::~SpectrumCubeFile() { ::close(descriptor_); }

// Changes no member, so several threads can call it at once as long as each brings its own scratch
// room of at least `count` pixels.
const unsigned char* SpectrumCubeFile::pixels(std::size_t first, std::size_t count, unsigned char* scratch) const {
    const std::size_t item = itemSizeOf(header_.type);
    const std::size_t size = count * channels_ * item;
    readExactly(descriptor_, header_.dataStart + std::uint64_t(first) * channels_ * item, scratch, size, label_);
    // Each item is reversed in place in the scratch room, so the bytes 01 02 of a uint16 become 02
    // 01. This has to come before the counts are read as numbers.
    if (header_.swapBytes)
        for (std::size_t i = 0; i < count * channels_; ++i) std::reverse(scratch + i * item, scratch + (i + 1) * item);
    return scratch;
}

SpectrumMapQuantifier::SpectrumMapQuantifier(SpectrumMapSettings settings, const SpectrumImage& image, unsigned threads,
                                             const MapProgress& progress, const SpectrumAnalysisMaker& maker)
    : settings_(std::move(settings)) {
    // Must stand before layoutOf, which divides by the bin.
    if (settings_.bin == 0) throw AnalysisError("--bin takes a whole number of pixels from 1");
    const PixelLayout layout = layoutOf(image, settings_.bin, mapShape_);
    if (layout.mapPixels == 0) throw AnalysisError(settings_.pixel.label + ": the spectrum image has no pixels");
    const std::size_t n = image.channels();
    if (!settings_.pixel.counts.empty() && settings_.pixel.counts.size() != n)
        throw AnalysisError("The spectrum image has " + std::to_string(n) + " channels, its calibration spectrum " +
                            settings_.pixel.label + " " + std::to_string(settings_.pixel.counts.size()));

    // The mean spectrum of the map's pixels weights the fit of every pixel; counts negative or not
    // finite are left out of it.
    // The blocks are summed in a fixed number of chunks, each in block order by one thread, and the
    // chunks' sums added in chunk order: the mean is the same whatever the threads (counts that are
    // not whole numbers would round otherwise in another order), and its room does not grow with
    // the cube.
    constexpr std::size_t mostChunks = 256;
    const std::size_t chunks = std::min(layout.blocks, mostChunks);
    // Rounding up can leave the last chunks empty. 1000 blocks in 256 chunks make 4 blocks each,
    // so chunks 0 to 249 take them all, and chunks 250 to 255 run no iteration and leave their
    // sums at zero.
    const std::size_t blocksPerChunk = chunks ? (layout.blocks + chunks - 1) / chunks : 0;
    // A mean spectrum given in the settings makes this 0, and the first pass over the image is
    // then skipped together with its buffers.
    const unsigned used = settings_.meanSpectrum.empty() ? threadsForBlocks(chunks, threads) : 0;
    if (!settings_.meanSpectrum.empty() && settings_.meanSpectrum.size() != n)
        throw AnalysisError("The mean spectrum given has " + std::to_string(settings_.meanSpectrum.size()) +
                            " channels, the spectrum image " + std::to_string(n));
    // One row of n sums per chunk. A chunk writes to its own row alone, so the workers need no
    // lock; the room is at most 256 rows.
    std::vector<double> sums(used > 0 ? chunks * n : 0, 0.0);
    std::vector<RawBuffer> raw(used);
    std::vector<std::vector<double>> spectra(used);
    if (used > 0) runBlocks(chunks, used, layout.mapPixels, [&](std::size_t chunk, unsigned worker) {
        double* sum = sums.data() + chunk * n;
        std::vector<double>& spectrum = spectra[worker];
        spectrum.resize(n);
        std::size_t pixels = 0;
        const std::size_t end = std::min(layout.blocks, (chunk + 1) * blocksPerChunk);
        for (std::size_t block = chunk * blocksPerChunk; block < end; ++block) {
            std::size_t first = 0;
            const std::size_t count = layout.imagePixels(block, first);
            const unsigned char* counts = image.pixels(first, count, raw[worker].bytes(layout.scratchBytes()));
            for (std::size_t p = 0; p < layout.mapCount(block); ++p) {
                layout.spectrumOf(image.countType(), counts, p, spectrum.data());
                // A pixel whose counts are all usable adds them all (a count of 0 adds nothing).
                double total = 0;
                if (screenCounts(spectrum.data(), n, total)) {
                    addSpectrum(spectrum.data(), n, sum);
                    continue;
                }
                // A pixel with a bad count still gives its good channels to the mean. This slower
                // loop is kept for such pixels.
                for (std::size_t i = 0; i < n; ++i)
                    if (std::isfinite(spectrum[i]) && spectrum[i] > 0) sum[i] += spectrum[i];
            }
            pixels += layout.mapCount(block);
        }
        return pixels;
    }, progress);
    // Takes over the label and conditions of the pixel spectrum from the settings; its counts are
    // replaced just below.
    mean_ = settings_.pixel;
    mean_.counts.assign(n, 0.0);
    for (std::size_t chunk = 0; chunk < (used > 0 ? chunks : 0); ++chunk)
        for (std::size_t i = 0; i < n; ++i) mean_.counts[i] += sums[chunk * n + i];
    // Divides by all map pixels, including those with bad counts, so a channel left out weighs as
    // a count of 0 in the mean.
    for (double& count : mean_.counts) count /= static_cast<double>(layout.mapPixels);
    if (!settings_.meanSpectrum.empty()) mean_.counts = settings_.meanSpectrum;
    // A map pixel gathers bin * bin image pixels, so it has that many times their dose and live
    // time: with bin 2, four times. The scaling also applies when a mean is given, whose counts
    // must therefore be those of a binned pixel. It has to precede the call of the maker, which
    // receives these conditions.
    const double pixelsPerMapPixel = static_cast<double>(settings_.bin * settings_.bin);
    mean_.dose *= pixelsPerMapPixel;
    mean_.liveTimeS *= pixelsPerMapPixel;

    // Doses are looked up by map pixel, and a binned pixel would need those of several image
    // pixels, so the two are not combined.
    if (!settings_.pixelDoses.empty() && (settings_.pixelDoses.size() != layout.mapPixels || settings_.bin != 1))
        throw AnalysisError("Pixels with their own doses are not binned and have one dose each");
    analysis_ = maker(mean_, settings_);
    // Kept because it is the number of extra values per pixel, both when a pixel is cleared and
    // when its place in a run's buffer is computed.
    extraCount_ = analysis_->extraMaps().size();
}

SpectrumMapQuantifier::~SpectrumMapQuantifier() = default;

std::size_t SpectrumMapQuantifier::mapPixels() const { return productOf(mapShape_); }

namespace {

/// The recipe of a map's pixels: their compositions form no warnings, which a map does not keep.
standards::AnalysisRecipe pixelRecipeOf(standards::AnalysisRecipe recipe) {
    recipe.composition.warnings = false;
    return recipe;
}

/// The pixels of a map against standards: the standards analysis prepared for the mean spectrum,
/// then per pixel the prepared fit, the k-ratios and the composition.
class StandardsPixelAnalysis : public SpectrumPixelAnalysis {
public:
    StandardsPixelAnalysis(const standards::MeasuredSpectrum& mean, const SpectrumMapSettings& settings)
        : analysis_(pixelRecipeOf(settings.recipe), mean), fit_(analysis_.prepareFit(mean)), pixelDoses_(settings.pixelDoses) {
        // The counts are dropped because quantify copies this header for each pixel that has a
        // dose of its own; without them the copy stays small.
        header_ = mean;
        header_.counts.clear();
        // The composition's elements: measured in the order of the standards, by difference, oxygen.
        std::vector<int> composed;
        // The order built here must be that of the elements in the composition the analysis
        // returns, because reportedIndex_ is used directly as an index into them. If the two
        // differed, values would be stored under the wrong element.
        for (const standards::StandardUse& use : analysis_.recipe().standards) composed.push_back(use.atomicNumber);
        if (analysis_.recipe().byDifference) composed.push_back(*analysis_.recipe().byDifference);
        if (!analysis_.recipe().oxygenByStoichiometry.empty()) composed.push_back(oxygen);
        // An empty list in the settings means all elements of the composition. Otherwise the maps
        // follow the order asked for: with 14, 26, 8 composed and 8, 14 asked for, reportedIndex_
        // is 2, 0.
        reported_ = settings.reported.empty() ? composed : settings.reported;
        for (const int z : reported_) {
            const auto at = std::find(composed.begin(), composed.end(), z);
            if (at == composed.end())
                throw AnalysisError(xpp::symbolOf(z) +
                                    " is listed but has no standard, is not by difference and not oxygen by stoichiometry");
            reportedIndex_.push_back(static_cast<std::size_t>(at - composed.begin()));
        }
    }

    const std::vector<int>& reported() const override { return reported_; }

    void quantify(std::size_t pixel, const double* counts, const SpectrumMapBlock& out) const override {
        const std::size_t e = reported_.size();
        const std::size_t k = fit_.fit.componentCount();
        // Up to 64 components fit on the stack, which spares an allocation per pixel. Beyond that,
        // one vector of 2k values serves both: its first half holds the values and its second half
        // the sigmas.
        double values[64], sigmas[64];
        std::vector<double> heap;
        double* v = values;
        double* s = sigmas;
        if (k > 64) {
            heap.resize(2 * k);
            v = heap.data();
            s = heap.data() + k;
        }
        fit_.fit.fit(counts, v, s);
        const double chi = fit_.fit.reducedChiSquare(counts, v);
        std::optional<standards::MeasuredSpectrum> own;
        // A pixel number beyond the doses, such as the largest one passed when no pixel is named,
        // falls back to the conditions of the mean spectrum.
        if (!pixelDoses_.empty() && pixel < pixelDoses_.size()) {
            own = header_;
            own->dose = pixelDoses_[pixel];
        }
        const standards::UnknownResult result = analysis_.resultOf(fit_, own ? *own : header_, v, s, chi);
        const standards::Composition& c = result.composition;
        for (std::size_t i = 0; i < e; ++i) {
            const standards::ElementComposition& element = c.elements.at(reportedIndex_[i]);
            const auto symbol = [&] { return xpp::symbolOf(element.atomicNumber); };
            // Each output pointer may be null, and the map it stands for is then left out.
            if (out.weightFractions)
                out.weightFractions[i] =
                    storeFloat(element.massFraction, [&] { return "the mass fraction of " + symbol(); });
            if (out.sigmas)
                out.sigmas[i] =
                    storeFloat(element.massFractionSigma, [&] { return "the mass fraction sigma of " + symbol(); });
        }
        if (out.totals) out.totals[0] = storeFloat(c.analyticalTotal, "the analytical total");
        if (out.reducedChiSquares) out.reducedChiSquares[0] = storeFloat(chi, "the fit's reduced chi-square");
    }

private:
    // Must stay declared before fit_: members are initialised in the order of declaration, and
    // fit_ is made by calling analysis_.
    standards::StandardsAnalysis analysis_;
    standards::PreparedFit fit_;
    std::vector<double> pixelDoses_;
    standards::MeasuredSpectrum header_;  ///< the mean spectrum's label and conditions, without counts
    std::vector<int> reported_;
    std::vector<std::size_t> reportedIndex_;  ///< per reported element, its place in the composition
};

}  // namespace

std::unique_ptr<SpectrumPixelAnalysis> standardsPixelAnalysis(const standards::MeasuredSpectrum& mean,
                                                              const SpectrumMapSettings& settings) {
    return std::make_unique<StandardsPixelAnalysis>(mean, settings);
}

SpectrumPixelOutcome SpectrumMapQuantifier::quantifyPixel(const double* counts, const SpectrumMapBlock& out,
                                                          std::string* reason) const {
    // The largest index stands for a spectrum that is not a pixel of the map, so no dose of a
    // particular pixel is applied to it.
    return quantifyPixel(std::numeric_limits<std::size_t>::max(), counts, out, reason);
}

SpectrumPixelOutcome SpectrumMapQuantifier::quantifyPixel(std::size_t pixel, const double* counts,
                                                          const SpectrumMapBlock& out, std::string* reason) const {
    const std::size_t n = mean_.counts.size(), e = analysis_->reported().size();
    // Writes NaN over all values of one pixel. It runs before the analysis and again on a refusal,
    // so values stored before an exception do not remain in the map.
    const auto clear = [&] {
        for (std::size_t i = 0; i < e; ++i) {
            if (out.weightFractions) out.weightFractions[i] = noValue;
            if (out.sigmas) out.sigmas[i] = noValue;
        }
        if (out.totals) out.totals[0] = noValue;
        if (out.reducedChiSquares) out.reducedChiSquares[0] = noValue;
        if (out.extras) std::fill(out.extras, out.extras + extraCount_, noValue);
    };
    // `reason` is written here alone and keeps its old text when a pixel gets a value, so callers
    // should read it just for the other outcomes.
    const auto without = [&](SpectrumPixelOutcome outcome, const std::string& why) {
        clear();
        if (reason) *reason = why;
        return outcome;
    };
    double total = 0;
    // Comes before the test for too few counts, since a sum that includes negative or NaN counts
    // would decide nothing.
    if (!screenCounts(counts, n, total))
        return without(SpectrumPixelOutcome::badCounts, "a count is negative or not finite");
    // The pixel's counts decide by their sum channel after channel. The sum in lanes differs from
    // it by less than n units in the last place of either (the counts are from 0 on), so it decides
    // alike when it clears the least by more than that; otherwise the sum in channel order decides.
    const double rounding = 2 * double(n) * std::numeric_limits<double>::epsilon() * total;
    // Written as a negation so that a NaN also leads to the slower sum: if the total overflows to
    // infinity, so does the rounding, and their difference is NaN.
    if (!(total - rounding >= settings_.minimumCounts)) {
        total = 0;
        for (std::size_t i = 0; i < n; ++i) total += counts[i];
        if (!(total >= settings_.minimumCounts))
            return without(SpectrumPixelOutcome::tooFewCounts,
                           "the pixel holds " + std::to_string(static_cast<long long>(total)) +
                               " counts, fewer than the map asks for");
    }
    try {
        // What the analysis does not give stays NaN.
        clear();
        analysis_->quantify(pixel, counts, out);
        return SpectrumPixelOutcome::value;
    } catch (const AnalysisError& error) {
        // An analysis that cannot handle a pixel costs that pixel its values and not the map.
        // Exceptions of unrelated types are not caught here and leave the method.
        return without(SpectrumPixelOutcome::refused, error.what());
    }
}

SpectrumMapSummary SpectrumMapQuantifier::quantify(const SpectrumImage& image, SpectrumMapSink& sink, unsigned threads,
                                                   const MapProgress& progress) const {
    std::vector<std::size_t> shape;
    const PixelLayout layout = layoutOf(image, settings_.bin, shape);
    // The prepared fit and the stored shape belong to one image geometry. Shape and channel count
    // are compared, but not the counts themselves, so another image of the same form is accepted.
    if (shape != mapShape_ || image.channels() != mean_.counts.size())
        throw AnalysisError("The spectrum image is not the one the map was prepared for");
    const std::size_t n = layout.channels, e = reported().size(), x = extraCount_;
    const unsigned used = threadsForBlocks(layout.runs(), threads);

    // Aligned to 64 bytes, a common cache line size, so that the counters of two workers do not
    // share a line and slow each other down.
    struct alignas(64) Worker {
        RawBuffer raw;
        std::vector<double> spectrum;
        std::vector<float> fractions, sigmas, totals, chis, extras;
        SpectrumMapSummary summary;
        bool refusal = false;
    };
    std::vector<Worker> workers(used);
    runBlocks(layout.runs(), used, layout.mapPixels, [&](std::size_t run, unsigned index) {
        Worker& w = workers[index];
        const std::size_t firstBlock = layout.runFirstBlock(run), endBlock = layout.runEndBlock(run);
        const std::size_t mapFirst = layout.mapFirst(firstBlock);
        // From the first pixel of the run to the end of its last block, which may be short. 1000
        // pixels in blocks of 64 make 16 blocks and 2 runs; run 1 starts at pixel 512, its last
        // block at 960 with 40 pixels, so the count is 960 + 40 - 512 = 488.
        const std::size_t count = layout.mapFirst(endBlock - 1) + layout.mapCount(endBlock - 1) - mapFirst;
        // The buffers belong to the worker and are reused for its next run. A shorter run reduces
        // their size but keeps their memory.
        w.spectrum.resize(n);
        w.fractions.resize(count * e);
        w.sigmas.resize(count * e);
        w.totals.resize(count);
        w.chis.resize(count);
        w.extras.resize(count * x);
        std::string reason;
        for (std::size_t block = firstBlock; block < endBlock; ++block) {
            std::size_t first = 0;
            const std::size_t imageCount = layout.imagePixels(block, first);
            const unsigned char* raw = image.pixels(first, imageCount, w.raw.bytes(layout.scratchBytes()));
            const std::size_t blockFirst = layout.mapFirst(block) - mapFirst;
            for (std::size_t p = 0; p < layout.mapCount(block); ++p) {
                const std::size_t q = blockFirst + p;  // in the run
                layout.spectrumOf(image.countType(), raw, p, w.spectrum.data());
                // The values of one pixel lie side by side, e fractions, e sigmas and x extras, so
                // a pixel's place is its number in the run times that stride.
                const SpectrumMapBlock out{w.fractions.data() + q * e, w.sigmas.data() + q * e, w.totals.data() + q,
                                           w.chis.data() + q, w.extras.data() + q * x};
                const SpectrumPixelOutcome outcome = quantifyPixel(mapFirst + q, w.spectrum.data(), out, &reason);
                switch (outcome) {
                    case SpectrumPixelOutcome::value: ++w.summary.withValue; break;
                    case SpectrumPixelOutcome::tooFewCounts: ++w.summary.tooFewCounts; break;
                    case SpectrumPixelOutcome::badCounts: ++w.summary.badCounts; break;
                    case SpectrumPixelOutcome::refused: ++w.summary.refused; break;
                }
                // Keeps the pixel with the lowest number and not the one met first, because the
                // order in which runs finish depends on the threads. Bad and too few counts are
                // recorded here as well as refusals by the analysis.
                if (outcome != SpectrumPixelOutcome::value &&
                    (!w.refusal || mapFirst + q < w.summary.firstRefusedPixel)) {
                    w.refusal = true;
                    w.summary.firstRefusedPixel = mapFirst + q;
                    w.summary.firstRefusal = reason;
                }
            }
        }
        // Called from the worker threads, with runs in no fixed order, so a sink must accept calls
        // at the same time. The ranges of pixels do not overlap, and the buffers are filled anew
        // by the worker's next run, so a sink has to take what it needs before it returns.
        sink.take(mapFirst, count, {w.fractions.data(), w.sigmas.data(), w.totals.data(), w.chis.data(), w.extras.data()});
        return count;
    }, progress);

    SpectrumMapSummary summary;
    summary.pixels = layout.mapPixels;
    bool refusal = false;
    // The tallies are added up and the lowest refused pixel wins, which makes the summary the same
    // for any number of threads.
    for (const Worker& w : workers) {
        summary.withValue += w.summary.withValue;
        summary.tooFewCounts += w.summary.tooFewCounts;
        summary.badCounts += w.summary.badCounts;
        summary.refused += w.summary.refused;
        if (w.refusal && (!refusal || w.summary.firstRefusedPixel < summary.firstRefusedPixel)) {
            refusal = true;
            summary.firstRefusedPixel = w.summary.firstRefusedPixel;
            summary.firstRefusal = w.summary.firstRefusal;
        }
    }
    return summary;
}

namespace {

// Copies each run to its place in arrays owned by the caller, which must outlive the sink. It
// needs no lock, as the runs do not overlap.
class MemoryMapSink : public SpectrumMapSink {
public:
    MemoryMapSink(const SpectrumMapBlock& maps, std::size_t elements, std::size_t extras)
        : maps_(maps), elements_(elements), extras_(extras) {}
    void take(std::size_t first, std::size_t count, const SpectrumMapBlock& block) override {
        const auto copy = [](const float* from, float* to, std::size_t at, std::size_t size) {
            if (to) std::copy(from, from + size, to + at);
        };
        // Offsets are scaled by the values per pixel: with 3 elements, a run of 488 pixels from
        // 512 on copies 1464 floats to index 1536. A null target is skipped by `copy`.
        copy(block.weightFractions, maps_.weightFractions, first * elements_, count * elements_);
        copy(block.sigmas, maps_.sigmas, first * elements_, count * elements_);
        copy(block.totals, maps_.totals, first, count);
        copy(block.reducedChiSquares, maps_.reducedChiSquares, first, count);
        copy(block.extras, maps_.extras, first * extras_, count * extras_);
    }

private:
    SpectrumMapBlock maps_;
    std::size_t elements_, extras_;
};

/// The map files, each written a block at a time as the threads hand the blocks over.
class FileMapSink : public SpectrumMapSink {
public:
    FileMapSink(const SpectrumMapFiles& files, const std::vector<std::size_t>& mapShape, std::size_t elements)
        : elements_(elements) {
        // The stack has the elements as an added last axis, which matches the order of the
        // fractions in a block, so take can write it without rearranging. The maps of single
        // elements keep the plain map shape.
        std::vector<std::size_t> stackShape = mapShape;
        stackShape.push_back(elements);
        stack_ = std::make_unique<NpyMapWriter>(files.stack, stackShape);
        // `files` must name at least `elements` files in both lists, in the order of the reported
        // elements, as spectrumMapFilesOf does.
        for (std::size_t i = 0; i < elements; ++i) {
            elements_maps_.push_back(std::make_unique<NpyMapWriter>(files.elements[i], mapShape, 1));
            sigmas_.push_back(std::make_unique<NpyMapWriter>(files.sigmas[i], mapShape, 1));
        }
        if (!files.total.empty()) total_ = std::make_unique<NpyMapWriter>(files.total, mapShape, 1);
        chi_ = std::make_unique<NpyMapWriter>(files.reducedChiSquare, mapShape, 1);
        for (const fs::path& extra : files.extras) extras_.push_back(std::make_unique<NpyMapWriter>(extra, mapShape, 1));
    }
    void take(std::size_t first, std::size_t count, const SpectrumMapBlock& block) override {
        stack_->write(first, count, block.weightFractions);
        // Local to the call and not a member, because several threads may be in take at once.
        std::vector<float> one(count);
        // One value of each pixel's `per` values at `from`, into its own map.
        const auto writeOne = [&](NpyMapWriter& map, const float* from, std::size_t per, std::size_t index) {
            // Picks one column out of the interleaved values: with 3 per pixel, element 1 of pixel
            // 2 is from[2 * 3 + 1] = from[7].
            for (std::size_t p = 0; p < count; ++p) one[p] = from[p * per + index];
            map.write(first, count, one.data());
        };
        for (std::size_t i = 0; i < elements_; ++i) {
            writeOne(*elements_maps_[i], block.weightFractions, elements_, i);
            writeOne(*sigmas_[i], block.sigmas, elements_, i);
        }
        if (total_) total_->write(first, count, block.totals);
        chi_->write(first, count, block.reducedChiSquares);
        for (std::size_t i = 0; i < extras_.size(); ++i) writeOne(*extras_[i], block.extras, extras_.size(), i);
    }
    // To be called once all runs have been taken. It is kept apart from take so that a caller can
    // leave the files uncommitted when the map fails.
    void commit() {
        stack_->commit();
        for (std::size_t i = 0; i < elements_; ++i) {
            elements_maps_[i]->commit();
            sigmas_[i]->commit();
        }
        if (total_) total_->commit();
        chi_->commit();
        for (const auto& extra : extras_) extra->commit();
    }

private:
    std::size_t elements_;
    std::unique_ptr<NpyMapWriter> stack_, total_, chi_;
    std::vector<std::unique_ptr<NpyMapWriter>> elements_maps_, sigmas_, extras_;
};

}  // namespace

SpectrumMapSummary quantifySpectrumImage(const SpectrumMapQuantifier& quantifier, const SpectrumImage& image,
                                         const SpectrumMapBlock& maps, unsigned threads, const MapProgress& progress) {
    MemoryMapSink sink(maps, quantifier.reported().size(), quantifier.analysis().extraMaps().size());
    return quantifier.quantify(image, sink, threads, progress);
}

SpectrumMapFiles spectrumMapFilesOf(const fs::path& output, const std::vector<int>& reported,
                                    const std::vector<std::string>& extraMaps, bool hasTotal) {
    if (mapFormatOf(output) != MapFormat::npy) throw AnalysisError(output.string() + ": a composition map is a .npy file");
    SpectrumMapFiles files;
    files.stack = output;
    // The other maps are named after the output without its extension: out/map.npy gives
    // out/map-Fe.npy, out/map-Fe-sigma.npy, out/map-total.npy and out/map-chi2.npy.
    const fs::path stem = output.parent_path() / output.stem();
    const auto beside = [&](const std::string& part) { return fs::path(stem.string() + "-" + part + ".npy"); };
    for (const int z : reported) {
        files.elements.push_back(beside(xpp::symbolOf(z)));
        files.sigmas.push_back(beside(xpp::symbolOf(z) + "-sigma"));
    }
    // An empty name means that there is no total, and FileMapSink then makes no writer for it.
    if (hasTotal) files.total = beside("total");
    files.reducedChiSquare = beside("chi2");
    for (const std::string& extra : extraMaps) files.extras.push_back(beside(extra));
    return files;
}

void refuseMapWithoutValue(const SpectrumMapSummary& summary) {
    // One pixel with a value is enough, and a map of no pixels passes too. If none has a value,
    // each pixel was recorded as refused, so the lowest of them is pixel 0 and the message can
    // speak of the first pixel.
    if (summary.pixels == 0 || summary.withValue > 0) return;
    throw AnalysisError("No pixel of the map has a value; the first pixel: " + summary.firstRefusal);
}

SpectrumMapSummary quantifySpectrumMapFiles(const SpectrumMapQuantifier& quantifier, const SpectrumImage& image,
                                            const fs::path& output, const std::vector<fs::path>& inputs,
                                            unsigned threads, const MapProgress& progress) {
    const SpectrumPixelAnalysis& analysis = quantifier.analysis();
    const SpectrumMapFiles files =
        spectrumMapFilesOf(output, quantifier.reported(), analysis.extraMaps(), analysis.hasTotal());
    // Lists all files the map will produce, so that a derived name such as the sigma map of an
    // element is compared with the inputs just like the output itself. The comparison must come
    // before the sink is made, since that creates the writers.
    std::vector<fs::path> written = {files.stack, files.reducedChiSquare};
    if (!files.total.empty()) written.push_back(files.total);
    written.insert(written.end(), files.elements.begin(), files.elements.end());
    written.insert(written.end(), files.sigmas.begin(), files.sigmas.end());
    written.insert(written.end(), files.extras.begin(), files.extras.end());
    for (const fs::path& input : inputs)
        for (const fs::path& file : written) refuseOutputOverInput(input, file);
    FileMapSink sink(files, quantifier.mapShape(), quantifier.reported().size());
    const SpectrumMapSummary summary = quantifier.quantify(image, sink, threads, progress);
    // Stands between quantifying and committing: a map without any value throws here, and an
    // exception from quantify also leaves before the commit.
    refuseMapWithoutValue(summary);
    sink.commit();
    return summary;
}

MapPictures mapPicturesOf(const std::vector<std::size_t>& mapShape, const float* fractions,
                          const std::vector<std::string>& symbols, const std::vector<std::string>& composite,
                          std::optional<double> pixelSize, const std::string& lengthUnit) {
    if (mapShape.empty() || mapShape.size() > 2)
        throw AnalysisError("Pictures are drawn of maps of rows and columns, not of " + npyShapeText(mapShape));
    // A map with a single axis is drawn as one row.
    const std::size_t rows = mapShape.size() == 2 ? mapShape[0] : 1, columns = mapShape.back();
    const std::size_t e = symbols.size();
    const auto pictureOf = [&](std::size_t index) {
        plot::MapPicture picture;
        picture.rows = rows;
        picture.columns = columns;
        picture.title = symbols[index];
        picture.scaleLabel = "wt %";
        picture.pixelSize = pixelSize;
        picture.lengthUnit = lengthUnit;
        picture.values.resize(rows * columns);
        // The fractions hold e values per pixel, so one element is every e-th value. The factor
        // turns a mass fraction of 0.25 into 25 wt %, and a pixel without a value stays NaN.
        for (std::size_t p = 0; p < rows * columns; ++p) picture.values[p] = 100 * fractions[p * e + index];
        return picture;
    };
    MapPictures result;
    for (std::size_t i = 0; i < e; ++i) result.pictures.emplace_back(symbols[i], plot::pictureOf(pictureOf(i)));
    if (composite.empty()) return result;
    if (composite.size() != 3) throw AnalysisError("A composite picture takes three elements, not " + std::to_string(composite.size()));
    std::array<plot::MapPicture, 3> three;
    std::string name = "composite";
    for (std::size_t c = 0; c < 3; ++c) {
        // The three elements are looked up in the order given, which decides both their place in
        // the composite and its name: Fe, Si, O gives composite-Fe-Si-O.
        const auto at = std::find(symbols.begin(), symbols.end(), composite[c]);
        if (at == symbols.end()) throw AnalysisError("The composite names " + composite[c] + ", which is not mapped");
        three[c] = pictureOf(static_cast<std::size_t>(at - symbols.begin()));
        name += "-" + composite[c];
    }
    result.pictures.emplace_back(name, plot::compositeOf(three));
    return result;
}

void writeMapPictures(const fs::path& directory, const MapPictures& pictures, const std::vector<fs::path>& inputs) {
    std::error_code error;
    // The form with an error code does not throw, so a path that is missing or cannot be examined
    // gets the same message as one that is not a directory.
    if (!fs::is_directory(directory, error))
        throw AnalysisError("Cannot write the pictures into " + directory.string() + ": it is not a directory");
    for (const auto& [name, image] : pictures.pictures) plot::writePng(directory / (name + ".png"), image, inputs);
}

}  // namespace xq
