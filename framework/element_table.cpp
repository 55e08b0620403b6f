/*
 * Shows the element table on one screen and reads an oxygen ratio for each entry in turn. Each
 * answer is checked as text before it is converted, and the ratio is stored in its entry before
 * the next one is asked. A refused answer throws, which leaves the later entries unasked.
 */
#include "framework/element_table.h"

#include <algorithm>

#include "core/checked_math.h"
#include "core/number_format.h"
#include "core/text.h"

namespace xq {

namespace {

// Oxide-mode screen: heading on row 4, entry i on row i + 4.
constexpr int ratioHeadingRow = 4;
constexpr int ratioEntryRowOffset = 4;
constexpr int ratioSymbolColumn = 21;
constexpr int ratioLineColumn = 29;
constexpr int ratioIntensityColumn = 34;
constexpr int ratioAnswerColumn = 53;
constexpr const char* intensityMask = "######.###";

/// An oxygen ratio as typed. A comma would end the number ("1,5" read as 1), and a ratio below 0
/// gives negative oxide per cents: both end the run, as does a number followed by other text.
float typedOxygenRatio(const std::string& answer, const std::string& symbol) {
    const std::string what = "the oxygen ratio of " + symbol;
    const std::size_t start = answer.find_first_not_of(" \t");
    // An answer of blanks alone becomes an empty text here, because substr cannot start at npos.
    const std::string typed = start == std::string::npos ? "" : answer.substr(start);
    const std::size_t comma = typed.find(',');
    // Only a comma with something after it is refused: "1,5" has its comma at 1 and 2 < 3, so it
    // throws, while "2," goes on.
    if (comma != std::string::npos && comma + 1 < typed.size())
        throw AnalysisError("The oxygen ratio of " + symbol + " was typed as \"" + shownInMessage(typed) +
                            "\": a number takes a decimal point, not a comma");
    // Cuts a closing comma and trailing blanks before the form is checked: "2," gives min(1, 1)
    // and leaves "2". Without a comma the npos is the larger value, so "1.5  " is cut to "1.5".
    const std::string number = typed.substr(0, std::min(comma, typed.find_last_not_of(" \t,") + 1));
    refuseMalformedNumber(number, "The oxygen ratio of " + symbol);
    const float ratio = typedNumber(answer, what);
    if (ratio < 0)
        throw AnalysisError("The oxygen ratio of " + symbol + " is negative (" + shownInMessage(number) +
                            "): an oxide holds 0 or more oxygen atoms per atom of the element");
    return ratio;
}

}  // namespace

void askOxygenRatios(Console& console, ElementTable& table, bool headingPerEntry) {
    const auto drawHeading = [&console] {
        console.writeAt(ratioHeadingRow, 18, "Element");
        console.writeAt(ratioHeadingRow, 28, "Line");
        console.writeAt(ratioHeadingRow, 38, "Int");
        console.writeAt(ratioHeadingRow, 48, "Stehiom.ratio");
    };
    console.clear();
    if (!headingPerEntry) drawHeading();
    for (int i = 1; i <= table.elementCount; ++i) {
        if (headingPerEntry) drawHeading();
        ElementEntry& entry = table[i];
        // Entries count from 1: the first stands on row 5, just below the heading, and entry 21
        // would take row 25, the last of the screen.
        const int row = i + ratioEntryRowOffset;
        console.writeAt(row, ratioSymbolColumn, entry.symbol);
        console.writeAt(row, ratioLineColumn, entry.lineName);
        console.writeAt(row, ratioIntensityColumn, formatWithMask(entry.intensity, intensityMask));
        const std::string answer =
            console.readLineAt(row, ratioAnswerColumn, "the oxygen ratio of " + trimmedRight(entry.symbol));
        entry.oxygenRatio = typedOxygenRatio(answer, trimmedRight(entry.symbol));
    }
}

}  // namespace xq
