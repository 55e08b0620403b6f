/*
 * Computes weight fractions for the pixels of a map in parallel blocks and counts how the pixels
 * ended. The in-memory overloads and quantifyMapFile wrap their data in a source and a sink and
 * end in the same quantifyMap, which sizes the blocks and hands them to runBlocks. There each
 * worker takes the next block number, gets intensities from the source, has them quantified where
 * the sink says and gives the result to the sink. Buffers and counts belong to one worker and are
 * added up after the threads have joined. For files, the writer is committed last, after the check
 * that some pixel has a value.
 */
#include "xquant/map_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "xquant/map_files.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// A block's intensities (this many floats at most) and its weight fractions together stay within
// a core's second-level cache, and a file is read and written in parts large enough that the calls
// cost little.
constexpr std::size_t blockFloats = 1 << 15;
// The whole computation of a pixel is grouped by this many on the shortened paths.
constexpr std::size_t pixelGroup = 8;

/// Pixels a thread takes at a time: a block that fits the cache, but small enough on a small map
/// that every thread gets a share of several blocks.
std::size_t blockPixelsFor(std::size_t pixels, std::size_t lineCount, unsigned threads) {
    // Rounded down to whole groups, but at least one: 10 lines give 3276 pixels, then 3272; 5000
    // lines give 6, which rounds to 0 and is raised to 8.
    const std::size_t cached =
        std::max(pixelGroup, blockFloats / std::max<std::size_t>(lineCount, 1) / pixelGroup * pixelGroup);
    // About 16 blocks per thread, rounded up to whole groups: 100000 pixels on 4 threads give
    // 1562, then 1568. `threads` must not be 0 here; quantifyMap raises it to 1 first.
    const std::size_t shared =
        (pixels / (std::size_t{threads} * 16) + pixelGroup - 1) / pixelGroup * pixelGroup;
    // std::clamp needs its lower bound not to exceed the upper one, hence the min: with 1000 lines
    // `cached` is only 32. An empty map has `shared` 0 but still gets a block size above 0, by
    // which quantifyMap divides.
    return std::clamp(shared, std::min<std::size_t>(64, cached), cached);
}

/// What one thread keeps, on cache lines of its own: the progress bar reads `done` now and then
/// without making the threads share a counter.
struct alignas(64) WorkerState {
    std::atomic<std::size_t> done{0};
};

void tally(PixelOutcome outcome, MapSummary& summary) {
    switch (outcome) {
        case PixelOutcome::value:
            ++summary.withValue;
            break;
        case PixelOutcome::allZero:
            ++summary.allZero;
            break;
        case PixelOutcome::badIntensity:
            ++summary.badIntensity;
            break;
        case PixelOutcome::refused:
            ++summary.refused;
            break;
    }
}

/// tally of a block's pixels. Most have a value: eight outcomes are read at once, and only the
/// pixels without a value are told apart.
void tallyBlock(const PixelOutcome* outcomes, std::size_t count, MapSummary& summary) {
    // The test of eight outcomes as one integer holds only while an outcome is one byte and
    // `value` is 0; a new order of the enumerators must keep that.
    static_assert(sizeof(PixelOutcome) == 1 && static_cast<unsigned char>(PixelOutcome::value) == 0);
    std::size_t withoutValue = 0;
    const auto tallyWithout = [&](std::size_t first, std::size_t end) {
        for (std::size_t p = first; p < end; ++p)
            if (outcomes[p] != PixelOutcome::value) {
                tally(outcomes[p], summary);
                ++withoutValue;
            }
    };
    std::size_t p = 0;
    for (; p + 8 <= count; p += 8) {
        std::uint64_t eight;
        // Copied rather than read through a cast pointer, which would break the aliasing and
        // alignment rules.
        std::memcpy(&eight, outcomes + p, sizeof eight);
        if (eight != 0) tallyWithout(p, p + 8);
    }
    // The last count % 8 outcomes, which do not fill a word: of 20 pixels, 16 to 19.
    tallyWithout(p, count);
    // Pixels with a value are counted by subtraction, as tallyWithout passes over them: 20 pixels
    // with 3 others add 17.
    summary.withValue += count - withoutValue;
}

class MemorySource : public PixelSource {
public:
    MemorySource(const float* values, std::size_t lineCount) : values_(values), lineCount_(lineCount) {}
    // No copy is made: the caller reads the map's own array and `scratch` stays untouched.
    const float* pixels(std::size_t first, std::size_t, float*) const override {
        return values_ + first * lineCount_;
    }

private:
    const float* values_;
    std::size_t lineCount_;
};

class RoundedMemorySource : public PixelSource {
public:
    RoundedMemorySource(const double* values, std::size_t lineCount) : values_(values), lineCount_(lineCount) {}
    const float* pixels(std::size_t first, std::size_t count, float* scratch) const override {
        const double* from = values_ + first * lineCount_;
        // Only the block at hand is converted, into the worker's own scratch, so no float copy of
        // the whole map is needed.
        for (std::size_t i = 0; i < count * lineCount_; ++i) scratch[i] = mapValueOf(from[i]);
        return scratch;
    }

private:
    const double* values_;
    std::size_t lineCount_;
};

class MemorySink : public PixelSink {
public:
    MemorySink(float* values, std::size_t lineCount) : values_(values), lineCount_(lineCount) {}
    // Fractions are formed directly in the result array, which leaves take() nothing to do.
    // Threads need no lock because their blocks cover separate pixel ranges.
    float* place(std::size_t first, std::size_t, float*) override { return values_ + first * lineCount_; }
    void take(std::size_t, std::size_t, const float*) override {}

private:
    float* values_;
    std::size_t lineCount_;
};

class NpySource : public PixelSource {
public:
    explicit NpySource(const NpyMapReader& reader) : reader_(reader) {}
    const float* pixels(std::size_t first, std::size_t count, float* scratch) const override {
        reader_.read(first, count, scratch);
        return scratch;
    }

private:
    // Held by reference, so the reader must outlive this source.
    const NpyMapReader& reader_;
};

class NpySink : public PixelSink {
public:
    explicit NpySink(NpyMapWriter& writer) : writer_(writer) {}
    void take(std::size_t first, std::size_t count, const float* weightFractions) override {
        writer_.write(first, count, weightFractions);
    }

private:
    NpyMapWriter& writer_;
};

/// Rows formed on every thread, written in pixel order: a block waits until those before it are
/// written. The block written next is always held by a thread that is not waiting.
class CsvSink : public PixelSink {
public:
    explicit CsvSink(CsvMapWriter& writer) : writer_(writer) {}
    void take(std::size_t first, std::size_t count, const float* weightFractions) override {
        // The text is formed before the lock is taken, so threads do this work side by side and
        // only the append is done in turn.
        const std::string rows = writer_.rows(count, weightFractions);
        std::unique_lock lock(mutex_);
        // A block's turn comes when the pixels written equal its first pixel. Blocks must
        // therefore be handed out in ascending order without gaps, as runBlocks does; a block
        // never handed in would hold up all later ones until stop().
        turn_.wait(lock, [&] { return written_ == first || stopped_; });
        // After a failure the rows are dropped, even if it is this block's turn.
        if (stopped_) return;
        writer_.append(rows);
        written_ += count;
        turn_.notify_all();
    }
    void stop() override {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        turn_.notify_all();
    }

private:
    CsvMapWriter& writer_;
    std::mutex mutex_;
    std::condition_variable turn_;
    // Counted in pixels, not blocks, to compare with `first`.
    std::size_t written_ = 0;
    bool stopped_ = false;
};

}  // namespace

// 3 blocks on 8 threads give 3; 0 blocks or 0 threads still give 1. Applying it to its own result
// changes nothing, so quantifyMap can size its scratch by it beforehand.
unsigned threadsForBlocks(std::size_t blocks, unsigned threads) {
    return std::max(1u, std::min<unsigned>(std::max(1u, threads), static_cast<unsigned>(std::max<std::size_t>(blocks, 1))));
}

unsigned runBlocks(std::size_t blocks, unsigned threads, std::size_t pixels,
                   const std::function<std::size_t(std::size_t block, unsigned worker)>& work,
                   const MapProgress& progress, const std::function<void()>& stop) {
    threads = threadsForBlocks(blocks, threads);
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned finishedWorkers = 0;
    std::vector<WorkerState> states(threads);
    // Must be called from a catch block, since it takes the current exception. Later failures
    // return early, which keeps the first one and lets `stop` run once. `stop` runs outside the
    // mutex, and after `failed` is set, so that threads it wakes take no further block.
    const auto fail = [&] {
        {
            const std::lock_guard lock(mutex);
            if (failure) return;
            failure = std::current_exception();
        }
        failed = true;
        if (stop) stop();
    };

    const auto worker = [&](unsigned index) {
        try {
            std::size_t done = 0;
            while (!failed.load(std::memory_order_relaxed)) {
                // Relaxed order is enough: the increment alone makes each block number go to one
                // thread, and numbers past the end just finish the loop.
                const std::size_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
                if (block >= blocks) break;
                done += work(block, index);
                // Stores the worker's running total; the worker is the only writer, so no atomic
                // addition is needed.
                states[index].done.store(done, std::memory_order_relaxed);
            }
        } catch (...) {
            fail();
        }
        // Reached after a failure too, as the catch above swallows it; otherwise the progress loop
        // would wait forever.
        const std::lock_guard lock(mutex);
        ++finishedWorkers;
        finished.notify_all();
    };

    std::vector<std::thread> workers;
    // Without a progress bar the calling thread is one of the workers; with one, it draws the bar.
    for (unsigned t = progress ? 0 : 1; t < threads; ++t) workers.emplace_back(worker, t);
    if (progress) {
        std::unique_lock lock(mutex);
        // False after 100 ms with workers still running, which draws the bar once more; true ends
        // the loop at once when the last worker finishes.
        while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return finishedWorkers == threads; })) {
            std::size_t done = 0;
            for (const WorkerState& state : states) done += state.done.load(std::memory_order_relaxed);
            // Released during the call so that finishing workers are not held up, and because
            // fail() locks the same mutex and would deadlock. After a throw the loop goes on until
            // the workers have ended.
            lock.unlock();
            try {
                if (!failed) progress(done, pixels);
            } catch (...) {
                fail();
            }
            lock.lock();
        }
    } else {
        worker(0);
    }
    // The workers refer to this function's locals, so all must end before it returns or throws.
    // Joining also makes `failure` readable without the lock.
    for (std::thread& w : workers) w.join();
    if (failure) std::rethrow_exception(failure);
    // The loop may end before the last blocks were reported, so the full count is given once more,
    // on success only.
    if (progress) progress(pixels, pixels);
    return threads;
}

MapSummary quantifyMap(const PixelQuantifier& quantifier, const PixelSource& source, PixelSink& sink,
                       std::size_t pixels, unsigned threads, const MapProgress& progress, bool plain) {
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());
    threads = std::max(1u, threads);
    const std::size_t blockPixels = blockPixelsFor(pixels, n, threads);
    const std::size_t blocks = (pixels + blockPixels - 1) / blockPixels;
    const unsigned used = threadsForBlocks(blocks, threads);

    struct alignas(64) Scratch {
        std::vector<float> intensities, fractions;
        std::vector<PixelOutcome> outcomes;
        MapSummary summary;
    };
    std::vector<Scratch> scratch(used);
    const auto work = [&](std::size_t block, unsigned worker) {
        Scratch& own = scratch[worker];
        // Buffers are made by the worker itself at its first block, so a worker that gets no block
        // allocates none.
        if (own.outcomes.empty()) {
            own.intensities.resize(blockPixels * n);
            own.fractions.resize(blockPixels * n);
            own.outcomes.resize(blockPixels);
        }
        const std::size_t first = block * blockPixels;
        // The last block may be short: with 100000 pixels in blocks of 1568, block 63 starts at
        // 98784 and holds 1216.
        const std::size_t count = std::min(pixels - first, blockPixels);
        const float* intensities = source.pixels(first, count, own.intensities.data());
        float* fractions = sink.place(first, count, own.fractions.data());
        if (plain)
            for (std::size_t p = 0; p < count; ++p)
                own.outcomes[p] = quantifier.quantifyPixelPlainly(intensities + p * n, fractions + p * n);
        else
            quantifier.quantifyPixels(intensities, fractions, count, own.outcomes.data());
        sink.take(first, count, fractions);
        tallyBlock(own.outcomes.data(), count, own.summary);
        return count;
    };
    // Passes a failure on to the sink; without it, threads waiting their turn in CsvSink would
    // never wake and the join would hang.
    runBlocks(blocks, used, pixels, work, progress, [&] { sink.stop(); });

    MapSummary summary;
    summary.pixels = pixels;
    for (const Scratch& state : scratch) {
        summary.withValue += state.summary.withValue;
        summary.allZero += state.summary.allZero;
        summary.badIntensity += state.summary.badIntensity;
        summary.refused += state.summary.refused;
    }
    return summary;
}

MapSummary quantifyMap(const PixelQuantifier& quantifier, const float* intensities, float* weightFractions,
                       std::size_t pixels, unsigned threads, const MapProgress& progress, bool plain) {
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());
    const MemorySource source(intensities, n);
    MemorySink sink(weightFractions, n);
    return quantifyMap(quantifier, source, sink, pixels, threads, progress, plain);
}

MapSummary quantifyMap(const PixelQuantifier& quantifier, const double* intensities, float* weightFractions,
                       std::size_t pixels, unsigned threads, const MapProgress& progress, bool plain) {
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());
    const RoundedMemorySource source(intensities, n);
    MemorySink sink(weightFractions, n);
    return quantifyMap(quantifier, source, sink, pixels, threads, progress, plain);
}

void refuseMapWithoutValue(const MapSummary& summary, const PixelQuantifier& quantifier, const float* firstPixel,
                           const std::string& label) {
    // An empty map is not refused: it has no first pixel to give a reason.
    if (summary.pixels == 0 || summary.withValue > 0) return;
    throw AnalysisError(label + ": no pixel of the map has a value; the first pixel: " +
                        quantifier.reasonWithoutValue(firstPixel));
}

MapSummary quantifyMapFile(const PixelQuantifier& quantifier, const fs::path& input, const fs::path& output,
                           const std::vector<std::string>& lineNames, unsigned threads,
                           const MapProgress& progress, bool plain) {
    const MapFormat inputFormat = mapFormatOf(input);
    const MapFormat outputFormat = mapFormatOf(output);
    // Must come before a writer is made for `output`.
    refuseOutputOverInput(input, output);
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());

    // .npy maps are read a block at a time by the threads; CSV text is parsed first, as a whole.
    std::optional<NpyMapReader> reader;
    // Declared before `source`, as `reader` is, because the source points into one of them and
    // must be destroyed first.
    MapArray parsed;
    std::unique_ptr<PixelSource> source;
    std::vector<std::size_t> shape;
    std::size_t pixels = 0;
    if (inputFormat == MapFormat::npy) {
        reader.emplace(input, n);
        shape = reader->shape();
        pixels = reader->pixelCount();
        source = std::make_unique<NpySource>(*reader);
    } else {
        parsed = readCsvMap(input, n, lineNames);
        shape = parsed.shape;
        pixels = parsed.pixelCount();
        source = std::make_unique<MemorySource>(parsed.values.data(), n);
    }

    // A map in which no pixel has a value is refused with the first pixel's reason, before the
    // output appears.
    const auto refuseWithoutValue = [&](const MapSummary& summary) {
        // Tested here as well, so that pixel 0 is read again only for a refusal, and never from an
        // empty map.
        if (summary.pixels == 0 || summary.withValue > 0) return;
        std::vector<float> first(n);
        refuseMapWithoutValue(summary, quantifier, source->pixels(0, 1, first.data()), input.string());
    };
    if (outputFormat == MapFormat::npy) {
        NpyMapWriter writer(output, shape);
        NpySink sink(writer);
        const MapSummary summary = quantifyMap(quantifier, *source, sink, pixels, threads, progress, plain);
        // Throwing here skips the commit, so no output appears under its name.
        refuseWithoutValue(summary);
        writer.commit();
        return summary;
    }
    // A CSV output has one row per pixel, so `shape` is not carried over; the same `lineNames`
    // check a CSV input's header and form this one.
    CsvMapWriter writer(output, lineNames);
    CsvSink sink(writer);
    const MapSummary summary = quantifyMap(quantifier, *source, sink, pixels, threads, progress, plain);
    refuseWithoutValue(summary);
    writer.commit();
    return summary;
}

}  // namespace xq
