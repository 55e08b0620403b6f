/*
 * Turns bad element-table input into AnalysisError before any computation uses it, with entryLabel
 * supplying the name that analysedLineCode puts in its message.
 */
#include "zaf/element_list.h"

#include "core/checked_math.h"
#include "core/text.h"

namespace xq::zaf {

std::string entryLabel(const ElementEntry& entry) {
    const std::string symbol = trimmedRight(entry.symbol, " \t");
    const std::string line = trimmedRight(entry.lineName, " \t");
    std::string label = symbol.empty() ? std::string("(no symbol)") : symbol;
    // A blank line name adds no trailing space, so "FE" stays "FE".
    if (!line.empty()) label += " " + line;
    return label;
}

void checkElementCount(const ElementTable& table) {
    if (table.elementCount < 1)
        throw AnalysisError("No elements to analyse: the element table is empty");
    // A count equal to maxElements passes: per-entry arrays such as PreparedFirstStage's labels
    // have maxElements + 1 slots.
    if (table.elementCount > maxElements)
        throw AnalysisError("Too many elements: " + std::to_string(table.elementCount) + " entries, at most " +
                            std::to_string(maxElements));
}

void checkEntryIndex(const ElementTable& table, int i) {
    // Entries count from 1, so index 0 is refused too.
    if (i < 1 || i > table.elementCount)
        throw AnalysisError("No element entry " + std::to_string(i) + " in a table of " +
                            std::to_string(table.elementCount));
}

int analysedLineCode(const ElementEntry& entry) {
    const float code = entry.lineCode;
    // Exact comparison keeps a fractional code such as 2.5 from being truncated to L; it falls
    // through to the throw.
    if (code == 1.0f) return 1;
    if (code == 2.0f) return 2;
    if (code == 3.0f) return 3;
    throw AnalysisError("Unknown line for " + entryLabel(entry) + ": only K, L and M lines can be analysed");
}

}  // namespace xq::zaf
