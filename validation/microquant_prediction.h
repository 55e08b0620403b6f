// The k-ratio that microquant's corrections predict for a row of the database.
#pragma once

#include <string>

#include "microquant/element_constants.h"
#include "microquant/mass_absorption.h"
#include "validation/kratio_database.h"
#include "validation/kratio_prediction.h"

namespace xq {

/// microquant's line code of a database family: K 1, L 3; 0 for any other (it has no M line).
float microquantLineCode(const std::string& family);

/// The factors of one correction pass at composition c for the line of entry 1, formed by the
/// same functions and in the same order as a correction pass forms them.
struct MicroquantLineFactors {
    float stoppingPower = 0;     ///< S
    float absorptionFactor = 0;  ///< f
    float fluorescence = 1;      ///< F = 1 / (1 + gamma); 1 when no other entry can fluoresce entry 1
};

/// `withFluorescence` false leaves F at 1, for a specimen whose other entries emit no line that
/// reaches the edge of entry 1.
MicroquantLineFactors microquantLineFactors(const microquant::ElementConstantsTable& elements,
                                            const microquant::MassAbsorptionTable& mu, const PerElement& c,
                                            float beamEnergy, bool withFluorescence);

/// The line microquant gives the matrix: of its K and L lines, in this order, the first that the
/// beam excites and that lies from the emitter's edge up to 5 keV above it, so that it fluoresces
/// the emitter as its measured line would; `fluoresces` tells whether one qualified. Without one,
/// the K line, which then enters nothing the emitter's factors read.
microquant::ElementConstants microquantMatrixLine(const MeasuredKRatio& row, const microquant::ElementConstants& emitter,
                                      bool& fluoresces);

/// The emitter's generated-and-emitted intensity in the binary at the row's weight fractions over
/// that of the pure emitter, with the factors that turn intensities into weight fractions:
/// k = C x (S / S_pure) x (f / f_pure) / F, the pure emitter having F = 1. The take-off angle is
/// microquant's fixed one; the row's angle does not enter.
KRatioPrediction microquantPrediction(const MeasuredKRatio& row);

}  // namespace xq
