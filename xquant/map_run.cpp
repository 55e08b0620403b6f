#include "xquant/map_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace xq {

namespace {

// Pixels a thread takes at a time: small enough to share the work evenly, large enough that
// taking them costs nothing.
constexpr std::size_t blockPixels = 512;

}  // namespace

MapSummary quantifyMap(const PixelQuantifier& quantifier, const float* intensities, float* weightFractions,
                       std::size_t pixels, unsigned threads, const MapProgress& progress, bool plain) {
    const std::size_t n = static_cast<std::size_t>(quantifier.lineCount());
    const std::size_t blocks = (pixels + blockPixels - 1) / blockPixels;
    threads =
        std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(blocks, 1))));

    std::atomic<std::size_t> nextBlock{0};
    std::atomic<std::size_t> done{0};
    std::vector<MapSummary> counts(threads);

    const auto work = [&](unsigned worker) {
        // Counted locally and handed over once: counters of neighbouring threads share cache lines.
        MapSummary summary;
        for (std::size_t block; (block = nextBlock.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            const std::size_t first = block * blockPixels;
            const std::size_t last = std::min(pixels, first + blockPixels);
            std::array<PixelOutcome, blockPixels> outcomes;
            if (plain)
                for (std::size_t p = first; p < last; ++p)
                    outcomes[p - first] =
                        quantifier.quantifyPixelPlainly(intensities + p * n, weightFractions + p * n);
            else
                quantifier.quantifyPixels(intensities + first * n, weightFractions + first * n, last - first,
                                          outcomes.data());
            for (std::size_t p = first; p < last; ++p) {
                switch (outcomes[p - first]) {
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
            done.fetch_add(last - first, std::memory_order_relaxed);
        }
        counts[worker] = summary;
    };

    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
    if (progress) {
        // The calling thread reports while the others work, then joins the work itself.
        std::thread last(work, 0u);
        while (done.load(std::memory_order_relaxed) < pixels) {
            progress(done.load(std::memory_order_relaxed), pixels);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        last.join();
    } else {
        work(0);
    }
    for (std::thread& worker : workers) worker.join();
    if (progress) progress(pixels, pixels);

    MapSummary summary;
    summary.pixels = pixels;
    for (const MapSummary& c : counts) {
        summary.withValue += c.withValue;
        summary.allZero += c.allZero;
        summary.badIntensity += c.badIntensity;
        summary.refused += c.refused;
    }
    return summary;
}

}  // namespace xq
