// The thin-film computation as xquant calls it: its intensity-free ratios and its result.
#pragma once

#include "framework/records.h"
#include "xquant/xquant.h"

namespace xq {

/// P(1)/P(i) of entries 1 to elementCount; they do not depend on the intensities, but entry 1's
/// must not be 0 (every ratio divides by it).
PerElement thinfilmPeakRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                 const DetectorLayers& layers);

}  // namespace xq
