/*
 * Turns computed rows into text and draws the result table on the screen. showResultTable walks
 * the layout once for the headings and again for each entry; columnText makes the cell and valueOf
 * finds the number behind it. The printed report uses columnText too, so a change there alters
 * both screen and paper.
 */
#include "framework/result_table.h"

#include "core/checked_math.h"
#include "core/number_format.h"

namespace xq {

namespace {
constexpr int headingRow = 4;
constexpr int firstEntryRowOffset = 5;

float valueOf(Quantity quantity, const ElementEntry& entry, const ResultRow& row) {
    switch (quantity) {
        case Quantity::intensity: return entry.intensity;
        case Quantity::kRatio: return row.kRatio;
        case Quantity::zFactor: return row.zFactor;
        case Quantity::aFactor: return row.aFactor;
        case Quantity::fFactor: return row.fFactor;
        case Quantity::zafProduct:
            return zafProductOf(row);
        case Quantity::peakRatio: return row.peakRatio;
        case Quantity::weightPercent: return storeFloat(100.0 * row.weightFraction, "the weight per cent");
        case Quantity::atomicPercent: return row.atomicPercent;
        case Quantity::oxidePercent: return row.oxidePercent;
        case Quantity::symbol:
        case Quantity::lineName: break;
    }
    return 0;
}
}  // namespace

std::string columnText(const TableColumn& column, const ElementEntry& entry, const ResultRow& row) {
    // Symbol and line name return before the mask is used, so their columns may leave it null.
    if (column.value == Quantity::symbol) return entry.symbol;
    if (column.value == Quantity::lineName) return entry.lineName;
    return formatWithMask(valueOf(column.value, entry, row), column.mask);
}

// refuseSmallTerminal requires the terminal to have this row, so it must stay in step with the row
// formula in showResultTable.
int lastResultTableRow() { return maxElements + firstEntryRowOffset; }

void showResultTable(Console& console, const TableLayout& layout, const ElementTable& table,
                     const ResultRows& rows) {
    console.clear();
    for (const TableColumn& column : layout) console.writeAt(headingRow, column.headingColumn, column.heading);
    // Entries count from 1: rows needs elementCount + 1 elements, and its element 0 is not shown.
    for (int i = 1; i <= table.elementCount; ++i)
        for (const TableColumn& column : layout)
            console.writeAt(i + firstEntryRowOffset, column.valueColumn,
                            columnText(column, table[i], rows[static_cast<std::size_t>(i)]));
}

}  // namespace xq
