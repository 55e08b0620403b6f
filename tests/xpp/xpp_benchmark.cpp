// Analyses per second of the XPP step of a map pixel: eight K lines against pure standards at
// 20 kV, k-ratios of five phases (the elements a phase lacks at 0 or at a little noise above it),
// quantified alone and with the slopes the sigmas are formed from. Run by hand, not a test.
#include <benchmark/benchmark.h>

#include <vector>

#include "xpp/xpp.h"

namespace {

using namespace xq::xpp;

const int elements[] = {12, 13, 14, 22, 24, 25, 26, 28};

const Material phases[] = {
    {{26, 0.70}, {24, 0.18}, {28, 0.09}, {25, 0.02}, {14, 0.01}},
    {{26, 0.85}, {24, 0.13}, {25, 0.01}, {14, 0.01}},
    {{22, 0.94}, {13, 0.06}},
    {{13, 0.95}, {12, 0.03}, {14, 0.02}},
    {{28, 0.60}, {24, 0.20}, {26, 0.10}, {22, 0.05}, {13, 0.05}},
};

Quantifier quantifier() {
    QuantificationSetup setup;
    for (const int z : elements) setup.lines.push_back({parseXrayLine(symbolOf(z) + ":K"), {}});
    setup.conditions = {20.0, 35.0};
    return Quantifier(setup);
}

/// Per phase its k-ratios; an element the phase lacks gets 0 or, every other one, 0.002.
std::vector<std::vector<double>> kRatiosOf(const Quantifier& q) {
    std::vector<std::vector<double>> all;
    for (const Material& phase : phases) {
        Material specimen;
        for (const int z : elements) {
            double fraction = 0;
            for (const Constituent& c : phase)
                if (c.atomicNumber == z) fraction = c.massFraction;
            specimen.push_back({z, fraction});
        }
        const std::vector<LinePrediction> predicted = q.predict(specimen);
        std::vector<double> k;
        bool noise = false;
        for (std::size_t i = 0; i < predicted.size(); ++i) {
            double value = predicted[i].kRatio;
            if (value == 0 && (noise = !noise)) value = 0.002;
            k.push_back(value);
        }
        all.push_back(k);
    }
    return all;
}

void quantifyPhases(benchmark::State& state, bool withSlopes) {
    const Quantifier q = quantifier();
    const std::vector<std::vector<double>> k = kRatiosOf(q);
    std::vector<double> slopes;
    std::size_t analyses = 0, iterations = 0;
    for (auto _ : state) {
        for (const std::vector<double>& ratios : k) {
            const QuantificationResult r = withSlopes ? q.quantify(ratios, slopes) : q.quantify(ratios);
            benchmark::DoNotOptimize(r.elements.data());
            iterations += static_cast<std::size_t>(r.iterations);
        }
        analyses += k.size();
    }
    state.counters["analyses/s"] = benchmark::Counter(static_cast<double>(analyses), benchmark::Counter::kIsRate);
    state.counters["iterations"] = static_cast<double>(iterations) / static_cast<double>(analyses);
}

void BM_XppQuantify(benchmark::State& state) { quantifyPhases(state, false); }
void BM_XppQuantifyWithSlopes(benchmark::State& state) { quantifyPhases(state, true); }

BENCHMARK(BM_XppQuantify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XppQuantifyWithSlopes)->Unit(benchmark::kMicrosecond);

}  // namespace
