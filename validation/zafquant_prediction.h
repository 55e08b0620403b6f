// The k-ratio that zafquant's refinement predicts for a row of the database.
#pragma once

#include <string>

#include "validation/kratio_database.h"
#include "validation/kratio_prediction.h"

namespace xq {

/// zafquant's line code of a database family: K 1, L 2, M 3; 0 for any other.
float zafquantLineCode(const std::string& family);

/// The refinement's predicted ratio K = (C / zaDivisor) x fFactor of the emitter, entry 1 of the
/// binary emitter + matrix at the row's weight fractions, at the row's beam energy and take-off
/// angle with the specimen untilted: the intensity ratio the refinement drives towards a k-ratio.
/// `pureFFactor` is the same fluorescence factor for the pure emitter, which K does not divide by.
KRatioPrediction zafquantPrediction(const MeasuredKRatio& row);

}  // namespace xq
