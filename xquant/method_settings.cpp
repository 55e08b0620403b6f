#include "xquant/method_settings.h"

#include "apps/settings/program_settings.h"

namespace xq {

namespace {

/// The settings of the method's interactive program, made once.
const ProgramSettings& programSettingsOf(Method method) {
    static const ProgramSettings zafquant = zafquantSettings();
    static const ProgramSettings semiquant = semiquantSettings();
    static const ProgramSettings microquant = microquantSettings();
    static const ProgramSettings thinfilm = thinfilmSettings();
    switch (method) {
        case Method::zafquant: return zafquant;
        case Method::semiquant: return semiquant;
        case Method::microquant: return microquant;
        case Method::thinfilm: break;
    }
    return thinfilm;
}

}  // namespace

ElementTableForm tableFormOf(Method method) { return programSettingsOf(method).tableForm; }

ConditionForms conditionFormsOf(Method method) { return programSettingsOf(method).conditionForms; }

ProgramSettings refusalSettingsOf(const MethodOptions& options) {
    ProgramSettings s = programSettingsOf(options.method);
    // k-ratio input reads no detector file, so its layers are not checked.
    s.detectorReading = readsDetector(options) ? DetectorReading::beforeTitle : DetectorReading::never;
    return s;
}

}  // namespace xq
