// microquant settings: titles, positions, layouts, report frame, refusals and computation.
#include "framework/checked_math.h"
#include "apps/settings/program_settings.h"
#include "microquant/input_check.h"
#include "microquant/quantification.h"
#include "microquant/eds_wds.h"

namespace xq {

namespace {

TableLayout screenTable(int intensityColumn, const char* lastHeading, Quantity lastValue, int lastColumn) {
    return {
        {"Element", 8, Quantity::symbol, 10},
        {"Line", 19, Quantity::lineName, 20},
        {"Int", 30, Quantity::intensity, intensityColumn, "######.###"},
        {"Weight percent", 41, Quantity::weightPercent, 44, "###.###"},
        {lastHeading, 59, lastValue, lastColumn, "###.###"},
    };
}

TableLayout reportTable(int weightColumn, const char* lastHeading, Quantity lastValue, int lastHeadingColumn,
                          int lastValueColumn) {
    return {
        {"Element", 10, Quantity::symbol, 12},
        {"Line", 19, Quantity::lineName, 20},
        {"Int", 28, Quantity::intensity, 23, "######.###"},
        {"Weight %", weightColumn, Quantity::weightPercent, weightColumn, "###.###"},
        {lastHeading, lastHeadingColumn, lastValue, lastValueColumn, "###.###"},
    };
}

microquant::Spectrometer spectrometerOf(const std::string& answer) {
    const auto spectrometer = microquant::spectrometerFromAnswer(answer);
    if (!spectrometer) throw AnalysisError("Unknown spectrometer type \"" + answer + "\"");
    return *spectrometer;
}

}  // namespace

ProgramSettings microquantSettings() {
    ProgramSettings s{};
    s.programName = "microquant";
    s.screenTitle = "Quantitative Standardless Analysis";
    s.titleColumn = 23;
    s.detectorReading = DetectorReading::never;
    s.asksSpectrometer = true;
    s.modePrompt = " Elements or oxides (e/o) : ";
    s.modePosition = {17, 22};
    s.hardCopyPosition = {22, 32};
    s.sampleNamePosition = {13, 22};
    s.conditionForms = {.keepsDegrees = false, .keepsAngles = false, .keepsVolts = false};
    s.tableForm = {.lineCodes = {1, 3, 0}, .upperCase = false};
    s.clearsBeforeElementMode = true;
    s.ratioHeadingPerEntry = true;
    s.screenForOtherMode = OtherModeShows::oxideTable;
    s.reportForOtherMode = OtherModeShows::elementTable;
    s.elementTable = screenTable(24, "Atomic percent", Quantity::atomicPercent, 62);
    s.oxideTable = screenTable(25, "Weight percent oxide", Quantity::oxidePercent, 63);
    s.report.title = "Standardless Quantitative Microanalysis";
    s.report.element = ReportFrame{4, 14, 1, 0, reportTable(35, "Atomic %", Quantity::atomicPercent, 46, 46)};
    s.report.oxide = ReportFrame{4, 14, 1, 2, reportTable(36, "Weight % oxide", Quantity::oxidePercent, 47, 48)};
    s.report.conditions = {{voltageLabel, ConditionValue::voltageKv, " keV"},
                           {elementCountLabel, ConditionValue::elementCount, ""}};
    s.refusesAllZeroIntensities = true;
    s.checkInput = [](const AnalysisInput& in) {
        microquant::checkInput(in.table, in.conditions, microquant::spectrometerFromAnswer(in.spectrometerAnswer));
    };
    s.compute = [](const AnalysisInput& in) {
        return microquant::quantify(in.table, in.conditions, spectrometerOf(in.spectrometerAnswer));
    };
    return s;
}


}  // namespace xq
