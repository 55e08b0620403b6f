// Semiquantitative concentrations: each measured intensity over its pure-element
// intensity, normalised to a sum of 1, without matrix corrections.
#pragma once

#include "core/records.h"
#include "zaf/first_stage.h"

namespace xq::semiquant {

/// semiquant forms the first stage's pure-element intensities, with its own M-line constant.
using Prepared = zaf::PreparedFirstStage;

/// Refuses, naming the entry, what the first stage cannot prepare.
Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers);

/// The concentrations in any arithmetic (core/arithmetic.h): the first stage's k-ratios.
template <class Arith>
void applyTo(Arith& a, const Prepared& prepared, const typename Arith::Kept* intensities,
             typename Arith::Kept* concentrations) {
    zaf::firstStageRatios(a, prepared, intensities, concentrations);
}

/// kRatio and weightFraction (the same value) of the intensities of entries 1 to elementCount.
ResultRows apply(const Prepared& prepared, const PerElement& intensities);

/// kRatio and weightFraction (the same value) of entries 1 to elementCount.
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                                   const DetectorLayers& layers);

/// Refuses, naming the entry, a line whose overvoltage is 1 or less: no intensity is generated.
void checkInput(const ElementTable& table, const AnalysisConditions& conditions);

}  // namespace xq::semiquant
