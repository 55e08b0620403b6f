// Quantifying every pixel of a map on several threads: each thread takes a block of pixels at a
// time, small enough for its cache, and reads, converts, quantifies and writes that block itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "xquant/pixel_quantifier.h"

namespace xq {

/// How many pixels ended how.
struct MapSummary {
    std::size_t pixels = 0;
    std::size_t withValue = 0;
    std::size_t allZero = 0;
    std::size_t badIntensity = 0;
    std::size_t refused = 0;

    std::size_t withoutValue() const { return allZero + badIntensity + refused; }
};

/// Called now and then from the calling thread with the pixels done so far.
using MapProgress = std::function<void(std::size_t done, std::size_t pixels)>;

/// Work shared out a block at a time: work(block, worker) for blocks 0 to blocks - 1 on up to
/// `threads` threads (at least 1, at most one per block), each thread taking the next block not
/// taken; work returns the pixels the block held. With `progress` the calling thread reports the
/// pixels done every 100 ms and does no block itself; a progress call that throws (an interrupt
/// asked for) stops the work as a failed block does. The first failure stops every thread before
/// its next block, `stop` is called once, and the failure is rethrown when all have ended.
/// Returns the threads used (workers 0 to that - 1).
unsigned runBlocks(std::size_t blocks, unsigned threads, std::size_t pixels,
                   const std::function<std::size_t(std::size_t block, unsigned worker)>& work,
                   const MapProgress& progress = {}, const std::function<void()>& stop = {});

/// The threads runBlocks uses for `blocks` blocks on `threads` asked.
unsigned threadsForBlocks(std::size_t blocks, unsigned threads);

/// Where a map's intensities come from, a block of pixels at a time, on any thread.
class PixelSource {
public:
    virtual ~PixelSource() = default;
    /// The intensities of pixels first to first + count - 1: in the source's own memory, or read
    /// into `scratch` (room for all of them).
    virtual const float* pixels(std::size_t first, std::size_t count, float* scratch) const = 0;
};

/// Where a map's weight fractions go, a block of pixels at a time, on any thread.
class PixelSink {
public:
    virtual ~PixelSink() = default;
    /// Where the weight fractions of pixels first to first + count - 1 are to be formed: in the
    /// sink's own memory, or `scratch`.
    virtual float* place(std::size_t first, std::size_t count, float* scratch) {
        (void)first;
        (void)count;
        return scratch;
    }
    /// Takes the weight fractions of those pixels, formed where place() said.
    virtual void take(std::size_t first, std::size_t count, const float* weightFractions) = 0;
    /// Called once when a block has failed: a sink that makes threads wait lets them go.
    virtual void stop() {}
};

/// Weight fractions of `pixels` pixels of quantifier.lineCount() intensities each, from `source`
/// into `sink`, on `threads` threads (at least 1). `plain` takes the whole computation for every
/// pixel, as a reference for the shortened one. A block that fails (a file that cannot be read or
/// written) ends the map with its error, after every thread has stopped.
MapSummary quantifyMap(const PixelQuantifier& quantifier, const PixelSource& source, PixelSink& sink,
                       std::size_t pixels, unsigned threads, const MapProgress& progress = {},
                       bool plain = false);

/// The same from `intensities` into `weightFractions` in memory.
MapSummary quantifyMap(const PixelQuantifier& quantifier, const float* intensities, float* weightFractions,
                       std::size_t pixels, unsigned threads, const MapProgress& progress = {},
                       bool plain = false);

/// The same from float64 `intensities` in memory, each rounded as a float64 map's values are
/// (mapValueOf) a block at a time.
MapSummary quantifyMap(const PixelQuantifier& quantifier, const double* intensities, float* weightFractions,
                       std::size_t pixels, unsigned threads, const MapProgress& progress = {},
                       bool plain = false);

/// Refuses a map of pixels in which no pixel has a value, naming `label` and the reason of the
/// first pixel, whose intensities are `firstPixel`.
void refuseMapWithoutValue(const MapSummary& summary, const PixelQuantifier& quantifier, const float* firstPixel,
                           const std::string& label);

/// The same from the map file `input` (.npy or .csv) into the map file `output` (.npy or .csv, its
/// CSV header of `lineNames`). The output, which must not be the input, is made before any pixel
/// is computed and appears under its name only when complete.
MapSummary quantifyMapFile(const PixelQuantifier& quantifier, const std::filesystem::path& input,
                           const std::filesystem::path& output, const std::vector<std::string>& lineNames,
                           unsigned threads, const MapProgress& progress = {}, bool plain = false);

}  // namespace xq
