// I measured intensity, A atomic weight, p line weight, omega fluorescence yield, epsilon
// spectrometer efficiency, S stopping-power factor, f absorption factor, F fluorescence factor,
// c weight fraction, chi absorption parameter.
#include "microquant/quantification.h"

#include <string>

#include "framework/checked_math.h"
#include "microquant/fluorescence.h"
#include "microquant/input_check.h"

namespace xq::microquant {

namespace {

// Divides every fraction by their sum, in list order.
void normalise(PerElement& c, int n) {
    float sum = 0;
    for (int i = 1; i <= n; ++i) sum = storeFloat(sum + double(c[i]), "the sum of the weight fractions");
    for (int i = 1; i <= n; ++i)
        c[i] = storeFloat(checkedDivide(c[i], sum, "the normalisation of the weight fractions"),
                          "the normalisation of the weight fractions");
}

// The unnormalised fraction F I A / (p omega epsilon S f); the first estimate has F = S = f = 1.
float rawFraction(const ElementConstants& e, float intensity, double F, double S, double f,
                  const std::string& where) {
    const double numerator = F * intensity * e.atomicWeight;
    const double denominator = emissionWeight(e) * S * f;
    return storeFloat(checkedDivide(numerator, denominator, where), where);
}

}  // namespace

PerElement absorptionParameters(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                const PerElement& c) {
    const int n = elements.elementCount;
    PerElement chi{};
    for (int i = 1; i <= n; ++i) {
        const std::string where = "the absorption parameter of " + elements[i].name;
        float sum = 0;
        for (int j = 1; j <= n; ++j) sum = storeFloat(sum + double(mu(i, j)) * c[j], where);
        chi[i] = storeFloat(takeOffCosecant * sum, where);
    }
    return chi;
}

PerElement firstEstimate(const ElementConstantsTable& elements, const PerElement& intensities) {
    const int n = elements.elementCount;
    PerElement c{};
    for (int i = 1; i <= n; ++i)
        c[i] = rawFraction(elements[i], intensities[i], 1, 1, 1, "the first estimate of " + elements[i].name);
    normalise(c, n);
    return c;
}

CorrectionPass correctionPass(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                              const PerElement& intensities, float beamEnergy, const PerElement& c) {
    const int n = elements.elementCount;
    CorrectionPass pass;
    pass.absorptionParameter = absorptionParameters(elements, mu, c);
    pass.averages = specimenAverages(elements, c);
    for (int i = 1; i <= n; ++i)
        pass.stoppingPower[i] = stoppingPowerFactor(beamEnergy, elements[i], pass.averages);
    for (int j = 1; j <= n; ++j) pass.backscatter[j] = backscatterCoefficient(beamEnergy, elements[j]);
    pass.meanBackscatter = meanBackscatterCoefficient(elements, c, pass.backscatter);
    for (int i = 1; i <= n; ++i) {
        const DepthAbsorption depth = depthAbsorptionFactor(
            beamEnergy, elements[i], pass.absorptionParameter[i], pass.averages, pass.meanBackscatter);
        pass.meanDepth[i] = depth.meanDepth;
        pass.absorptionFactor[i] = depth.absorptionFactor;
    }
    for (int i = 1; i <= n; ++i)
        pass.fluorescence[i] = fluorescenceFactor(i, elements, mu, c, pass.absorptionParameter, beamEnergy);
    for (int i = 1; i <= n; ++i)
        pass.weightFraction[i] =
            rawFraction(elements[i], intensities[i], pass.fluorescence[i], pass.stoppingPower[i],
                        pass.absorptionFactor[i], "the corrected weight fraction of " + elements[i].name);
    normalise(pass.weightFraction, n);
    return pass;
}

Quantification iterate(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                        const PerElement& intensities, float beamEnergy, int passLimit) {
    const int n = elements.elementCount;
    Quantification result;
    result.weightFraction = firstEstimate(elements, intensities);
    while (true) {
        const PerElement previous = result.weightFraction;
        result.lastPass = correctionPass(elements, mu, intensities, beamEnergy, previous);
        result.weightFraction = result.lastPass.weightFraction;
        ++result.passCount;

        std::string rising;
        for (int i = 1; i <= n; ++i)
            if (double(result.weightFraction[i]) - previous[i] > convergenceLimit)
                rising += (rising.empty() ? "" : ", ") + elements[i].lineLabel;
        if (rising.empty()) return result;
        if (result.passCount >= passLimit)
            throw AnalysisError("The weight fractions did not settle in " + std::to_string(passLimit) +
                                " passes; still rising: " + rising);
    }
}

Quantification iterateTable(const ElementTable& table, const AnalysisConditions& conditions,
                             Spectrometer spectrometer) {
    checkInput(table, conditions, spectrometer);
    const ElementConstantsTable elements = elementConstantsTable(table, spectrometer);
    const MassAbsorptionTable mu = massAbsorptionTable(elements);
    PerElement intensities{};
    for (int i = 1; i <= elements.elementCount; ++i) intensities[i] = table[i].intensity;
    return iterate(elements, mu, intensities, conditions.voltageKv);
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                         Spectrometer spectrometer) {
    const Quantification result = iterateTable(table, conditions, spectrometer);
    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) rows[i].weightFraction = result.weightFraction[i];
    return rows;
}

}  // namespace xq::microquant
