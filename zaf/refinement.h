// ZAF refinement of zafquant: the first stage's k-ratios taken as mass fractions and refined in
// three passes with atomic-number, absorption and fluorescence factors.
#pragma once

#include <array>
#include <string>

#include "core/arithmetic.h"
#include "core/records.h"
#include "zaf/element_list.h"
#include "zaf/first_stage.h"
#include "zaf/line_terms.h"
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

/// The hyperbolic update of mass fraction C towards the k-ratio k, given the predicted ratio K:
/// C k (1 - K) / ((C - K) k + (1 - C) K). Zero over zero leaves C unchanged; where names the element.
float updatedMassFraction(float massFraction, float kRatio, float calculatedKRatio, const std::string& where);

/// The three refinement passes from the k-ratios kRatio[1..n].
Refinement refineMassFractions(const ElementTable& table, const PerElement& kRatio,
                               const AnalysisConditions& conditions);

// The refinement in any arithmetic (core/arithmetic.h). Values are indexed like the element
// table; `record`, on the checked path, receives every pass's values.

/// Atomic-number and absorption factors of line i at mass fractions c (specimenAbsorption the
/// sum of C_j mu_j); zFactor and aFactor only where the arithmetic records details.
template <class Arith>
struct ZaValues {
    typename Arith::Kept zaDivisor, specimenAbsorption, zFactor, aFactor;
};

template <class Arith>
ZaValues<Arith> zaFactorsOf(Arith& a, const LineTerms& t, int i, int n, double geometryFactor,
                            const typename Arith::Kept* c) {
    using Real = typename Arith::Real;
    using Kept = typename Arith::Kept;
    const Where zWhere("the atomic-number factor of ", t.label);
    const Where aWhere("the absorption factor of ", t.label);
    const Where divisorWhere("the atomic-number and absorption factors of ", t.label);
    const std::size_t self = static_cast<std::size_t>(i);
    Kept sumS = keptOf<Arith>(0), sumR = keptOf<Arith>(0), sumMu = keptOf<Arith>(0);
    for (int j = 1; j <= n; ++j) {
        const std::size_t slot = static_cast<std::size_t>(j);
        const Real cj = Arith::wide(c[slot]);
        sumS = a.store(Arith::wide(sumS) + double(t.stopping[slot]) * cj, zWhere);
        sumR = a.store(Arith::wide(sumR) + double(t.backscatter[slot]) * cj, zWhere);
        sumMu = a.store(Arith::wide(sumMu) + double(t.absorption[slot]) * cj, aWhere);
    }
    const Real hSpecimen = Arith::wide(a.store(
        inverseAbsorption(Arith::wide(a.store(Arith::wide(sumMu) * t.gamma * geometryFactor, aWhere))),
        "the absorption term"));
    const double rSelf = t.backscatter[self], sSelf = t.stopping[self];
    ZaValues<Arith> f;
    f.specimenAbsorption = sumMu;
    f.zaDivisor = a.store(
        a.divide(a.divide(a.divide(hSpecimen * rSelf * Arith::wide(sumS), realOf<Arith>(sSelf), divisorWhere),
                          Arith::wide(sumR), divisorWhere),
                 realOf<Arith>(t.hPure), divisorWhere),
        divisorWhere);
    if constexpr (Arith::recordsDetails) {
        f.zFactor = a.store(a.divide(a.divide(Arith::wide(sumR) * sSelf, rSelf, zWhere), Arith::wide(sumS), zWhere),
                            zWhere);
        f.aFactor = a.store(a.divide(t.hPure, hSpecimen, aWhere), aWhere);
    }
    return f;
}

/// Fluorescence factor 1 + sum of the contributions of the exciting elements to line i.
template <class Arith>
typename Arith::Kept fluorescenceFactorOf(Arith& a, const LineTerms& t, int n, double geometryFactor,
                                          const typename Arith::Kept* c,
                                          const typename Arith::Kept& specimenAbsorption) {
    using Real = typename Arith::Real;
    using Kept = typename Arith::Kept;
    const Where where("the fluorescence factor of ", t.label);
    Kept sum = keptOf<Arith>(0);
    for (const LineTerms::Exciter& x : t.exciters) {
        Kept muSpecimen = keptOf<Arith>(0);
        for (int k = 1; k <= n; ++k) {
            const std::size_t slot = static_cast<std::size_t>(k);
            muSpecimen = a.store(Arith::wide(muSpecimen) + Arith::wide(c[slot]) * double(x.muInK[slot]), where);
        }
        const Real mu = Arith::wide(muSpecimen);
        const Real u = Arith::wide(a.store(a.divide(geometryFactor * Arith::wide(specimenAbsorption), mu, where), where));
        const Real v = Arith::wide(a.store(a.divide(realOf<Arith>(t.fluorescenceEnergy), mu, where), where));
        const Real y = Arith::wide(a.store(
            a.divide(a.log(u + 1.0, where), u, where) + a.divide(a.log(v + 1.0, where), v, where), where));
        const Real contribution = a.divide(
            a.divide(x.w * Arith::wide(c[static_cast<std::size_t>(x.j)]) * x.t * x.muIJ * y * t.atomicWeight,
                     realOf<Arith>(x.atomicWeight), where),
            mu, where);
        sum = a.store(Arith::wide(sum) + contribution, where);
    }
    return a.store(Arith::wide(sum) + 1.0, where);
}

/// K = C / zaDivisor x fFactor: the k-ratio that mass fraction C predicts, in any arithmetic.
template <class Arith>
typename Arith::Kept predictedKRatioIn(Arith& a, const typename Arith::Kept& massFraction,
                                       const typename Arith::Kept& zaDivisor, const typename Arith::Kept& fFactor,
                                       const Where& where) {
    return a.store(a.divide(Arith::wide(massFraction), Arith::wide(zaDivisor), where) * Arith::wide(fFactor), where);
}

/// predictedKRatioIn with every fault a named error.
float predictedKRatio(float massFraction, float zaDivisor, float fFactor, const std::string& where);

/// updatedMassFraction in any arithmetic.
template <class Arith>
typename Arith::Kept updatedMassFractionIn(Arith& a, const typename Arith::Kept& massFraction,
                                           const typename Arith::Kept& kRatio,
                                           const typename Arith::Kept& calculatedKRatio, const Where& where) {
    using Real = typename Arith::Real;
    const Real c = Arith::wide(massFraction), k = Arith::wide(kRatio), predicted = Arith::wide(calculatedKRatio);
    const Real numerator = c * k * (1.0 - predicted);
    const Real denominator = (c - predicted) * k + (1.0 - c) * predicted;
    // Zero over zero only where the hyperbola is undetermined: a fraction of 0, or a prediction of
    // 1 beside a fraction or target of 1.
    const typename Arith::Mask undetermined = Arith::both(Arith::isZero(numerator), Arith::isZero(denominator));
    const typename Arith::Kept updated = a.store(a.divideUnless(undetermined, numerator, denominator, where), where);
    return Arith::select(undetermined, massFraction, updated);
}

/// The three passes from the k-ratios k: the mass fractions c as the last pass's updates leave them.
template <class Arith>
void refine(Arith& a, const PreparedRefinement& p, const typename Arith::Kept* k, typename Arith::Kept* c,
            Refinement* record = nullptr) {
    const int n = p.elementCount;
    const double g = p.geometry.geometryFactor;
    for (int i = 1; i <= n; ++i) c[i] = k[i];
    for (int pass = 1; pass <= passCount; ++pass) {
        typename Arith::Kept sum = keptOf<Arith>(0);
        for (int i = 1; i <= n; ++i) {
            const std::size_t slot = static_cast<std::size_t>(i);
            const LineTerms& t = p.lines[slot];
            const Where where("the mass fraction of ", t.label);
            const ZaValues<Arith> za = zaFactorsOf(a, t, i, n, g, c);
            const typename Arith::Kept fFactor = fluorescenceFactorOf(a, t, n, g, c, za.specimenAbsorption);
            const typename Arith::Kept predicted = predictedKRatioIn(a, c[slot], za.zaDivisor, fFactor, where);
            // Each new fraction is seen at once by the elements after it in this pass.
            c[slot] = updatedMassFractionIn(a, c[slot], k[slot], predicted, where);
            sum = a.store(Arith::wide(sum) + Arith::wide(c[slot]), "the sum of the mass fractions");
            if constexpr (Arith::recordsDetails) {
                if (record) {
                    ElementPass& e = record->passes[static_cast<std::size_t>(pass)].elements[slot];
                    e = {za.zFactor, za.aFactor, fFactor, za.zaDivisor, predicted, c[slot]};
                }
            }
        }
        if constexpr (Arith::recordsDetails) {
            if (record) record->passes[static_cast<std::size_t>(pass)].passSum = sum;
        }
        if (pass < passCount)
            for (int i = 1; i <= n; ++i) {
                const std::size_t slot = static_cast<std::size_t>(i);
                c[slot] = a.store(a.divide(Arith::wide(c[slot]), Arith::wide(sum), Where("the normalised mass fraction of ", p.lines[slot].label)),
                                  Where("the normalised mass fraction of ", p.lines[slot].label));
            }
    }
}

/// Everything zafquant forms before the intensities: the first stage's pure-element intensities
/// (unless it starts from measured k-ratios) and the refinement's composition-free terms.
struct Prepared {
    bool fromKRatios = false;
    PreparedFirstStage firstStage;
    PreparedRefinement refinement;
};

/// Refuses what the computation cannot prepare, naming the entry.
Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers,
                 bool fromKRatios = false);

/// Mass fractions from intensities (or, prepared fromKRatios, from measured k-ratios) in any
/// arithmetic; kRatio receives the k-ratios the refinement started from.
template <class Arith>
void apply(Arith& a, const Prepared& p, const typename Arith::Kept* intensities, typename Arith::Kept* kRatio,
           typename Arith::Kept* massFraction, Refinement* record = nullptr) {
    if (p.fromKRatios) {
        for (int i = 1; i <= p.refinement.elementCount; ++i) kRatio[i] = intensities[i];
    } else {
        firstStageRatios(a, p.firstStage, intensities, kRatio);
    }
    refine(a, p.refinement, kRatio, massFraction, record);
}

/// The result rows of the intensities of entries 1 to elementCount: kRatio, zFactor, aFactor,
/// fFactor (of the last pass) and weightFraction, with every fault a named error.
ResultRows apply(const Prepared& prepared, const PerElement& intensities);

/// The whole zafquant computation: prepare, then apply to the entries' intensities.
ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                    const DetectorLayers& layers);

}  // namespace xq::zaf
