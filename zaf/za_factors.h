// Atomic-number and absorption factors of one analysed element for the current composition.
#pragma once

#include <string>

#include "core/records.h"
#include "zaf/element_list.h"

namespace xq::zaf {

/// What the refinement needs of one element's line, formed once per run.
struct AnalysedLine {
    float lineEnergy = 0;  ///< E_i (keV), lineEnergyOf
    float edgeEnergy = 0;  ///< Ec_i (keV), edgeEnergyOf of the line's shell
};

/// Beam and geometry of the refinement.
struct RefinementGeometry {
    float beamEnergy = 0;      ///< E0 (keV), the accelerating voltage
    float geometryFactor = 0;  ///< G = cos(tilt) / sin(take-off)
};

struct ZaFactors {
    float zFactor = 0;             ///< atomic-number factor
    float aFactor = 0;             ///< absorption factor
    float zaDivisor = 0;           ///< divisor of the mass fraction in the predicted intensity ratio
    float specimenAbsorption = 0;  ///< sum of C_j mu_j: the specimen's mass absorption (cm2/g) for i's line
};

/// Coefficients of the backscatter factor R = a - b ln(c Z + 25) at one overvoltage.
struct BackscatterFit {
    float a = 0, b = 0, c = 0;
};

/// The backscatter fit at overvoltage E0 / Ec, which is capped at 10 for this fit alone.
BackscatterFit backscatterFitAt(float overvoltage, const std::string& where);

/// Backscatter factor R of the analysed shell in a matrix of element Z.
float backscatterFactorIn(const BackscatterFit& fit, float atomicNumber, const std::string& where);

/// Stopping power S of a matrix of element Z for the analysed shell, from the mean ionisation
/// potential J = 9.76 Z + 58.5 Z^-0.19 (eV) at the energy sum Ec + E0 (keV).
float stoppingPowerIn(float atomicNumber, double beamEnergy, double edgeEnergy, const std::string& where);

/// E0^1.66667 - Ec^1.66667, the energy difference of the absorption and fluorescence depth terms.
float energyTerm(float beamEnergy, float edgeEnergy, const std::string& where);

/// 1 + x + 0.05 x^2, the inverse absorption function at chi-scale x, before it is stored; in any
/// arithmetic's Real (core/arithmetic.h).
template <class Real>
inline Real inverseAbsorption(const Real& x) {
    return (x + 1.0) + x * 0.05 * x;
}

/// inverseAbsorption stored as a float.
float absorptionTerm(float x);

/// Atomic-number and absorption factors of entry i for the mass fractions C_1 to C_n.
/// Throws AnalysisError naming the entry where a value is undefined (all mass fractions 0).
ZaFactors atomicNumberAndAbsorptionFactors(int i, const ElementTable& table, const PerElement& massFraction,
                                           const RefinementGeometry& geometry, const AnalysedLine& line);

}  // namespace xq::zaf
