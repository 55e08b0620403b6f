// Semiquantitative concentrations: each measured intensity over its pure-element
// intensity, normalised to a sum of 1, without matrix corrections.
#pragma once

#include "framework/records.h"

namespace xq::semiquant {

/// kRatio and weightFraction (the same value) of entries 1 to elementCount.
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                                   const DetectorLayers& layers);

/// Refuses, naming the entry, a line whose overvoltage is 1 or less: no intensity is generated.
void checkInput(const ElementTable& table, const AnalysisConditions& conditions);

}  // namespace xq::semiquant
