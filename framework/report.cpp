/*
 * Builds the whole printed report as one string of printer bytes. composeReport picks the element
 * or oxide frame for spacing and table columns, then sends title, stamp lines, conditions and
 * table through PrintLines, which keeps the column count. Since PrintLines only moves forward, the
 * order of the calls is the order on paper.
 */
#include "framework/report.h"

#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "core/number_format.h"
#include "framework/printer.h"

namespace xq {

namespace {
constexpr const char* doubleStrikeOn = "\x1b" "G";
constexpr const char* doubleStrikeOff = "\x1b" "H";
constexpr int stampColumn = 30;
constexpr int conditionColumn = 16;

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// tm_mon counts from 0 and tm_year from 1900, so tm_mon 2, tm_mday 5 and tm_year 124 give
// 03-05-2024.
std::string dateText(const std::tm& t) {
    return twoDigits(t.tm_mon + 1) + "-" + twoDigits(t.tm_mday) + "-" + std::to_string(t.tm_year + 1900);
}

std::string timeText(const std::tm& t) {
    return twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" + twoDigits(t.tm_sec);
}

std::string conditionText(ConditionValue value, const AnalysisConditions& c, int elementCount) {
    switch (value) {
        case ConditionValue::voltageKv: return formatGeneral(c.voltageKv);
        case ConditionValue::voltageVoltsInKv:
            return formatWithMask(storeFloat(c.voltageVolts / 1000.0, "the voltage in kV"), "###.###");
        case ConditionValue::tiltDeg: return formatGeneral(c.tiltDeg);
        case ConditionValue::takeOffDeg: return formatGeneral(c.takeOffDeg);
        case ConditionValue::tiltPrinted: return formatGeneral(printedAngle(c.tiltRad));
        case ConditionValue::takeOffPrinted: return formatGeneral(printedAngle(c.takeOffRad));
        case ConditionValue::elementCount: return formatGeneral(static_cast<float>(elementCount));
    }
    return {};
}
}  // namespace

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

float printedAngle(float radians) {
    // Adds 0.005 degree and drops the fraction, so this is not rounding to nearest: 0.61 rad is
    // about 34.968 degrees and prints as 34.
    return storeFloat(std::floor((radians * 57.32484 * 100 + 0.5) / 100), "a printed angle");
}

std::string composeReport(const ReportSettings& settings, bool oxideReport, const std::string& sampleName,
                          const AnalysisConditions& conditions, const ElementTable& table, const ResultRows& rows,
                          const Clock& clock) {
    const ReportFrame& frame = oxideReport ? settings.oxide : settings.element;
    PrintLines out;
    out.emptyLines(frame.leadingEmptyLines);
    out.text(doubleStrikeOn);
    // The two escape bytes count as columns: a titleColumn of 30 sends 27 blanks, and the title
    // starts at column 28 on paper.
    out.textAt(frame.titleColumn, settings.title);
    out.endLine();
    // This line carries only the escape sequence, so one blank line follows the title even when
    // emptyLinesAfterTitle is 0.
    out.text(doubleStrikeOff);
    out.endLine();
    out.emptyLines(frame.emptyLinesAfterTitle);

    out.textAt(stampColumn, "  Date: " + dateText(clock()));
    out.endLine();
    out.textAt(stampColumn, "  Time: " + timeText(clock()));
    out.endLine();
    out.textAt(stampColumn, "Sample: ");
    // 37 bytes are already on the line, so a name of more than 43 characters moves to the next
    // one.
    out.text(sampleName);
    out.endLine();
    out.emptyLines(2);

    for (const ConditionLine& line : settings.conditions) {
        out.textAt(conditionColumn, line.label);
        out.text(conditionText(line.value, conditions, table.elementCount));
        out.text(line.unit);
        out.endLine();
    }
    out.emptyLines(2);

    // Columns have to be listed from left to right: textAt cannot go back, and text for a column
    // already passed follows without a gap.
    for (const TableColumn& column : frame.table) out.textAt(column.headingColumn, column.heading);
    out.endLine();
    out.emptyLines(1);
    for (int i = 1; i <= table.elementCount; ++i) {
        for (const TableColumn& column : frame.table)
            out.textAt(column.valueColumn, columnText(column, table[i], rows[static_cast<std::size_t>(i)]));
        out.endLine();
    }
    out.emptyLines(frame.trailingEmptyLines);
    return out.bytes();
}

}  // namespace xq
