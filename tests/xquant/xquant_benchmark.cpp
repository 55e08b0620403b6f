// Pixels per second of xquant map for each method, 4 and 12 lines, on one thread and on all cores,
// with the composition-free terms formed once per map (precomputed) against the whole computation
// for every pixel (plain). Run by hand: build-dir/tests/xquant/xq_xquant_benchmark
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "framework/element_table.h"
#include "xquant/map_run.h"
#include "xquant/pixel_quantifier.h"

namespace xq {
namespace {

constexpr const char* fourLines[] = {"SI", "CR", "FE", "NI"};
constexpr const char* twelveLines[] = {"NA", "MG", "AL", "SI", "P", "S", "CA", "TI", "CR", "MN", "FE", "NI"};
// Pixels per iteration: a 128 x 128 map on one thread, a 512 x 512 map on all cores (so that
// starting the threads does not count).
constexpr std::size_t oneThreadPixels = 1 << 14;
constexpr std::size_t allCoresPixels = 1 << 18;

MapSettings settingsFor(MethodOptions options, bool twelve) {
    MapSettings s;
    s.options = options;
    const auto add = [&s](const char* symbol) {
        ElementEntry& e = s.lines[++s.lines.elementCount];
        e.symbol = symbol;
        e.atomicNumber = static_cast<float>(lookUpSymbol(symbol));
        e.lineName = "K  ";
        e.lineCode = 1;
    };
    if (twelve)
        for (const char* symbol : twelveLines) add(symbol);
    else
        for (const char* symbol : fourLines) add(symbol);
    s.conditions = readConditionsText("Cond.dat", "20\r\n0\r\n40\r\n0\r\n", options.method);
    s.layers = readDetectorText("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
    return s;
}

void pixelsPerSecond(benchmark::State& state, MethodOptions options, bool twelve, bool allCores, bool plain) {
    const MapSettings settings = settingsFor(options, twelve);
    const PixelQuantifier quantifier(settings);
    const std::size_t n = static_cast<std::size_t>(settings.lines.elementCount);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> counts(100, 20000);
    const std::size_t pixels = allCores ? allCoresPixels : oneThreadPixels;
    std::vector<float> intensities(pixels * n), fractions(pixels * n);
    for (float& value : intensities) value = counts(generator);
    const unsigned threads = allCores ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    for (auto _ : state) {
        const MapSummary summary =
            quantifyMap(quantifier, intensities.data(), fractions.data(), pixels, threads, {}, plain);
        benchmark::DoNotOptimize(summary.withValue);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
    state.counters["threads"] = threads;
}

void registerAll() {
    const struct {
        const char* name;
        MethodOptions options;
    } methods[] = {
        {"zafquant", {Method::zafquant}},
        {"semiquant", {Method::semiquant}},
        {"microquant", {Method::microquant, Spectrometer::energyDispersive}},
        {"thinfilm", {Method::thinfilm}},
    };
    for (const auto& m : methods)
        for (const bool twelve : {false, true})
            for (const bool allCores : {false, true})
                for (const bool plain : {false, true}) {
                    const std::string name = std::string(m.name) + (twelve ? "/12lines" : "/4lines") +
                                             (allCores ? "/allcores" : "/1thread") +
                                             (plain ? "/plain" : "/precomputed");
                    benchmark::RegisterBenchmark(name.c_str(), pixelsPerSecond, m.options, twelve, allCores,
                                                 plain)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->MinTime(0.3);
                }
}

const int registered = (registerAll(), 0);

}  // namespace
}  // namespace xq
