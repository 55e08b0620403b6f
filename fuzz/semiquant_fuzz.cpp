// Fuzz target: the semiquant readers, refusals and computation on fuzzed element tables and
// conditions; every result is finite or the run ends with an AnalysisError.
#include "semiquant/concentrations.h"
#include "support/analysis_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xq;
    static const ProgramSettings settings = [] {
        ProgramSettings s = fuzz::readerSettingsOf(fuzz::Program::semiquant);
        s.checkInput = [](const AnalysisInput& in) { semiquant::checkInput(in.table, in.conditions); };
        s.compute = [](const AnalysisInput& in) {
            return semiquant::quantify(in.table, in.conditions, in.layers);
        };
        return s;
    }();
    return fuzz::checkComputation(settings, data, size);
}
