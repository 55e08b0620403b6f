// Refusal, before any oxygen ratio is asked, of input the zafquant computation has no value for.
#pragma once

#include "core/records.h"

namespace xq::zaf {

/// Throws AnalysisError, naming the entry, where the computation would have no value: an empty
/// or overfull table, an element or line it does not know, a line whose overvoltage is 1 or less
/// by either of its energies of the line's shell (the first stage's critical energy and the
/// refinement's edge), or measured intensities that are all 0.
void checkInput(const ElementTable& table, const AnalysisConditions& conditions);

}  // namespace xq::zaf
