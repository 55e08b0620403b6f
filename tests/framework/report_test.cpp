/*
 * Compares the composed report with its expected text character by character, including printer
 * escapes and CR LF line ends. The clock is passed in as a function, so the tests can fix the time
 * or count how often it is read. Columns in the settings count from 1.
 */
#include "framework/report.h"

#include <sstream>

#include <gtest/gtest.h>

#include "framework/result_table.h"

namespace xq {
namespace {

std::tm fixedTime() {
    // tm counts years from 1900 and months from 0, so this is 7 March 2026, printed month first as
    // 03-07-2026.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

TEST(Report, PrintedAngles) {
    // The factor turns degrees into radians. A whole angle must survive the trip through float,
    // while 35.5 is cut to 35, not rounded up.
    EXPECT_EQ(printedAngle(static_cast<float>(40 * 0.0174533)), 40);
    EXPECT_EQ(printedAngle(static_cast<float>(35.5 * 0.0174533)), 35);
    EXPECT_EQ(printedAngle(0), 0);
}

TEST(Report, FrameAndTable) {
    ReportSettings settings{
        .title = "Quantitative No-Standards Analysis",
        .element = {4, 22, 2, 2,
                    {{"Element", 10, Quantity::symbol, 12}, {"Weight %", 44, Quantity::weightPercent, 45, "###.###"}}},
        .oxide = {},
        .conditions = {{voltageLabel, ConditionValue::voltageKv, " keV"},
                       {tiltLabel, ConditionValue::tiltDeg, " degrees"},
                       {elementCountLabel, ConditionValue::elementCount, ""}},
    };
    AnalysisConditions conditions;
    conditions.voltageKv = 20;
    ElementTable table;
    table.elementCount = 1;
    table[1].symbol = "FE";
    ResultRows rows{};
    rows[1].weightFraction = 0.56439f;
    // The blanks follow from the columns set above: 9 of them put Element at column 10, and 27
    // more after its 7 letters put the next heading at 44. The value fills ###.### from column 45,
    // so 0.56439 appears as 56.439 with one leading blank.
    const std::string want =
        "\r\n\r\n\r\n\r\n"
        "\x1bG" + std::string(19, ' ') + "Quantitative No-Standards Analysis\r\n"
        "\x1bH\r\n\r\n\r\n" +
        std::string(29, ' ') + "  Date: 03-07-2026\r\n" +
        std::string(29, ' ') + "  Time: 09:05:03\r\n" +
        std::string(29, ' ') + "Sample: \r\n\r\n\r\n" +
        std::string(15, ' ') + "Accelerating voltage:  20  keV\r\n" +
        std::string(15, ' ') + "          Tilt angle:  0  degrees\r\n" +
        std::string(15, ' ') + "  Number of elements:  1 \r\n\r\n\r\n" +
        std::string(9, ' ') + "Element" + std::string(27, ' ') + "Weight %\r\n\r\n" +
        std::string(11, ' ') + "FE" + std::string(31, ' ') + " 56.439\r\n\r\n\r\n";
    EXPECT_EQ(composeReport(settings, false, "", conditions, table, rows, fixedTime), want);
}

TEST(Report, DateAndTimeAreReadWhenTheirLineIsPrinted) {
    int calls = 0;
    const Clock ticking = [&calls] {
        std::tm t = fixedTime();
        t.tm_sec += calls++;
        return t;
    };
    ReportSettings settings{.title = "T", .element = {0, 1, 0, 0, {}}, .oxide = {}, .conditions = {}};
    const std::string report = composeReport(settings, false, "x", {}, {}, {}, ticking);
    EXPECT_NE(report.find("Time: 09:05:04"), std::string::npos);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace xq
