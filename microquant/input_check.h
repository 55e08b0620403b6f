// Refusal of an analysis that the standardless microanalysis has no value for, before it starts.
#pragma once

#include "framework/records.h"

namespace xq::microquant {

/// Throws AnalysisError, naming the entry, for a table the computation cannot analyse: no entries
/// or more than the table holds, an entry without an atomic number, a line other than K or L,
/// a beam energy not above an entry's critical energy, or intensities that are all 0.
void checkInput(const ElementTable& table, const AnalysisConditions& conditions);

}  // namespace xq::microquant
