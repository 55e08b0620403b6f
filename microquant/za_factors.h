// Atomic-number and absorption factors of the standardless microanalysis: the specimen's mean
// Z/A, mean ionisation potential and mean backscatter coefficient, the stopping-power factor
// and the absorption factor over the mean generation depth.
#pragma once

#include "microquant/element_constants.h"

namespace xq {

/// Composition-weighted averages of the specimen.
struct SpecimenAverages {
    float meanZOverA = 0;               ///< M = sum c Z / A
    float meanIonisationPotential = 0;  ///< J-bar (keV)
};

/// Throws AnalysisError naming the line unless the beam energy E0 (keV) lies above the line's
/// critical energy: at an overvoltage of 1 or less the line is not excited and its factors are undefined.
void requireOvervoltage(float beamEnergy, const ElementConstants& line);

/// M and J-bar of the composition c (weight fractions of entries 1 to elementCount).
SpecimenAverages specimenAverages(const ElementConstantsTable& elements, const PerElement& c);

/// S of a line: the X-ray generation integrated from the beam energy E0 (keV) down to the line's
/// critical energy. Throws AnalysisError unless E0 lies above that energy.
float stoppingPowerFactor(float beamEnergy, const ElementConstants& line, const SpecimenAverages& averages);

/// eta of a pure element at beam energy E0 (keV).
float backscatterCoefficient(float beamEnergy, const ElementConstants& element);

/// eta-bar = sum c eta, over the elements' own coefficients eta (indexed like c).
float meanBackscatterCoefficient(const ElementConstantsTable& elements, const PerElement& c,
                                 const PerElement& eta);

struct DepthAbsorption {
    float meanDepth = 0;         ///< mean generation depth (g/cm2)
    float absorptionFactor = 0;  ///< f, the fraction of the generated photons that leave the specimen
};

/// Mean generation depth and absorption factor f of a line with absorption parameter chi
/// (the specimen's coefficient for the line times the take-off cosecant). Throws AnalysisError
/// unless E0 lies above the line's critical energy, and for chi 0.
DepthAbsorption depthAbsorptionFactor(float beamEnergy, const ElementConstants& line, float chi,
                                      const SpecimenAverages& averages, float meanBackscatter);

}  // namespace xq
