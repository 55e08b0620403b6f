// First, standardless stage of the zafquant computation (and the whole of semiquant's):
// the intensity each analysed line would have from the pure element, from closed-form fits
// in the atomic number, and the measured intensities relative to it, normalised to a sum of 1.
#pragma once

#include <array>
#include <string>

#include "core/arithmetic.h"
#include "core/records.h"
#include "zaf/element_list.h"

namespace xq::zaf {

/// The constants in which the programs' first stages differ.
struct FirstStageConstants {
    double mLineSelfAbsorption;  ///< factor of the M line's self-absorption fit (cm2/g)
    double goldConstant;         ///< first factor of the detector's gold coefficient, 1.487-2.2057 keV
};

inline constexpr FirstStageConstants zafquantFirstStage{7228677000, 0.7588};
inline constexpr FirstStageConstants semiquantFirstStage{7228670000, 0.7588};

/// Working values of one element, each kept in single precision as it is formed.
struct PureElementValues {
    float atomicWeight = 0;          ///< A (g/mol), the atomic-weight polynomial
    float criticalEnergy = 0;        ///< Ec (keV) of the analysed line's shell
    float overvoltage = 0;           ///< U = E0 / Ec
    float selfAbsorption = 0;        ///< mu (cm2/g) of the element for its own line
    float fluorescenceYield = 0;     ///< omega
    float backscatterFactor = 0;     ///< R, including the specimen tilt
    float overvoltageTerm = 0;       ///< Q = (U - 1)^(5/3)
    float lineEnergy = 0;            ///< E (keV) of the analysed line
    float detectorEfficiency = 0;    ///< epsilon at E
    float absorptionFactor = 0;      ///< f, share of the generated radiation leaving the pure element
    float pureElementIntensity = 0;  ///< P = omega Q epsilon R f / A
};

/// Critical energy Ec (keV) of the shell of line lineCode (1 K, 2 L, 3 M) of element
/// atomicNumber, as the first stage fits it. Throws AnalysisError for another line code.
float firstStageCriticalEnergy(float atomicNumber, int lineCode);

/// Overvoltage U = E0 / Ec of the entry's line as the first stage stores it; the first stage has
/// a value only where this is above 1. Throws AnalysisError naming the entry for an unknown
/// line or an atomic number that gives no critical energy.
float firstStageOvervoltage(const ElementEntry& entry, const AnalysisConditions& conditions);

/// The pure-element working values of one entry. Throws AnalysisError naming the entry where
/// a value is undefined (unknown line, atomic number 0, overvoltage of 1 or less).
PureElementValues pureElementValues(const ElementEntry& entry, const AnalysisConditions& conditions,
                                    const DetectorLayers& layers, const FirstStageConstants& constants);

/// What the first stage forms before the intensities: every entry's pure-element intensity.
struct PreparedFirstStage {
    int elementCount = 0;
    PerElement pureIntensity{};
    std::array<std::string, maxElements + 1> labels{};  ///< entryLabel, for messages
};

/// The pure-element intensities of entries 1 to elementCount. Throws AnalysisError for an empty or
/// overfull table and any undefined working value, naming the entry.
PreparedFirstStage prepareFirstStage(const ElementTable& table, const AnalysisConditions& conditions,
                                     const DetectorLayers& layers, const FirstStageConstants& constants);

/// k-ratios from the intensities of entries 1 to elementCount in any arithmetic
/// (core/arithmetic.h): measured over pure-element intensity, normalised to a sum of 1 (the
/// running sum kept in single precision, in list order). Intensities that add up to 0 are refused.
template <class Arith>
void firstStageRatios(Arith& a, const PreparedFirstStage& p, const typename Arith::Kept* intensities,
                      typename Arith::Kept* kRatio) {
    using Kept = typename Arith::Kept;
    const int n = p.elementCount;
    Kept relative[maxElements + 1];
    Kept sum = keptOf<Arith>(0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        const Where where("the relative intensity of ", p.labels[slot]);
        relative[slot] = a.store(
            a.divide(Arith::wide(intensities[slot]), realOf<Arith>(p.pureIntensity[slot]), where), where);
        sum = a.store(Arith::wide(sum) + Arith::wide(relative[slot]), "the sum of the relative intensities");
    }
    a.refuseWhere(Arith::isZero(Arith::wide(sum)), "The measured intensities add up to 0: no k-ratios can be formed");
    for (int i = 1; i <= n; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        const Where where("the k-ratio of ", p.labels[slot]);
        kRatio[slot] = a.store(a.divide(Arith::wide(relative[slot]), Arith::wide(sum), where), where);
    }
}

/// k-ratios of entries 1 to elementCount: measured over pure-element intensity, normalised to a
/// sum of 1 (the running sum kept in single precision, in list order). Throws AnalysisError for an
/// empty or overfull table, any undefined working value, or intensities that are all 0.
PerElement firstStageKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                             const DetectorLayers& layers, const FirstStageConstants& constants);

}  // namespace xq::zaf
