// Helpers shared by the zafquant computation for walking the element table.
#pragma once

#include <array>
#include <string>

#include "core/records.h"

namespace xq::zaf {

/// "FE K": the entry's symbol and line without their trailing blanks, for error messages.
std::string entryLabel(const ElementEntry& entry);

/// Throws AnalysisError unless the table holds 1 to maxElements entries.
void checkElementCount(const ElementTable& table);

/// Throws AnalysisError unless i is an entry of the table (1 to elementCount).
void checkEntryIndex(const ElementTable& table, int i);

/// The line code as a whole number 1 (K), 2 (L) or 3 (M); throws AnalysisError naming the
/// entry for any other code.
int analysedLineCode(const ElementEntry& entry);

}  // namespace xq::zaf
