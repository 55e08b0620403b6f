// Result tables: the table of results drawn on the screen, column by column.
#pragma once

#include <string>
#include <vector>

#include "core/derived_shares.h"
#include "core/records.h"
#include "framework/console.h"

namespace xq {

/// What a table column shows.
enum class Quantity {
    symbol,
    lineName,
    intensity,
    kRatio,
    zFactor,
    aFactor,
    fFactor,
    zafProduct,
    peakRatio,
    weightPercent,
    atomicPercent,
    oxidePercent,
};

/// One column: its heading and where it stands, the value and where and how it is written
/// (a mask for numbers; texts are written as stored).
struct TableColumn {
    const char* heading;
    int headingColumn;
    Quantity value;
    int valueColumn;
    const char* mask = nullptr;
};

using TableLayout = std::vector<TableColumn>;

/// Text of one value of a row as the column writes it.
std::string columnText(const TableColumn& column, const ElementEntry& entry, const ResultRow& row);

/// The row of the table's last entry when the element table is full.
int lastResultTableRow();

/// Clears the screen and draws the table: headings on row 4, entry i on row i + 5.
void showResultTable(Console& console, const TableLayout& layout, const ElementTable& table,
                     const ResultRows& rows);

}  // namespace xq
