// Standardless quantification by passes of atomic-number, absorption and fluorescence
// corrections, repeated until no weight fraction rises any more.
#pragma once

#include "framework/records.h"
#include "microquant/element_constants.h"
#include "microquant/mass_absorption.h"
#include "microquant/eds_wds.h"
#include "microquant/za_factors.h"

namespace xq::microquant {

/// A pass ends the iteration when no weight fraction rises by more than this.
inline constexpr double convergenceLimit = 1e-5;
/// Passes after which an iteration still rising is given up.
inline constexpr int maxCorrectionPasses = 1000;

/// chi of every line: 2.366 (the cosecant of the fixed 25-degree take-off angle) times the
/// specimen's mass absorption coefficient for it at composition c.
PerElement absorptionParameters(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                const PerElement& c);

/// p omega epsilon of a line: its unnormalised fraction is F I A / (p omega epsilon S f).
inline double emissionWeight(const ElementConstants& e) {
    return double(e.lineWeight) * e.fluorescenceYield * e.spectrometerEfficiency;
}

/// First estimate of the weight fractions from the intensities alone: I A / (p omega epsilon),
/// normalised to a sum of 1.
PerElement firstEstimate(const ElementConstantsTable& elements, const PerElement& intensities);

/// Everything one correction pass forms from the composition at its start.
struct CorrectionPass {
    PerElement absorptionParameter{};  ///< chi
    SpecimenAverages averages;
    PerElement stoppingPower{};     ///< S
    PerElement backscatter{};       ///< eta
    float meanBackscatter = 0;      ///< eta-bar
    PerElement meanDepth{};         ///< mean generation depth (g/cm2)
    PerElement absorptionFactor{};  ///< f
    PerElement fluorescence{};      ///< F
    PerElement weightFraction{};    ///< the new estimate, normalised
};

/// One pass of the corrections at beam energy E0 (keV), starting from composition c.
CorrectionPass correctionPass(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                              const PerElement& intensities, float beamEnergy, const PerElement& c);

struct Quantification {
    PerElement weightFraction{};  ///< final estimate
    CorrectionPass lastPass;      ///< the pass that produced it
    int passCount = 0;
};

/// The first estimate refined pass by pass until no weight fraction rises by more than
/// convergenceLimit. Throws AnalysisError naming the elements still rising after passLimit passes.
Quantification iterate(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                        const PerElement& intensities, float beamEnergy, int passLimit = maxCorrectionPasses);

/// The iteration for an element table: refuses what checkInput refuses, then quantifies
/// the entries' intensities with their constants and mass absorption coefficients.
Quantification iterateTable(const ElementTable& table, const AnalysisConditions& conditions,
                             Spectrometer spectrometer);

/// The whole computation: iterateTable's weight fractions into weightFraction of entries 1 to
/// elementCount (the fractions add up to 1).
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                         Spectrometer spectrometer);

}  // namespace xq::microquant
