// Time of one thin-film quantification for a small and a full element table.
#include <benchmark/benchmark.h>

#include <initializer_list>

#include "thinfilm/quantification.h"
#include "tests/thinfilm/thin_film_cases.h"

namespace xq::thinfilm {
namespace {

using namespace thinfilmtest;

// Conditions and detector are built before the loop, so only the quantification is timed. The
// qualified call reaches the library function, since this helper has the same name and would hide
// it.
void quantify(benchmark::State& state, const ElementTable& table) {
    const AnalysisConditions conditions = conditionsAt(volts200kV);
    const DetectorLayers layers = exampleDetector();
    for (auto _ : state) {
        ResultRows rows = thinfilm::quantify(table, conditions, layers);
        // Keeps the optimiser from dropping a result that nothing reads.
        benchmark::DoNotOptimize(rows);
    }
    // Counts elements, not tables, so the reported rates of the 3-element and 16-element runs can
    // be compared per element.
    state.SetItemsProcessed(state.iterations() * table.elementCount);
}

void ThreeElements(benchmark::State& state) {
    quantify(state, tableOf({{"FE", 26, 1, 1000}, {"NI", 28, 1, 500}, {"AU", 79, 2, 200}}));
}

// Mixes line codes 1, 2 and 3, so the K, L and M formulas all take part in the time.
void SixteenElements(benchmark::State& state) {
    quantify(state, tableOf({{"MG", 12, 1, 310},
                             {"AL", 13, 1, 420},
                             {"SI", 14, 1, 530},
                             {"P", 15, 1, 120},
                             {"S", 16, 1, 230},
                             {"CA", 20, 1, 340},
                             {"TI", 22, 1, 450},
                             {"CR", 24, 1, 560},
                             {"MN", 25, 1, 170},
                             {"FE", 26, 1, 1000},
                             {"NI", 28, 1, 500},
                             {"CU", 29, 1, 610},
                             {"MO", 42, 2, 220},
                             {"AG", 47, 2, 330},
                             {"AU", 79, 3, 140},
                             {"PB", 82, 2, 250}}));
}

BENCHMARK(ThreeElements);
BENCHMARK(SixteenElements);

}  // namespace
}  // namespace xq::thinfilm

// Expands to main, so it must stand outside the namespaces.
BENCHMARK_MAIN();
