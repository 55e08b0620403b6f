// microquant settings: titles, positions, layouts, report frame, and its method.
#include "apps/settings/program_settings.h"
#include "microquant/method.h"

namespace xq {

namespace {

// Each row gives a heading, its column, the quantity, the value's column and, for numbers, a print
// mask. The mask fixes the width: "###.###" takes seven characters, so a last value at column 62
// ends at 68. Only the intensity value and the last column vary between the element and oxide
// screens.
TableLayout screenTable(int intensityColumn, const char* lastHeading, Quantity lastValue, int lastColumn) {
    return {
        {"Element", 8, Quantity::symbol, 10},
        {"Line", 19, Quantity::lineName, 20},
        {"Int", 30, Quantity::intensity, intensityColumn, "######.###"},
        {"Weight percent", 41, Quantity::weightPercent, 44, "###.###"},
        {lastHeading, 59, lastValue, lastColumn, "###.###"},
    };
}

// One column number places both the "Weight %" heading and its values. With 35 the values cover 35
// to 41, clear of an intensity ending at 32 and of a last column starting at 46.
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

}  // namespace

ProgramSettings microquantSettings() {
    // The empty braces value-initialise the struct, so a field not set below has a defined value.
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
    s.clearsBeforeElementMode = true;
    s.ratioHeadingPerEntry = true;
    // Screen and report choose their table for the other mode separately, and here they differ.
    s.screenForOtherMode = OtherModeShows::oxideTable;
    s.reportForOtherMode = OtherModeShows::elementTable;
    s.elementTable = screenTable(24, "Atomic percent", Quantity::atomicPercent, 62);
    // Both value columns move one to the right of the element screen's, from 24 to 25 and from 62
    // to 63.
    s.oxideTable = screenTable(25, "Weight percent oxide", Quantity::oxidePercent, 63);
    s.report.title = "Standardless Quantitative Microanalysis";
    s.report.element = ReportFrame{4, 14, 1, 0, reportTable(35, "Atomic %", Quantity::atomicPercent, 46, 46)};
    s.report.oxide = ReportFrame{4, 14, 1, 2, reportTable(36, "Weight % oxide", Quantity::oxidePercent, 47, 48)};
    s.report.conditions = {{voltageLabel, ConditionValue::voltageKv, " keV"},
                           {elementCountLabel, ConditionValue::elementCount, ""}};
    // Only the address is stored, so the method must outlive every use of the returned settings.
    s.method = &microquant::microquantMethod;
    return s;
}


}  // namespace xq
