// What the programs derive from a computation's rows: the atomic and oxide per cents (with the
// approximate atomic weight of core/element_identity.h and the element table's oxygen ratios) and
// the ZAF product.
#pragma once

#include "core/records.h"

namespace xq {

/// Fills atomicPercent and oxidePercent of every row from its weight fraction.
void deriveShares(const ElementTable& table, ResultRows& rows);

/// The ZAF product of a row, aFactor x zFactor x fFactor, as the tables and the report show it.
float zafProductOf(const ResultRow& row);

}  // namespace xq
