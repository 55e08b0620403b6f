// What the XPP correction predicts for a row of the k-ratio database, and the composition it
// recovers from the row's measured k-ratio with the matrix element by difference.
#pragma once

#include <string>

#include "validation/kratio_database.h"
#include "validation/kratio_prediction.h"
#include "xpp/mass_absorption.h"

namespace xq {

/// The XPP k-ratio of the emitter at the row's known composition, against the pure emitter, at
/// the row's beam energy and take-off angle, with the chosen mass absorption coefficients.
KRatioPrediction xppPrediction(const MeasuredKRatio& row, xpp::MacTable table);

/// The emitter's mass fraction recovered from the measured k-ratio, the matrix by difference.
struct CompositionRecovery {
    bool evaluated = false;
    std::string skipReason;
    float massFraction = 0;  ///< recovered fraction of the emitter
    float ratio = 0;         ///< recovered over known fraction
};

CompositionRecovery xppCompositionRecovery(const MeasuredKRatio& row, xpp::MacTable table);

}  // namespace xq
