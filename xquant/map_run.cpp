#include "xquant/map_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
    const std::size_t cached =
        std::max(pixelGroup, blockFloats / std::max<std::size_t>(lineCount, 1) / pixelGroup * pixelGroup);
    const std::size_t shared =
        (pixels / (std::size_t{threads} * 16) + pixelGroup - 1) / pixelGroup * pixelGroup;
    return std::clamp(shared, std::min<std::size_t>(64, cached), cached);
}

/// What one thread keeps, on cache lines of its own: the progress bar reads `done` now and then
/// without making the threads share a counter.
struct alignas(64) WorkerState {
    std::atomic<std::size_t> done{0};
    MapSummary summary;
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

class MemorySource : public PixelSource {
public:
    MemorySource(const float* values, std::size_t lineCount) : values_(values), lineCount_(lineCount) {}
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
        const std::string rows = writer_.rows(count, weightFractions);
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [&] { return written_ == first || stopped_; });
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
    std::size_t written_ = 0;
    bool stopped_ = false;
};

}  // namespace

MapSummary quantifyMap(const PixelQuantifier& quantifier, const PixelSource& source, PixelSink& sink,
                       std::size_t pixels, unsigned threads, const MapProgress& progress, bool plain) {
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());
    threads = std::max(1u, threads);
    const std::size_t blockPixels = blockPixelsFor(pixels, n, threads);
    const std::size_t blocks = (pixels + blockPixels - 1) / blockPixels;
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(blocks, 1))));

    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned finishedWorkers = 0;
    std::vector<WorkerState> states(threads);

    const auto work = [&](unsigned worker) {
        try {
            std::vector<float> intensityBlock(blockPixels * n), fractionBlock(blockPixels * n);
            std::vector<PixelOutcome> outcomes(blockPixels);
            MapSummary summary;
            std::size_t done = 0;
            while (!failed.load(std::memory_order_relaxed)) {
                const std::size_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
                if (block >= blocks) break;
                const std::size_t first = block * blockPixels;
                const std::size_t count = std::min(pixels - first, blockPixels);
                const float* intensities = source.pixels(first, count, intensityBlock.data());
                float* fractions = sink.place(first, count, fractionBlock.data());
                if (plain)
                    for (std::size_t p = 0; p < count; ++p)
                        outcomes[p] = quantifier.quantifyPixelPlainly(intensities + p * n, fractions + p * n);
                else
                    quantifier.quantifyPixels(intensities, fractions, count, outcomes.data());
                sink.take(first, count, fractions);
                for (std::size_t p = 0; p < count; ++p) tally(outcomes[p], summary);
                done += count;
                states[worker].done.store(done, std::memory_order_relaxed);
            }
            states[worker].summary = summary;
        } catch (...) {
            {
                const std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
            }
            failed = true;
            sink.stop();
        }
        const std::lock_guard lock(mutex);
        ++finishedWorkers;
        finished.notify_all();
    };

    std::vector<std::thread> workers;
    // Without a progress bar the calling thread is one of the workers; with one, it draws the bar.
    for (unsigned t = progress ? 0 : 1; t < threads; ++t) workers.emplace_back(work, t);
    if (progress) {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return finishedWorkers == threads; })) {
            std::size_t done = 0;
            for (const WorkerState& state : states) done += state.done.load(std::memory_order_relaxed);
            lock.unlock();
            progress(done, pixels);
            lock.lock();
        }
    } else {
        work(0);
    }
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    if (progress) progress(pixels, pixels);

    MapSummary summary;
    summary.pixels = pixels;
    for (const WorkerState& state : states) {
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

MapSummary quantifyMapFile(const PixelQuantifier& quantifier, const fs::path& input, const fs::path& output,
                           const std::vector<std::string>& lineNames, unsigned threads,
                           const MapProgress& progress, bool plain) {
    const MapFormat inputFormat = mapFormatOf(input);
    const MapFormat outputFormat = mapFormatOf(output);
    refuseOutputOverInput(input, output);
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());

    // .npy maps are read a block at a time by the threads; CSV text is parsed first, as a whole.
    std::optional<NpyMapReader> reader;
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

    if (outputFormat == MapFormat::npy) {
        NpyMapWriter writer(output, shape);
        NpySink sink(writer);
        const MapSummary summary = quantifyMap(quantifier, *source, sink, pixels, threads, progress, plain);
        writer.commit();
        return summary;
    }
    CsvMapWriter writer(output, lineNames);
    CsvSink sink(writer);
    const MapSummary summary = quantifyMap(quantifier, *source, sink, pixels, threads, progress, plain);
    writer.commit();
    return summary;
}

}  // namespace xq
