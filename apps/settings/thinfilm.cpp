// thinfilm settings: titles, positions, layouts, report frame, and its method.
#include "apps/settings/program_settings.h"
#include "thinfilm/method.h"

namespace xq {

namespace {

// The peak heading is an argument because the two screens word it differently. Its values use
// "##.###", six characters, so at column 29 they end at 34 and at column 30 they end at 35, both
// short of "Weight percent" at 42.
TableLayout screenTable(const char* peakHeading, int peakColumn, const char* lastHeading, Quantity lastValue,
                          int lastColumn) {
    return {
        {"Element", 1, Quantity::symbol, 4},
        {"Line", 12, Quantity::lineName, 13},
        {"Int", 21, Quantity::intensity, 15, "######.###"},
        {peakHeading, 29, Quantity::peakRatio, peakColumn, "##.###"},
        {"Weight percent", 42, Quantity::weightPercent, 44, "###.###"},
        {lastHeading, 59, lastValue, lastColumn, "###.###"},
    };
}

// Unlike the screen table, this one has a single peak heading and a fixed last value column: seven
// characters from 61 to 67 under a heading that starts at 59.
TableLayout reportTable(const char* lastHeading, Quantity lastValue) {
    return {
        {"Element", 1, Quantity::symbol, 4},
        {"Line", 12, Quantity::lineName, 13},
        {"Int", 21, Quantity::intensity, 16, "######.###"},
        {"P(1)/P(N)", 29, Quantity::peakRatio, 29, "##.###"},
        {"Weight percent", 42, Quantity::weightPercent, 44, "###.###"},
        {lastHeading, 59, lastValue, 61, "###.###"},
    };
}

}  // namespace

ProgramSettings thinfilmSettings() {
    ProgramSettings s{};
    s.programName = "thinfilm";
    s.screenTitle = "Thin Film Analysis Program";
    s.titleColumn = 27;
    // The detector is read at a different point from the other settings, which use never or
    // beforeTitle.
    s.detectorReading = DetectorReading::afterPreprocessing;
    s.asksSpectrometer = false;
    s.modePrompt = modePrompt;
    s.modePosition = {13, 23};
    s.hardCopyPosition = {23, 30};
    s.sampleNamePosition = {13, 28};
    s.clearsBeforeElementMode = false;
    s.ratioHeadingPerEntry = false;
    s.screenForOtherMode = OtherModeShows::oxideTable;
    s.reportForOtherMode = OtherModeShows::elementTable;
    s.elementTable = screenTable("P(1)/P(N)", 29, "Atomic percent", Quantity::atomicPercent, 61);
    // The longer peak heading still starts at 29 and ends at 38; only the values below it move,
    // from 29 to 30.
    s.oxideTable = screenTable("P(1)/P(N1)", 30, "Weight percent oxide", Quantity::oxidePercent, 62);
    s.report.title = "Program Thin Film Analysis";
    s.report.element = ReportFrame{4, 24, 1, 0, reportTable("Atomic percent", Quantity::atomicPercent)};
    // The first two frame values are 3 and 25 here but 4 and 24 for elements, so the frames cannot
    // share one set of numbers.
    s.report.oxide = ReportFrame{3, 25, 1, 0, reportTable("Weight % oxide", Quantity::oxidePercent)};
    // The voltage goes through voltageVoltsInKv, while the other three settings use voltageKv with
    // the same printed unit.
    s.report.conditions = {{voltageLabel, ConditionValue::voltageVoltsInKv, " keV"},
                           {takeOffLabel, ConditionValue::takeOffPrinted, " degrees"},
                           {elementCountLabel, ConditionValue::elementCount, ""}};
    s.method = &thinfilm::thinfilmMethod;
    return s;
}


}  // namespace xq
