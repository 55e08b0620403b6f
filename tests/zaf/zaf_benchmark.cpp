// Time of the whole zafquant computation (first stage and three refinement passes) for lists of
// 1, 4 and 16 elements under the reference conditions.
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/zaf/zaf_test_support.h"
#include "zaf/input_check.h"
#include "zaf/refinement.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;

// The four-element reference sample first, then twelve more K lines and L and M lines.
const std::vector<Analysed> sixteenElements = {
    siK,
    feK,
    agL,
    auM,
    {"NA", 11, "K  ", 1, 120},
    {"MG", 12, "K  ", 1, 340},
    {"AL", 13, "K  ", 1, 560},
    {"K ", 19, "K  ", 1, 210},
    {"CA", 20, "K  ", 1, 480},
    {"TI", 22, "K  ", 1, 150},
    {"CR", 24, "K  ", 1, 390},
    {"MN", 25, "K  ", 1, 95},
    niK,
    {"CU", 29, "K  ", 1, 260},
    {"ZN", 30, "K  ", 1, 180},
    {"BA", 56, "L  ", 2, 70},
};

void zafQuantifyElements(benchmark::State& state) {
    const std::vector<Analysed> elements(sixteenElements.begin(), sixteenElements.begin() + state.range(0));
    const ElementTable table = tableOf(elements);
    checkInput(table, reference);
    const DetectorLayers layers = exampleDetector();
    for (auto _ : state) {
        ResultRows rows = quantify(table, reference, layers);
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(std::to_string(table.elementCount) + " elements");
}
BENCHMARK(zafQuantifyElements)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace xq::zaf
