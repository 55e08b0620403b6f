// zafquant settings: titles, positions, layouts, report frame, and its method.
#include "apps/settings/program_settings.h"
#include "zaf/method.h"

namespace xq {

namespace {

// This is the fullest screen, so its columns are tightly packed. The five-character factors start
// at 29, 36, 43 and 50, which leaves two blanks between neighbours: [Z] covers 29 to 33 and [A]
// begins at 36. Weight covers 60 to 66 and the last value 70 to 76. Widening a mask means moving
// every column to its right.
TableLayout screenTable(const char* lastHeading, int lastHeadingColumn, Quantity lastValue) {
    return {
        {"Element", 5, Quantity::symbol, 7},
        {"Line", 14, Quantity::lineName, 15},
        {"K-ratio", 20, Quantity::kRatio, 21, "#.###"},
        {"[Z]", 30, Quantity::zFactor, 29, "#.###"},
        {"[A]", 37, Quantity::aFactor, 36, "#.###"},
        {"[F]", 44, Quantity::fFactor, 43, "#.###"},
        {"[ZAF]", 50, Quantity::zafProduct, 50, "#.###"},
        {"Weight %", 60, Quantity::weightPercent, 60, "###.###"},
        {lastHeading, lastHeadingColumn, lastValue, 70, "###.###"},
    };
}

// The last heading stays at 55 while its values move with the heading's length. "Atomic %" spans
// 55 to 62 with values from 56 to 62; "Weight % oxide" spans 55 to 68 with values from 58 to 64.
TableLayout reportTable(const char* lastHeading, Quantity lastValue, int lastValueColumn) {
    return {
        {"Element", 10, Quantity::symbol, 12},
        {"Line", 19, Quantity::lineName, 20},
        {"Int", 27, Quantity::intensity, 23, "######.###"},
        {"K-ratio", 34, Quantity::kRatio, 36, "#.###"},
        {"Weight %", 44, Quantity::weightPercent, 45, "###.###"},
        {lastHeading, 55, lastValue, lastValueColumn, "###.###"},
    };
}

}  // namespace

ProgramSettings zafquantSettings() {
    ProgramSettings s{};
    s.programName = "zafquant";
    s.screenTitle = "Quantitative Standardless Analysis";
    s.titleColumn = 23;
    s.detectorReading = DetectorReading::beforeTitle;
    s.asksSpectrometer = false;
    s.modePrompt = modePrompt;
    s.modePosition = {13, 23};
    s.hardCopyPosition = {24, 30};
    s.sampleNamePosition = {13, 22};
    s.clearsBeforeElementMode = false;
    s.ratioHeadingPerEntry = false;
    // Both the screen and the report show the oxide table for the other mode; none of the other
    // three settings makes this pair of choices.
    s.screenForOtherMode = OtherModeShows::oxideTable;
    s.reportForOtherMode = OtherModeShows::oxideTable;
    s.elementTable = screenTable("Atomic %", 70, Quantity::atomicPercent);
    // "Weight % oxide" does not fit beside "Weight %" within 80 columns; this names the same
    // quantity over the values at columns 70 to 76.
    s.oxideTable = screenTable("Wt % oxide", 70, Quantity::oxidePercent);
    s.report.title = "Quantitative No-Standards Analysis";
    s.report.element = ReportFrame{4, 22, 2, 2, reportTable("Atomic %", Quantity::atomicPercent, 56)};
    s.report.oxide = ReportFrame{4, 22, 2, 0, reportTable("Weight % oxide", Quantity::oxidePercent, 58)};
    // Tilt and take-off use the Deg values here, where semiquant uses the Printed ones, so the two
    // condition lists are not interchangeable.
    s.report.conditions = {{voltageLabel, ConditionValue::voltageKv, " keV"},
                           {tiltLabel, ConditionValue::tiltDeg, " degrees"},
                           {takeOffLabel, ConditionValue::takeOffDeg, " degrees"},
                           {elementCountLabel, ConditionValue::elementCount, ""}};
    s.method = &zaf::zafquantMethod;
    return s;
}


}  // namespace xq
