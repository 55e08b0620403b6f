// Time of one whole microquant computation (constants, absorption table and every pass) for
// specimens of 2, 8 and 16 elements, on either spectrometer.
#include <benchmark/benchmark.h>

#include <iterator>

#include "microquant/quantification.h"

namespace xq::microquant {
namespace {

// A plain literal type, so that the specimen can be a constexpr array; tableOf copies its rows
// into the library's records.
struct Element {
    const char* symbol;
    float z;
    float lineCode;  // 1 K, 3 L
    float intensity;
};

// The first n rows make the specimen of n elements; every edge lies below the 20 keV beam.
constexpr Element specimen[] = {
    {"FE", 26, 1, 1000}, {"NI", 28, 1, 500}, {"MG", 12, 1, 310}, {"AL", 13, 1, 420},
    {"SI", 14, 1, 530},  {"CA", 20, 1, 340}, {"TI", 22, 1, 450}, {"AU", 79, 3, 140},
    {"NA", 11, 1, 120},  {"P", 15, 1, 230},  {"S", 16, 1, 170},  {"CR", 24, 1, 560},
    {"MN", 25, 1, 260},  {"CU", 29, 1, 610}, {"ZN", 30, 1, 380}, {"PB", 82, 3, 250},
};
// Ties the list to the capacity of the table: a change of maxElements stops the build until the
// rows here, and with them the largest size measured, are adapted.
static_assert(std::size(specimen) == maxElements);

// n must not exceed the 16 rows of specimen, which is indexed without a check.
ElementTable tableOf(int n) {
    ElementTable table;
    for (int i = 1; i <= n; ++i) {
        // The specimen counts from 0 and the table from 1, so i = 1 copies FE into table[1].
        const Element& e = specimen[i - 1];
        ElementEntry& entry = table[++table.elementCount];
        entry.symbol = e.symbol;
        entry.atomicNumber = e.z;
        entry.lineName = e.lineCode == 1 ? "K  " : "L  ";
        entry.lineCode = e.lineCode;
        entry.intensity = e.intensity;
    }
    return table;
}

void run(benchmark::State& state, Spectrometer spectrometer) {
    const ElementTable table = tableOf(static_cast<int>(state.range(0)));
    AnalysisConditions conditions;
    conditions.voltageKv = 20;
    // Only the loop body is timed; the table and the conditions are built beforehand and reused.
    for (auto _ : state) {
        ResultRows rows = quantify(table, conditions, spectrometer);
        // Keeps the compiler from dropping a computation whose result is not used.
        benchmark::DoNotOptimize(rows);
    }
    // quantify returns rows without a pass count, so the steps are run once more outside the
    // timing. The count helps to tell a slower pass from a specimen that needs more passes.
    const ElementConstantsTable elements = elementConstantsTable(table, spectrometer);
    PerElement intensities{};
    for (int i = 1; i <= table.elementCount; ++i) intensities[i] = table[i].intensity;
    state.counters["passes"] =
        iterate(elements, massAbsorptionTable(elements), intensities, conditions.voltageKv).passCount;
}

void EnergyDispersive(benchmark::State& state) { run(state, Spectrometer::energyDispersive); }
void WavelengthDispersive(benchmark::State& state) { run(state, Spectrometer::wavelengthDispersive); }

// The size of 2 has K lines only; from 8 on, gold brings in an L line.
BENCHMARK(EnergyDispersive)->Arg(2)->Arg(8)->Arg(16);
BENCHMARK(WavelengthDispersive)->Arg(2)->Arg(8)->Arg(16);

}  // namespace
}  // namespace xq::microquant

BENCHMARK_MAIN();
