// Pixels per second of xquant map for each method at 4 and 12 lines:
//   kernel        quantifyPixels on one block that stays in the cache, one core (kernel-plain: the whole
//                 computation for every pixel, for comparison);
//   map-memory    a whole map from an array in memory into another, on one core and on all;
//   map-file      a whole map from a .npy file into a .npy file, as `xquant map` does it, on one core and
//                 on all;
//   memcpy        a copy of the map's input into a buffer of its output's size, on one core and on all:
//                 the memory's limit, measured in the same run. Each map row gives its bytes per second
//                 (input and output together) and that as a fraction of memcpy's (vs_memcpy).
// Run by hand: build-dir/tests/xquant/xq_xquant_benchmark [--benchmark_filter=semiquant/4lines]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "framework/element_table.h"
#include "xquant/map_files.h"
#include "xquant/map_run.h"
#include "xquant/pixel_quantifier.h"

namespace xq {
namespace {

namespace fs = std::filesystem;

constexpr const char* fourLines[] = {"SI", "CR", "FE", "NI"};
constexpr const char* twelveLines[] = {"NA", "MG", "AL", "SI", "P", "S", "CA", "TI", "CR", "MN", "FE", "NI"};
constexpr std::size_t kernelPixels = 4096;

struct MethodCase {
    const char* name;
    MethodOptions options;
    std::size_t mapPixels;  ///< a 2048 x 2048 map for the fast methods, 256 x 256 for the iterating ones
};

const MethodCase methods[] = {
    {"zafquant", {Method::zafquant}, 256 * 256},
    {"semiquant", {Method::semiquant}, 2048 * 2048},
    {"microquant", {Method::microquant, Spectrometer::energyDispersive}, 256 * 256},
    {"thinfilm", {Method::thinfilm}, 2048 * 2048},
};

unsigned allCores() { return std::max(1u, std::thread::hardware_concurrency()); }

MapSettings settingsFor(MethodOptions options, std::size_t lineCount) {
    MapSettings s;
    s.options = options;
    for (std::size_t i = 0; i < lineCount; ++i) {
        ElementEntry& e = s.lines[++s.lines.elementCount];
        e.symbol = lineCount == 4 ? fourLines[i] : twelveLines[i];
        e.atomicNumber = static_cast<float>(lookUpSymbol(e.symbol));
        e.lineName = "K  ";
        e.lineCode = 1;
    }
    s.conditions = readConditionsText("Cond.dat", "20\r\n0\r\n40\r\n0\r\n", options.method);
    s.layers = readDetectorText("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
    return s;
}

std::vector<float> countsFor(std::size_t values) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> counts(100, 20000);
    std::vector<float> intensities(values);
    for (float& value : intensities) value = counts(generator);
    return intensities;
}

/// The same map as a .npy file, made once per size in a scratch directory.
class MapFiles {
public:
    MapFiles() {
        std::string pattern = (fs::temp_directory_path() / "xq-benchmark-XXXXXX").string();
        directory_ = ::mkdtemp(pattern.data());
    }
    ~MapFiles() {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    fs::path input(std::size_t pixels, std::size_t lineCount) {
        const fs::path file = directory_ / ("in-" + std::to_string(pixels) + "x" + std::to_string(lineCount) + ".npy");
        if (!fs::exists(file)) {
            MapArray map;
            map.shape = {pixels, lineCount};
            map.values = countsFor(pixels * lineCount);
            writeNpyMap(file, map);
        }
        return file;
    }
    fs::path output() const { return directory_ / "out.npy"; }

private:
    fs::path directory_;
};

MapFiles& mapFiles() {
    static MapFiles files;
    return files;
}

/// A copy of `from` into `to` on `threads` threads, each taking a share.
void copyOn(unsigned threads, const std::vector<char>& from, std::vector<char>& to) {
    const std::size_t share = (from.size() + threads - 1) / threads;
    std::vector<std::thread> copies;
    for (unsigned t = 1; t < threads; ++t)
        copies.emplace_back([&, t] {
            const std::size_t first = std::min(from.size(), t * share);
            std::memcpy(to.data() + first, from.data() + first, std::min(share, from.size() - first));
        });
    std::memcpy(to.data(), from.data(), std::min(share, from.size()));
    for (std::thread& copy : copies) copy.join();
}

/// Bytes per second (read and written together) of copying `bytes` on `threads` threads, the best
/// of several copies; measured once per size and thread count.
double memcpyRate(std::size_t bytes, unsigned threads) {
    static std::map<std::pair<std::size_t, unsigned>, double> rates;
    const auto key = std::make_pair(bytes, threads);
    if (const auto found = rates.find(key); found != rates.end()) return found->second;
    std::vector<char> from(bytes, 1), to(bytes, 2);
    double best = 0;
    for (int run = 0; run < 10; ++run) {
        const auto start = std::chrono::steady_clock::now();
        copyOn(threads, from, to);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, 2.0 * double(bytes) / took.count());
    }
    return rates[key] = best;
}

/// Pixels and bytes per second of a map benchmark that took `seconds` in all, and its bytes per
/// second as a fraction of memcpy's for the same sizes and threads.
void reportMap(benchmark::State& state, std::size_t pixels, std::size_t lineCount, unsigned threads,
               double seconds) {
    const double bytes = 2.0 * double(pixels * lineCount * sizeof(float)) * double(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["threads"] = threads;
    state.counters["vs_memcpy"] = bytes / seconds / memcpyRate(pixels * lineCount * sizeof(float), threads);
}

/// Seconds since `start`.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void kernel(benchmark::State& state, const MethodCase& method, std::size_t lineCount, bool plain) {
    const PixelQuantifier quantifier(settingsFor(method.options, lineCount));
    const std::vector<float> intensities = countsFor(kernelPixels * lineCount);
    std::vector<float> fractions(intensities.size());
    std::vector<PixelOutcome> outcomes(kernelPixels);
    for (auto _ : state) {
        if (plain)
            for (std::size_t p = 0; p < kernelPixels; ++p)
                outcomes[p] = quantifier.quantifyPixelPlainly(&intensities[p * lineCount], &fractions[p * lineCount]);
        else
            quantifier.quantifyPixels(intensities.data(), fractions.data(), kernelPixels, outcomes.data());
        benchmark::DoNotOptimize(fractions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kernelPixels));
}

void mapInMemory(benchmark::State& state, const MethodCase& method, std::size_t lineCount, unsigned threads) {
    const PixelQuantifier quantifier(settingsFor(method.options, lineCount));
    const std::vector<float> intensities = countsFor(method.mapPixels * lineCount);
    std::vector<float> fractions(intensities.size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const MapSummary summary =
            quantifyMap(quantifier, intensities.data(), fractions.data(), method.mapPixels, threads);
        benchmark::DoNotOptimize(summary.withValue);
    }
    reportMap(state, method.mapPixels, lineCount, threads, since(start));
}

void mapFromFile(benchmark::State& state, const MethodCase& method, std::size_t lineCount, unsigned threads) {
    const PixelQuantifier quantifier(settingsFor(method.options, lineCount));
    const fs::path input = mapFiles().input(method.mapPixels, lineCount);
    const std::vector<std::string> names(lineCount, "X K");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const MapSummary summary = quantifyMapFile(quantifier, input, mapFiles().output(), names, threads);
        benchmark::DoNotOptimize(summary.withValue);
    }
    reportMap(state, method.mapPixels, lineCount, threads, since(start));
}

void copyOnly(benchmark::State& state, std::size_t bytes, unsigned threads) {
    std::vector<char> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        copyOn(threads, from, to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(2.0 * double(state.iterations()) * double(bytes)));
    state.counters["threads"] = threads;
}

void registerAll() {
    const auto add = [](const std::string& name, auto... arguments) {
        return benchmark::RegisterBenchmark(name.c_str(), arguments...)->Unit(benchmark::kMillisecond)->MinTime(0.3);
    };
    for (const MethodCase& m : methods)
        for (const std::size_t lineCount : {std::size_t{4}, std::size_t{12}}) {
            const std::string prefix = std::string(m.name) + "/" + std::to_string(lineCount) + "lines/";
            // The kernel by its processor time, which other work on the machine lengthens least; the
            // maps by the time they take.
            add(prefix + "kernel/1core", kernel, m, lineCount, false)->Unit(benchmark::kMicrosecond);
            add(prefix + "kernel-plain/1core", kernel, m, lineCount, true);
            for (const unsigned threads : {1u, allCores()}) {
                const std::string cores = threads == 1 ? "1core" : "allcores";
                add(prefix + "map-memory/" + cores, mapInMemory, m, lineCount, threads)->UseRealTime();
                add(prefix + "map-file/" + cores, mapFromFile, m, lineCount, threads)->UseRealTime();
            }
        }
    std::vector<std::size_t> sizes;
    for (const MethodCase& m : methods)
        for (const std::size_t lineCount : {std::size_t{4}, std::size_t{12}})
            sizes.push_back(m.mapPixels * lineCount * sizeof(float));
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (const std::size_t bytes : sizes)
        for (const unsigned threads : {1u, allCores()})
            add("memcpy/" + std::to_string(bytes >> 10) + "KB/" + (threads == 1 ? "1core" : "allcores"), copyOnly,
                bytes, threads)
                ->UseRealTime();
}

const int registered = (registerAll(), 0);

}  // namespace
}  // namespace xq
