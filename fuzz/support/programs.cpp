#include "support/programs.h"

namespace xq::fuzz {

ProgramSettings readerSettingsOf(Program program) {
    ProgramSettings s{};
    switch (program) {
        case Program::zafquant:
            s.programName = "zafquant";
            s.detectorReading = DetectorReading::beforeTitle;
            s.conditionForms = {.keepsDegrees = true, .keepsAngles = true, .keepsVolts = false};
            s.tableForm = {.lineCodes = {1, 2, 3}, .upperCase = false};
            s.refusesAllZeroIntensities = true;
            break;
        case Program::semiquant:
            s.programName = "semiquant";
            s.detectorReading = DetectorReading::beforeTitle;
            s.conditionForms = {.keepsDegrees = false, .keepsAngles = true, .keepsVolts = false};
            s.tableForm = {.lineCodes = {1, 2, 3}, .upperCase = false};
            s.refusesAllZeroIntensities = true;
            break;
        case Program::microquant:
            s.programName = "microquant";
            s.detectorReading = DetectorReading::never;
            s.asksSpectrometer = true;
            s.conditionForms = {.keepsDegrees = false, .keepsAngles = false, .keepsVolts = false};
            s.tableForm = {.lineCodes = {1, 3, 0}, .upperCase = false};
            s.refusesAllZeroIntensities = true;
            break;
        case Program::thinfilm:
            s.programName = "thinfilm";
            s.detectorReading = DetectorReading::afterPreprocessing;
            s.conditionForms = {.keepsDegrees = false, .keepsAngles = true, .keepsVolts = true};
            s.tableForm = {.lineCodes = {1, 2, 3}, .upperCase = true};
            s.refusesAllZeroIntensities = false;
            break;
    }
    return s;
}

}  // namespace xq::fuzz
