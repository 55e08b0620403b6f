// Thin-film quantification by the ratio method: each element's mass fraction relative to the
// first element is I(i)/I(1) x P(1)/P(i), and the relative fractions are scaled to sum to one.
#pragma once

#include <array>

#include "framework/records.h"
#include "thinfilm/emission_parameters.h"

namespace xq::thinfilm {

/// First factor of the detector's gold coefficient between 1.487 and 2.2057 keV in this program.
inline constexpr double thinFilmGoldConstant = 0.7558;

/// One float per element entry, indexed like the element table (slot 0 unused).
using PerElementValues = std::array<float, maxElements + 1>;

/// Every table the thin-film computation fills, entries 1 to elementCount.
struct ThinFilmTables {
    std::array<EmissionParameters, maxElements + 1> emission{};
    PerElementValues detectorEfficiency{};
    PerElementValues pValue{};              ///< P(i) = omega Q w eff / A
    PerElementValues intensityRatio{};      ///< I(i) / I(1)
    PerElementValues peakRatio{};           ///< P(1) / P(i)
    PerElementValues concentrationRatio{};  ///< mass fraction of element i relative to element 1
    PerElementValues weightFraction{};      ///< normalised mass fraction; the fractions sum to 1
    float ratioSum = 0;                     ///< sum of the concentration ratios
};

/// Refuses a table the ratio method cannot analyse, naming the entry: an empty or over-full
/// table, a first element of intensity 0, by which every intensity ratio divides, a line whose
/// edge energy fit is not positive, and a line whose edge is not below the beam energy (its
/// cross-section, P value and weight per cent would be 0 or negative).
void checkInput(const ElementTable& table, const AnalysisConditions& conditions);

/// All tables of the computation for the element table at beam energy conditions.voltageVolts (eV)
/// and take-off angle conditions.takeOffRad, with the detector's layers. A fault (unknown line,
/// a P value of 0, an empty table, ...) is an AnalysisError naming it; an element whose edge lies
/// above the beam energy gets a negative P value and a negative mass fraction.
ThinFilmTables thinFilmTablesOf(const ElementTable& table, const AnalysisConditions& conditions,
                                const DetectorLayers& layers);

/// The result rows of the computation: weightFraction and peakRatio of entries 1 to elementCount.
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers);

}  // namespace xq::thinfilm
