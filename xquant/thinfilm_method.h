// The thin-film computation as xquant calls it: its refusals, its intensity-free ratios, its result.
#pragma once

#include "framework/records.h"
#include "xquant/xquant.h"

namespace xq {

/// thinfilm's own refusals (checkThinfilmInput).
void refuseThinfilmInput(const ElementTable& table, const AnalysisConditions& conditions);

/// P(1)/P(i) of entries 1 to elementCount; they do not depend on the intensities, but entry 1's
/// must not be 0 (every ratio divides by it).
ElementValues thinfilmPeakRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                 const DetectorLayers& layers);

}  // namespace xq
