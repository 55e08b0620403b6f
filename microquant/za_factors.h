// Atomic-number and absorption factors of the standardless microanalysis: the specimen's mean
// Z/A, mean ionisation potential and mean backscatter coefficient, the stopping-power factor
// and the absorption factor over the mean generation depth.
#pragma once

#include <cmath>

#include "microquant/element_constants.h"

namespace xq::microquant {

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

/// The energy brackets of S for a line of critical energy Ec at beam energy E0 (keV), with
/// lnU = ln(E0 / Ec): S is (2 1.18e-5 / sqrt J-bar) a + (1.47e-6 / J-bar) b, times z_s b_s J-bar / (Ec M).
struct StoppingBrackets {
    double a = 0;  ///< 2 sqrt E0 - 2 sqrt Ec - sqrt E0 lnU
    double b = 0;  ///< E0 - Ec - E0 lnU
};
inline StoppingBrackets stoppingBrackets(double beamEnergy, double criticalEnergy, double logOvervoltage) {
    const double E0 = beamEnergy, Ec = criticalEnergy, lnU = logOvervoltage;
    const double sqrtE0 = std::sqrt(E0);
    return {2 * sqrtE0 - 2 * std::sqrt(Ec) - sqrtE0 * lnU, E0 - Ec - E0 * lnU};
}
inline constexpr double stoppingRootCoefficient = 2 * 1.18e-5;  ///< over sqrt J-bar, of bracket a
inline constexpr double stoppingInverseCoefficient = 1.47e-6;   ///< over J-bar, of bracket b

/// S of a line: the X-ray generation integrated from the beam energy E0 (keV) down to the line's
/// critical energy. Throws AnalysisError unless E0 lies above that energy.
float stoppingPowerFactor(float beamEnergy, const ElementConstants& line, const SpecimenAverages& averages);

/// eta of a pure element at beam energy E0 (keV).
float backscatterCoefficient(float beamEnergy, const ElementConstants& element);

/// eta-bar = sum c eta, over the elements' own coefficients eta (indexed like c).
float meanBackscatterCoefficient(const ElementConstantsTable& elements, const PerElement& c,
                                 const PerElement& eta);

/// The fit of the mean generation depth in the mean backscatter coefficient eta-bar.
struct DepthFit {
    double q1 = 0, q2 = 0;
};
inline DepthFit depthFitAt(double meanBackscatter) {
    const double eta = meanBackscatter;
    return {0.49269 - 1.0987 * eta + 0.78557 * eta * eta, 0.70256 - 1.09865 * eta + 1.0046 * eta * eta};
}

/// The electron range before its division by M: 7.870001e-6 sqrt(J-bar) E0^1.5 + 7.35e-7 E0^2, from
/// sqrt J-bar, E0^1.5 and E0 (keV).
inline double rangeNumerator(double rootMeanIonisation, double beamEnergyToThe1_5, double beamEnergy) {
    const double E0 = beamEnergy;
    return 7.870001e-6 * rootMeanIonisation * beamEnergyToThe1_5 + 7.35e-7 * E0 * E0;
}

struct DepthAbsorption {
    float meanDepth = 0;         ///< mean generation depth (g/cm2)
    float absorptionFactor = 0;  ///< f, the fraction of the generated photons that leave the specimen
};

/// Mean generation depth and absorption factor f of a line with absorption parameter chi
/// (the specimen's coefficient for the line times the take-off cosecant). Throws AnalysisError
/// unless E0 lies above the line's critical energy, and for chi 0.
DepthAbsorption depthAbsorptionFactor(float beamEnergy, const ElementConstants& line, float chi,
                                      const SpecimenAverages& averages, float meanBackscatter);

}  // namespace xq::microquant
