// Thin-film quantification by the ratio method: each element's mass fraction relative to the
// first element is I(i)/I(1) x P(1)/P(i), and the relative fractions are scaled to sum to one.
#pragma once

#include <array>

#include <string>

#include "core/arithmetic.h"
#include "core/records.h"
#include "thinfilm/emission_parameters.h"

namespace xq::thinfilm {

/// First factor of the detector's gold coefficient between 1.487 and 2.2057 keV in this program.
inline constexpr double thinFilmGoldConstant = 0.7558;

/// Every table the thin-film computation fills, entries 1 to elementCount.
struct ThinFilmTables {
    int elementCount = 0;
    std::array<EmissionParameters, maxElements + 1> emission{};
    PerElement detectorEfficiency{};
    PerElement pValue{};              ///< P(i) = omega Q w eff / A
    PerElement intensityRatio{};      ///< I(i) / I(1)
    PerElement peakRatio{};           ///< P(1) / P(i)
    PerElement concentrationRatio{};  ///< mass fraction of element i relative to element 1
    PerElement weightFraction{};      ///< normalised mass fraction; the fractions sum to 1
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

/// What the ratio method forms before the intensities: the emission parameters, detector
/// efficiencies, P values and P ratios of entries 1 to elementCount (the tables' other values 0).
struct Prepared {
    ThinFilmTables tables;
    std::array<std::string, maxElements + 1> names{};  ///< the entries' symbols, for messages
};

/// Refuses, naming it, an entry whose P value or P ratio is undefined.
Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers);

/// The mass fractions from the intensities of entries 1 to elementCount in any arithmetic
/// (core/arithmetic.h), with the intensity and concentration ratios on the way.
template <class Arith>
void applyRatios(Arith& a, const Prepared& p, const typename Arith::Kept* intensities,
                 typename Arith::Kept* intensityRatio, typename Arith::Kept* concentrationRatio,
                 typename Arith::Kept& ratioSum, typename Arith::Kept* weightFraction) {
    const int n = p.tables.elementCount;
    ratioSum = keptOf<Arith>(0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        const std::string& element = p.names[slot];
        const Where intensityWhere("the intensity ratio of ", element);
        intensityRatio[slot] = a.store(
            a.divide(Arith::wide(intensities[slot]), Arith::wide(intensities[1]), intensityWhere), intensityWhere);
        concentrationRatio[slot] = a.store(Arith::wide(intensityRatio[slot]) * double(p.tables.peakRatio[slot]),
                                           Where("the concentration ratio of ", element));
        ratioSum = a.store(Arith::wide(ratioSum) + Arith::wide(concentrationRatio[slot]),
                           "the sum of the concentration ratios");
    }
    const Where normalising("the normalisation of the mass fractions");
    const typename Arith::Real reciprocal =
        Arith::wide(a.store(a.divide(realOf<Arith>(1), Arith::wide(ratioSum), normalising), normalising));
    for (int i = 1; i <= n; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        weightFraction[slot] =
            a.store(Arith::wide(intensityRatio[slot]) * double(p.tables.peakRatio[slot]) * reciprocal,
                    Where("the mass fraction of ", p.names[slot]));
    }
}

/// The result rows for the intensities of entries 1 to elementCount: weightFraction and peakRatio.
ResultRows apply(const Prepared& prepared, const PerElement& intensities);

/// The result rows of the computation: weightFraction and peakRatio of entries 1 to elementCount.
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers);

}  // namespace xq::thinfilm
