// Standardless quantification by passes of atomic-number, absorption and fluorescence
// corrections, repeated until no weight fraction rises any more.
#pragma once

#include "core/records.h"
#include "microquant/element_constants.h"
#include "microquant/mass_absorption.h"
#include "microquant/eds_wds.h"
#include "microquant/iteration.h"
#include "microquant/za_factors.h"

namespace xq::microquant {

/// chi of every line: 2.366 (the cosecant of the fixed 25-degree take-off angle) times the
/// specimen's mass absorption coefficient for it at composition c.
PerElement absorptionParameters(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                const PerElement& c);

/// First estimate of the weight fractions from the intensities alone: I A / (p omega epsilon),
/// normalised to a sum of 1.
PerElement firstEstimate(const ElementConstantsTable& elements, const PerElement& intensities);

/// One pass of the corrections at beam energy E0 (keV), starting from composition c.
CorrectionPass correctionPass(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                              const PerElement& intensities, float beamEnergy, const PerElement& c);

/// The first estimate refined pass by pass until no weight fraction rises by more than
/// convergenceLimit. Throws AnalysisError naming the elements still rising after passLimit passes.
Quantification iterate(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                        const PerElement& intensities, float beamEnergy, int passLimit = maxCorrectionPasses);

/// The iteration for an element table: refuses what checkInput refuses, then quantifies
/// the entries' intensities with their constants and mass absorption coefficients.
Quantification iterateTable(const ElementTable& table, const AnalysisConditions& conditions,
                             Spectrometer spectrometer);

/// What the computation forms before the intensities: the lines' constants, their mass absorption
/// coefficients and the passes' composition-free terms.
using Prepared = PreparedIteration;

/// Refuses, naming the entry, what checkInput refuses apart from the intensities, then prepares.
Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, Spectrometer spectrometer);

/// The iteration for the intensities of entries 1 to elementCount, every fault a named error.
Quantification apply(const Prepared& prepared, const PerElement& intensities);

/// The whole computation: iterateTable's weight fractions into weightFraction of entries 1 to
/// elementCount (the fractions add up to 1).
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                         Spectrometer spectrometer);

}  // namespace xq::microquant
