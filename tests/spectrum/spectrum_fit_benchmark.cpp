// Spectra per second of the filter fit: one 2048-channel spectrum with 8 families once the
// references are formed, and a 256 x 256 x 2048 float32 cube on 1 to all cores. Run by hand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "spectrum/simulator.h"
#include "spectrum/spectrum_cube.h"
#include "spectrum/spectrum_fit.h"

namespace {

using xq::LineFamily;
using namespace xq::spectrum;

constexpr std::size_t channels = 2048;
const Calibration calibration{-20, 10, 130};

std::vector<FamilyLines> eightFamilies() {
    std::vector<FamilyLines> families;
    // The first entry spells out std::pair because the list's element type is deduced from it; the
    // bare braces after it could not supply one.
    for (const auto& [z, family] : {std::pair{14, LineFamily::K}, {16, LineFamily::K}, {22, LineFamily::K}, {24, LineFamily::K},
                                    {26, LineFamily::K}, {28, LineFamily::K}, {42, LineFamily::L}, {82, LineFamily::M}})
        families.push_back(lineFamilyOf(z, family));
    return families;
}

// Each family gets 0.8 times the counts of the one before, and the factor is applied before the
// first use: at scale 1 they run 4000, 3200 and so on down to about 839. The channel count is left
// at the simulator's default, which must be at least 2048 because cube() copies that many from
// each draw.
std::vector<double> expected(double scale) {
    SimulationSettings settings;
    settings.calibration = calibration;
    settings.continuumAt1KevPerChannel = 20 * scale;
    std::vector<SimulatedFamily> simulated;
    double counts = 5000 * scale;
    for (const FamilyLines& family : eightFamilies()) simulated.push_back({family, counts *= 0.8});
    return expectedSpectrum(settings, simulated);
}

// The references are formed before the loop, so the timing covers the fit of ready counts alone.
void FilterFitOneSpectrum(benchmark::State& state) {
    const std::vector<double> spectrum = poissonDraw(expected(1), 1);
    const FamilyFit fit(eightFamilies(), calibration, spectrum);
    std::vector<float> counts(spectrum.begin(), spectrum.end());
    // One entry per family: these sizes must grow with the list in eightFamilies(), since fit()
    // gets bare pointers.
    double values[8], sigmas[8];
    for (auto _ : state) {
        fit.filterFit().fit(counts.data(), values, sigmas);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(sigmas);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FilterFitOneSpectrum);

// One pixel of a composition map: eight elements' K lines and three L lines beside them (eleven
// components, as `xquant map quantify` fits eight steel and alloy elements), the fit and its reduced
// chi-square of a pixel's counts held as double.
void FitAndChiSquareOfAMapPixel(benchmark::State& state) {
    std::vector<FamilyLines> families;
    for (const int z : {12, 13, 14, 22, 24, 25, 26, 28}) families.push_back(lineFamilyOf(z, LineFamily::K));
    for (const int z : {24, 25, 26}) families.push_back(lineFamilyOf(z, LineFamily::L));
    SimulationSettings settings;
    settings.calibration = calibration;
    settings.continuumAt1KevPerChannel = 0.2;
    std::vector<SimulatedFamily> simulated;
    for (const FamilyLines& family : families) simulated.push_back({family, 300});
    const std::vector<double> mean = expectedSpectrum(settings, simulated);
    // The references come from the noise-free mean while the timed counts are a single Poisson
    // draw of it, as a map's pixels share one prepared fit.
    const FamilyFit fit(families, calibration, mean);
    const std::vector<double> counts = poissonDraw(mean, 1);
    std::vector<double> values(families.size()), sigmas(families.size());
    for (auto _ : state) {
        // The chi-square reads the values this call writes, so the fit has to come first in each
        // pass.
        fit.filterFit().fit(counts.data(), values.data(), sigmas.data());
        benchmark::DoNotOptimize(fit.filterFit().reducedChiSquare(counts.data(), values.data()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FitAndChiSquareOfAMapPixel);

// Times the step the fit benchmarks leave out of their loops: forming the references from a
// spectrum.
void PrepareFamilyFit(benchmark::State& state) {
    const std::vector<double> spectrum = poissonDraw(expected(1), 1);
    const std::vector<FamilyLines> families = eightFamilies();
    for (auto _ : state) benchmark::DoNotOptimize(FamilyFit(families, calibration, spectrum));
}
BENCHMARK(PrepareFamilyFit)->Unit(benchmark::kMillisecond);

// Each pass starts again from the same wrong calibration. At channel 642 it reads -10 + 6432.84 =
// 6422.84 eV where the true one gives 6400, so there is a real shift to find.
void RefineCalibration(benchmark::State& state) {
    const std::vector<double> spectrum = poissonDraw(expected(1), 1);
    const std::vector<FamilyLines> families = eightFamilies();
    for (auto _ : state) benchmark::DoNotOptimize(refineCalibration(spectrum, families, {-10, 10.02, 140}));
}
BENCHMARK(RefineCalibration)->Unit(benchmark::kMillisecond);

const SpectrumCube& cube() {
    // Built once, on the first call, and shared by the runs at every thread count. It holds 65536
    // * 2048 * 4 bytes, which is 512 MiB.
    static const SpectrumCube made = [] {
        SpectrumCube c;
        c.shape = {256, 256, channels};
        c.type = CountType::float32;
        c.data.resize(256 * 256 * channels * sizeof(float));
        std::vector<float> pixel(channels);
        // 64 distinct noisy pixels, repeated: the fit's cost does not depend on the values.
        std::vector<std::vector<float>> pixels;
        for (std::uint64_t drawNumber = 0; drawNumber < 64; ++drawNumber) {
            const std::vector<double> counts = poissonDraw(expected(0.01), drawNumber);
            pixels.emplace_back(counts.begin(), counts.end());
        }
        // Pixel p takes draw p modulo 64, so pixel 65 repeats draw 1.
        for (std::size_t p = 0; p < 256 * 256; ++p)
            std::memcpy(c.data.data() + p * channels * sizeof(float), pixels[p % 64].data(), channels * sizeof(float));
        return c;
    }();
    return made;
}

void FitCube256x256x2048(benchmark::State& state) {
    const SpectrumCube& c = cube();
    // Scale 0.01 * 65536 is the expected sum of the whole cube, given without noise and without
    // adding up its pixels. Calling cube() above the loop keeps its construction out of the
    // timing.
    const FamilyFit fit(eightFamilies(), calibration, expected(0.01 * 65536));
    for (auto _ : state) benchmark::DoNotOptimize(fitCube(c, fit, static_cast<unsigned>(state.range(0))));
    // Items are pixels, so the reported rate is spectra per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(c.pixelCount()));
}
// The argument is the number of threads. Wall-clock time is used because the main thread's CPU
// time would miss work done on other threads and overstate the speed.
BENCHMARK(FitCube256x256x2048)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
