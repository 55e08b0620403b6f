// Fuzz target: the thinfilm readers, refusals and computation on fuzzed element tables and
// conditions; every result is finite or the run ends with an AnalysisError.
#include "support/analysis_case.h"
#include "thinfilm/quantification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xq;
    static const ProgramSettings settings = [] {
        ProgramSettings s = fuzz::readerSettingsOf(fuzz::Program::thinfilm);
        s.checkInput = [](const AnalysisInput& in) { thinfilm::checkInput(in.table, in.conditions); };
        s.compute = [](const AnalysisInput& in) {
            return thinfilm::quantify(in.table, in.conditions, in.layers);
        };
        return s;
    }();
    return fuzz::checkComputation(settings, data, size);
}
