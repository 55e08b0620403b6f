// microquant's corrections applied to k-ratios measured against pure-element standards.
// Legend: k measured k-ratio, c weight fraction, S stopping-power factor, f absorption factor,
// F fluorescence factor (1 / (1 + gamma)); p marks the pure element's value.
//
// The model gives an intensity proportional to c S f / F times constants of the line, so
// k = c S f Fp / (Sp fp F) and c = k F Sp fp / (Fp S f). S, f and F of the specimen are formed at the
// current composition normalised to 1 (the matrix is a whole specimen), the fractions themselves
// are not normalised, so their total is the analytical total.
#include <cmath>
#include <cstddef>
#include <string>

#include "framework/checked_math.h"
#include "framework/result_table.h"
#include "microquant/input_check.h"
#include "microquant/quantification.h"
#include "xquant/xquant.h"

namespace xq {

using namespace microquant;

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

PerElement normalised(const PerElement& c, int n) {
    float sum = 0;
    for (int i = 1; i <= n; ++i) sum = storeFloat(sum + double(c[i]), "the sum of the weight fractions");
    PerElement result{};
    for (int i = 1; i <= n; ++i)
        result[i] = storeFloat(checkedDivide(c[i], sum, "the normalisation of the weight fractions"),
                               "the normalisation of the weight fractions");
    return result;
}

}  // namespace

MethodResult microquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                   Spectrometer spectrometer) {
    microquant::checkInput(table, conditions);
    const ElementConstantsTable elements = elementConstantsTable(table, spectrometer);
    const MassAbsorptionTable mu = massAbsorptionTable(elements);
    const int n = elements.elementCount;
    const float beamEnergy = conditions.voltageKv;

    PerElement kRatio{};
    std::array<PureFactors, maxElements + 1> pure{};
    for (int i = 1; i <= n; ++i) {
        kRatio[i] = table[i].intensity;
        pure[static_cast<std::size_t>(i)] = pureFactorsOf(elements, mu, i, beamEnergy);
    }

    MethodResult result;
    PerElement c = kRatio;
    for (int pass = 1;; ++pass) {
        const CorrectionPass specimen = correctionPass(elements, mu, kRatio, beamEnergy, normalised(c, n));
        bool settled = true;
        std::string moving;
        for (int i = 1; i <= n; ++i) {
            const PureFactors& p = pure[static_cast<std::size_t>(i)];
            const std::string where = "the weight fraction of " + elements[i].lineLabel + " from its k-ratio";
            const double correction = checkedDivide(
                double(specimen.fluorescence[i]) * p.stoppingPower * p.absorptionFactor,
                double(p.fluorescence) * specimen.stoppingPower[i] * specimen.absorptionFactor[i], where);
            const float next = storeFloat(kRatio[i] * correction, where);
            if (std::fabs(double(next) - c[i]) > convergenceLimit) {
                settled = false;
                moving += (moving.empty() ? "" : ", ") + elements[i].lineLabel;
            }
            c[i] = next;
        }
        result.stoppingPower = specimen.stoppingPower;
        result.absorptionFactor = specimen.absorptionFactor;
        result.fluorescenceFactor = specimen.fluorescence;
        result.passCount = pass;
        if (settled) break;
        if (pass >= maxCorrectionPasses)
            throw AnalysisError("The weight fractions did not settle in " +
                                std::to_string(maxCorrectionPasses) + " passes; still changing: " + moving);
    }

    for (int i = 1; i <= n; ++i) {
        result.rows[static_cast<std::size_t>(i)].kRatio = kRatio[i];
        result.rows[static_cast<std::size_t>(i)].weightFraction = c[i];
    }
    deriveShares(table, result.rows);
    return result;
}

}  // namespace xq
