// Characteristic fluorescence factor: the share of a line's intensity that is excited by the
// measured lines of the other elements rather than by the beam.
#pragma once

#include <string>

#include "microquant/element_constants.h"
#include "microquant/mass_absorption.h"

namespace xq::microquant {

/// Jump ratio r of the absorption edge of the line's shell.
double jumpRatio(const ElementConstants& line);

/// Whether a line of energy E (keV) enhances a line of critical energy Ec: E lies from Ec to
/// 5 keV above it, both limits included.
inline bool enhances(double lineEnergy, double criticalEnergy) {
    return !(criticalEnergy > lineEnergy || lineEnergy - 5 > criticalEnergy);
}

/// The family factor of the enhancement: 1 within a family, 0.24 for an L line exciting a K shell,
/// 4.76 for a K line exciting an L shell.
inline double familyFactor(LineFamily enhanced, LineFamily exciting) {
    if (enhanced == exciting) return 1;
    return enhanced == LineFamily::K ? 0.24 : 4.76;
}

/// The factors of the enhancement of line i by line j that do not depend on the composition, at
/// beam energy E0 (keV), with r the jump ratio of i's shell.
struct EnhancementTerms {
    double k1 = 0;  ///< 0.5 (r - 1) / r omega_j A_i / A_j
    double k2 = 0;  ///< ((E0 / Ec_j - 1) / (E0 / Ec_i - 1))^1.67
};
EnhancementTerms enhancementTerms(const ElementConstants& enhanced, double jumpRatio,
                                  const ElementConstants& exciting, float beamEnergy,
                                  const std::string& where);

/// E0^1.65 - Ec^1.65, the energy term of the enhancement's depth factor.
double enhancementEnergyTerm(float beamEnergy, float criticalEnergy, const std::string& where);

/// F of entry i, at beam energy E0 (keV), composition c and absorption parameters chi (both
/// indexed like the entries): 1 / (1 + gamma), where gamma sums the enhancement by the measured
/// line of every other entry whose energy lies from the edge of line i to 5 keV above it.
float fluorescenceFactor(int i, const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                         const PerElement& c, const PerElement& chi, float beamEnergy);

}  // namespace xq::microquant
