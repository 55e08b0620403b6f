#include "xquant/method_settings.h"

#include "microquant/input_check.h"
#include "semiquant/concentrations.h"
#include "xquant/thinfilm_method.h"
#include "zaf/input_check.h"

namespace xq {

ElementTableForm tableFormOf(Method method) {
    switch (method) {
        case Method::microquant:
            return {.lineCodes = {1, 3, 0}, .upperCase = false};
        case Method::thinfilm:
            return {.lineCodes = {1, 2, 3}, .upperCase = true};
        case Method::zafquant:
        case Method::semiquant:
            break;
    }
    return {.lineCodes = {1, 2, 3}, .upperCase = false};
}

ConditionForms conditionFormsOf(Method method) {
    switch (method) {
        case Method::zafquant:
            return {.keepsDegrees = true, .keepsAngles = true, .keepsVolts = false};
        case Method::semiquant:
            return {.keepsDegrees = false, .keepsAngles = true, .keepsVolts = false};
        case Method::microquant:
            return {.keepsDegrees = false, .keepsAngles = false, .keepsVolts = false};
        case Method::thinfilm:
            break;
    }
    return {.keepsDegrees = false, .keepsAngles = true, .keepsVolts = true};
}

ProgramSettings refusalSettingsOf(const MethodOptions& options) {
    ProgramSettings s{};
    s.programName = methodName(options.method);
    s.tableForm = tableFormOf(options.method);
    s.conditionForms = conditionFormsOf(options.method);
    s.detectorReading = readsDetector(options) ? DetectorReading::beforeTitle : DetectorReading::never;
    // thinfilm leaves all-zero intensities to its own check of the first element.
    s.refusesAllZeroIntensities = options.method != Method::thinfilm;
    switch (options.method) {
        case Method::zafquant:
            s.checkInput = [](const AnalysisInput& in) { checkZafquantInput(in.table, in.conditions); };
            break;
        case Method::semiquant:
            s.checkInput = [](const AnalysisInput& in) { checkSemiquantInput(in.table, in.conditions); };
            break;
        case Method::microquant:
            s.checkInput = [](const AnalysisInput& in) { checkMicroquantInput(in.table, in.conditions); };
            break;
        case Method::thinfilm:
            s.checkInput = [](const AnalysisInput& in) { refuseThinfilmInput(in.table, in.conditions); };
            break;
    }
    return s;
}

}  // namespace xq
