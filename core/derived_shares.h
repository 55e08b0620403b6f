// The atomic and oxide per cents the programs derive from the weight fractions, with the
// approximate atomic weight of core/element_identity.h and the element table's oxygen ratios.
#pragma once

#include "core/records.h"

namespace xq {

/// Fills atomicPercent and oxidePercent of every row from its weight fraction.
void deriveShares(const ElementTable& table, ResultRows& rows);

}  // namespace xq
