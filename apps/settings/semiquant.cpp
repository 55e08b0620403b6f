// semiquant settings: titles, positions, layouts, report frame, and its method.
#include "apps/settings/program_settings.h"
#include "semiquant/method.h"

namespace xq {

namespace {

// The k-ratio takes the place that raw intensity has on the microquant screen. Its mask "#.###" is
// five characters wide, so the values cover columns 29 to 33 and leave room before "Weight
// percent" at 41.
TableLayout screenTable(const char* lastHeading, int headingColumn, Quantity lastValue, int valueColumn) {
    return {
        {"Element", 8, Quantity::symbol, 10},
        {"Line", 19, Quantity::lineName, 20},
        {"K-ratio", 28, Quantity::kRatio, 29, "#.###"},
        {"Weight percent", 41, Quantity::weightPercent, 44, "###.###"},
        {lastHeading, headingColumn, lastValue, valueColumn, "###.###"},
    };
}

// The report has room for both intensity and k-ratio: intensity covers columns 24 to 33 and the
// k-ratio 37 to 41. The last heading and its values both start at 55, so one layout serves
// elements and oxides without further column arguments.
TableLayout reportTable(const char* lastHeading, Quantity lastValue) {
    return {
        {"Element", 10, Quantity::symbol, 12},
        {"Line", 19, Quantity::lineName, 20},
        {"Int", 27, Quantity::intensity, 24, "######.###"},
        {"K-ratio", 36, Quantity::kRatio, 37, "#.###"},
        {"Weight %", 45, Quantity::weightPercent, 45, "###.###"},
        {lastHeading, 55, lastValue, 55, "###.###"},
    };
}

}  // namespace

ProgramSettings semiquantSettings() {
    ProgramSettings s{};
    s.programName = "semiquant";
    s.screenTitle = "Standardless Semiquantitative Analysis";
    s.titleColumn = 21;
    s.detectorReading = DetectorReading::beforeTitle;
    s.asksSpectrometer = false;
    s.modePrompt = modePrompt;
    s.modePosition = {13, 23};
    s.hardCopyPosition = {22, 32};
    s.sampleNamePosition = {13, 22};
    s.clearsBeforeElementMode = false;
    s.ratioHeadingPerEntry = false;
    // Screen and report both use the element table for the other mode, so a change to one needs a
    // look at its partner below.
    s.screenForOtherMode = OtherModeShows::elementTable;
    s.reportForOtherMode = OtherModeShows::elementTable;
    s.elementTable = screenTable("Atomic percent", 58, Quantity::atomicPercent, 62);
    // Heading and values each sit one column to the right of the element screen's, at 59 and 63
    // instead of 58 and 62.
    s.oxideTable = screenTable("Weight percent oxide", 59, Quantity::oxidePercent, 63);
    s.report.title = "Semiquantitative Analysis";
    s.report.element = ReportFrame{4, 25, 1, 2, reportTable("Atomic %", Quantity::atomicPercent)};
    s.report.oxide = ReportFrame{4, 25, 1, 2, reportTable("Weight % oxide", Quantity::oxidePercent)};
    // Each unit text brings its own leading space, and the element count, which has no unit, gets
    // an empty text.
    s.report.conditions = {{voltageLabel, ConditionValue::voltageKv, " keV"},
                           {tiltLabel, ConditionValue::tiltPrinted, " degrees"},
                           {takeOffLabel, ConditionValue::takeOffPrinted, " degrees"},
                           {elementCountLabel, ConditionValue::elementCount, ""}};
    s.method = &semiquant::semiquantMethod;
    return s;
}


}  // namespace xq
