// microquant's corrections applied to k-ratios measured against pure-element standards.
// Legend: k measured k-ratio, c weight fraction, S stopping-power factor, f absorption factor,
// F fluorescence factor (1 / (1 + gamma)); p marks the pure element's value.
//
// The model gives an intensity proportional to c S f / F times constants of the line, so
// k = c S f Fp / (Sp fp F) and c = k F Sp fp / (Fp S f). S, f and F of the specimen are formed at the
// current composition normalised to 1 (the matrix is a whole specimen), the fractions themselves
// are not normalised, so their total is the analytical total.
#include "microquant/kratio_input.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "microquant/input_check.h"
#include "microquant/quantification.h"

namespace xq::microquant {

namespace {

struct PureFactors {
    float stoppingPower = 0;
    float absorptionFactor = 0;
    float fluorescence = 0;
};

/// S, f and F of entry i's line in its own pure element: one correction pass over a table of
/// that element alone at fraction 1.
PureFactors pureFactorsOf(const ElementConstantsTable& elements, const MassAbsorptionTable& mu, int i,
                          float beamEnergy) {
    ElementConstantsTable pure;
    pure.elementCount = 1;
    pure[1] = elements[i];
    MassAbsorptionTable pureMu;
    pureMu.coefficients[1][1] = mu(i, i);
    PerElement one{};
    one[1] = 1;
    const CorrectionPass pass = correctionPass(pure, pureMu, one, beamEnergy, one);
    return {pass.stoppingPower[1], pass.absorptionFactor[1], pass.fluorescence[1]};
}

}  // namespace

KRatioQuantification quantifyFromKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                         Spectrometer spectrometer) {
    checkInput(table, conditions);
    const Prepared specimen = prepare(table, conditions, spectrometer);
    const int n = specimen.elements.elementCount;
    const float beamEnergy = conditions.voltageKv;

    KRatioQuantification result;
    std::array<PureFactors, maxElements + 1> pure{};
    for (int i = 1; i <= n; ++i) {
        result.kRatio[i] = table[i].intensity;
        pure[static_cast<std::size_t>(i)] = pureFactorsOf(specimen.elements, specimen.mu, i, beamEnergy);
    }

    CheckedArithmetic checked;
    PerElement& c = result.weightFraction;
    c = result.kRatio;
    for (int pass = 1;; ++pass) {
        // The matrix is a whole specimen: its factors are formed at the composition normalised to 1.
        PerElement matrix = c;
        normaliseIn(checked, matrix, n);
        correctionPassIn(checked, specimen, result.kRatio, matrix, result.lastPass);
        const CorrectionPass& s = result.lastPass;
        bool settled = true;
        std::string moving;
        for (int i = 1; i <= n; ++i) {
            const PureFactors& p = pure[static_cast<std::size_t>(i)];
            const std::string where = "the weight fraction of " + specimen.elements[i].lineLabel + " from its k-ratio";
            const double correction =
                checkedDivide(double(s.fluorescence[i]) * p.stoppingPower * p.absorptionFactor,
                              double(p.fluorescence) * s.stoppingPower[i] * s.absorptionFactor[i], where);
            const float next = storeFloat(result.kRatio[i] * correction, where);
            if (std::fabs(double(next) - c[i]) > convergenceLimit) {
                settled = false;
                moving += (moving.empty() ? "" : ", ") + specimen.elements[i].lineLabel;
            }
            c[i] = next;
        }
        result.passCount = pass;
        if (settled) break;
        if (pass >= maxCorrectionPasses)
            throw AnalysisError("The weight fractions did not settle in " + std::to_string(maxCorrectionPasses) +
                                " passes; still changing: " + moving);
    }
    return result;
}

}  // namespace xq::microquant
