// Fuzz target: the semiquant readers, refusals and computation on fuzzed element tables and
// conditions; every result is finite or the run ends with an AnalysisError.
#include "support/analysis_case.h"

// The program's own settings run its method's check and computation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xq;
    static const ProgramSettings settings = fuzz::readerSettingsOf(fuzz::Program::semiquant);
    return fuzz::checkComputation(settings, data, size);
}
