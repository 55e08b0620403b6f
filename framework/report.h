// The printed report: title in double-strike, date, time, sample name, conditions, table.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/records.h"
#include "framework/result_table.h"

namespace xq {

/// A value of the condition lines.
enum class ConditionValue {
    voltageKv,          ///< general form
    voltageVoltsInKv,   ///< voltageVolts / 1000 through "###.###"
    tiltDeg,            ///< general form
    takeOffDeg,         ///< general form
    tiltPrinted,        ///< printed angle of tiltRad
    takeOffPrinted,     ///< printed angle of takeOffRad
    elementCount,       ///< general form
};

// Labels of the condition lines, the same in every report.
inline constexpr const char* voltageLabel = "Accelerating voltage: ";
inline constexpr const char* tiltLabel = "          Tilt angle: ";
inline constexpr const char* takeOffLabel = "      Take-off angle: ";
inline constexpr const char* elementCountLabel = "  Number of elements: ";

struct ConditionLine {
    const char* label;
    ConditionValue value;
    const char* unit;
};

/// Blank lines and positions of one kind of report.
struct ReportFrame {
    int leadingEmptyLines = 0;
    int titleColumn = 1;
    int emptyLinesAfterTitle = 0;
    int trailingEmptyLines = 0;
    TableLayout table = {};
};

struct ReportSettings {
    const char* title = "";
    ReportFrame element = {};
    ReportFrame oxide = {};
    std::vector<ConditionLine> conditions = {};
};

/// Local date and time, read when a line that shows them is printed.
using Clock = std::function<std::tm()>;
std::tm localNow();

/// The whole report as printer bytes.
std::string composeReport(const ReportSettings& settings, bool oxideReport, const std::string& sampleName,
                          const AnalysisConditions& conditions, const ElementTable& table, const ResultRows& rows,
                          const Clock& clock);

/// An angle in radians as the report prints it: the whole number (rad x 57.32484 x 100 + 0.5) / 100
/// rounded down, 57.32484 being 180 / 3.14.
float printedAngle(float radians);

}  // namespace xq
