#include "framework/result_table.h"

#include "core/checked_math.h"
#include "framework/element_table.h"
#include "core/number_format.h"

namespace xq {

namespace {
constexpr double oxygenAtomicWeight = 15.9994;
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
            return storeFloat(static_cast<double>(row.aFactor) * row.zFactor * row.fFactor, "the ZAF product");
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

void deriveShares(const ElementTable& table, ResultRows& rows) {
    const int n = table.elementCount;
    ResultRows shares{};
    float atomicSum = 0;
    float oxideSum = 0;
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double w = rows[k].weightFraction;
        const double a = atomicWeightOf(table[i].atomicNumber);
        shares[k].atomicPercent = storeFloat(checkedDivide(100.0 * w, a, "the atomic share of " + table[i].symbol),
                                             "the atomic share of " + table[i].symbol);
        shares[k].oxidePercent =
            storeFloat(checkedDivide((oxygenAtomicWeight * table[i].oxygenRatio + a) * (100.0 * w), a,
                                     "the oxide share of " + table[i].symbol),
                       "the oxide share of " + table[i].symbol);
        atomicSum = storeFloat(atomicSum + static_cast<double>(shares[k].atomicPercent), "the sum of atomic shares");
        oxideSum = storeFloat(oxideSum + static_cast<double>(shares[k].oxidePercent), "the sum of oxide shares");
    }
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        rows[k].atomicPercent = storeFloat(checkedDivide(100.0 * shares[k].atomicPercent, atomicSum,
                                                         "the atomic per cent"), "the atomic per cent");
        rows[k].oxidePercent = storeFloat(checkedDivide(100.0 * shares[k].oxidePercent, oxideSum,
                                                        "the oxide per cent"), "the oxide per cent");
    }
}

std::string columnText(const TableColumn& column, const ElementEntry& entry, const ResultRow& row) {
    if (column.value == Quantity::symbol) return entry.symbol;
    if (column.value == Quantity::lineName) return entry.lineName;
    return formatWithMask(valueOf(column.value, entry, row), column.mask);
}

int lastResultTableRow() { return maxElements + firstEntryRowOffset; }

void showResultTable(Console& console, const TableLayout& layout, const ElementTable& table,
                     const ResultRows& rows) {
    console.clear();
    for (const TableColumn& column : layout) console.writeAt(headingRow, column.headingColumn, column.heading);
    for (int i = 1; i <= table.elementCount; ++i)
        for (const TableColumn& column : layout)
            console.writeAt(i + firstEntryRowOffset, column.valueColumn,
                            columnText(column, table[i], rows[static_cast<std::size_t>(i)]));
}

}  // namespace xq
