// What the four programs refuse before they compute: an element table, conditions and detector
// layers for which their computation has no value, each refusal naming the line or the file.
#pragma once

#include "core/measurement_file.h"
#include "core/method.h"

namespace xq {

/// Refuses element tables for which no computation has a value: no entries, blank element
/// lines, unknown symbols or lines, negative or unlistable intensities, all intensities 0 where
/// the method refuses them, unusable detector layers (when readsDetector) and take-off angle,
/// then the method's own checks.
void refuseUnusableInput(const MethodDefinition& method, bool readsDetector, const MeasurementFile& measurement,
                         const AnalysisInput& input);

}  // namespace xq
