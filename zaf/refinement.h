// ZAF refinement of zafquant: the first stage's k-ratios taken as mass fractions and refined in
// three passes with atomic-number, absorption and fluorescence factors.
#pragma once

#include <array>
#include <string>

#include "framework/records.h"
#include "zaf/element_list.h"
#include "zaf/za_factors.h"

namespace xq::zaf {

/// Number of refinement passes; there is no convergence test.
inline constexpr int passCount = 3;

/// One element's values in one pass.
struct ElementPass {
    float zFactor = 0;
    float aFactor = 0;
    float fFactor = 0;
    float zaDivisor = 0;
    float calculatedKRatio = 0;  ///< K = C / zaDivisor x fFactor, the ratio the composition predicts
    float massFraction = 0;      ///< C after the element's update, before the pass's normalisation
};

struct RefinementPass {
    std::array<ElementPass, maxElements + 1> elements{};  ///< indexed like the element table
    float passSum = 0;                                     ///< sum of the updated mass fractions
};

struct Refinement {
    std::array<RefinementPass, passCount + 1> passes{};  ///< passes 1 to passCount, slot 0 unused
    PerElement massFraction{};                            ///< as left by the last pass's updates
};

/// G = cos(tilt) / sin(take-off), from the angles in degrees.
float geometryFactorOf(const AnalysisConditions& conditions);

/// Line and edge energy of every entry, named in any error.
std::array<AnalysedLine, maxElements + 1> analysedLines(const ElementTable& table);

/// The numerator and denominator of the hyperbolic update of mass fraction C towards the k-ratio k,
/// given the predicted ratio K. Both vanish only where the hyperbola is undetermined: a fraction of
/// 0 (measured intensity 0), or a prediction of 1 beside a fraction or target of 1 (one element its
/// own lines do not fluoresce). Inline, for the map's pixels, which divide and store their own way.
struct MassFractionUpdate {
    double numerator = 0, denominator = 0;
    bool undetermined() const { return numerator == 0 && denominator == 0; }
};
inline MassFractionUpdate massFractionUpdate(double massFraction, double kRatio, double calculatedKRatio) {
    const double c = massFraction, k = kRatio, predicted = calculatedKRatio;
    return {c * k * (1 - predicted), (c - predicted) * k + (1 - c) * predicted};
}

/// The hyperbolic update of mass fraction C towards the k-ratio k, given the predicted ratio K:
/// C k (1 - K) / ((C - K) k + (1 - C) K). Zero over zero leaves C unchanged; where names the element.
float updatedMassFraction(float massFraction, float kRatio, float calculatedKRatio, const std::string& where);

/// The three refinement passes from the k-ratios kRatio[1..n].
Refinement refineMassFractions(const ElementTable& table, const PerElement& kRatio,
                               const AnalysisConditions& conditions);

/// The whole zafquant computation: first-stage k-ratios, then the refinement. Fills kRatio,
/// zFactor, aFactor, fFactor (of the last pass) and weightFraction of entries 1 to elementCount.
/// Throws AnalysisError naming the entry for any undefined value.
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                       const DetectorLayers& layers);

}  // namespace xq::zaf
