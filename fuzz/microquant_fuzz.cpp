// Fuzz target: the microquant readers, refusals and computation on fuzzed element tables and
// conditions, with either spectrometer; every result is finite or the run ends with an
// AnalysisError.
#include "framework/checked_math.h"
#include "microquant/input_check.h"
#include "microquant/quantification.h"
#include "microquant/eds_wds.h"
#include "support/analysis_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xq;
    static const ProgramSettings settings = [] {
        ProgramSettings s = fuzz::readerSettingsOf(fuzz::Program::microquant);
        s.checkInput = [](const AnalysisInput& in) {
            microquant::checkInput(in.table, in.conditions, microquant::spectrometerFromAnswer(in.spectrometerAnswer));
        };
        s.compute = [](const AnalysisInput& in) {
            const auto spectrometer = microquant::spectrometerFromAnswer(in.spectrometerAnswer);
            if (!spectrometer)
                throw AnalysisError("Unknown spectrometer type \"" + in.spectrometerAnswer + "\"");
            return microquant::quantify(in.table, in.conditions, *spectrometer);
        };
        return s;
    }();
    return fuzz::checkComputation(settings, data, size);
}
