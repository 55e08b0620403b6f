// The passes themselves are in iteration.h; E0 beam energy, Ec critical energy (keV), J mean
// ionisation potential.
#include "microquant/quantification.h"

#include <string>

#include "core/checked_math.h"
#include "microquant/fluorescence.h"
#include "microquant/input_check.h"

namespace xq::microquant {

// Gathers what the passes need but what changes with neither composition nor intensities, so that
// iterate and the pixel method pay for the powers and logarithms once.
PreparedIteration prepareIteration(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                   float beamEnergy) {
    PreparedIteration p;
    p.elements = elements;
    p.mu = mu;
    p.beamEnergy = beamEnergy;
    const int n = elements.elementCount;
    const double E0 = beamEnergy;
    // E0^1.5 is common to all lines, so it is formed once and a failure is reported under entry 1.
    // The guard keeps an empty table from naming an entry it does not have. At 20 keV the value is
    // about 89.44.
    if (n >= 1) p.beamEnergyToThe1_5 = checkedPow(E0, 1.5, "the mean generation depth of " + elements[1].name);
    for (int i = 1; i <= n; ++i) {
        const ElementConstants& e = elements[i];
        // Must come before the logarithm and the brackets: it ensures E0 > Ec, hence ln U > 0 for
        // a positive Ec.
        requireOvervoltage(beamEnergy, e);
        PreparedLine& line = p.lines[i];
        line.logIonisation = checkedLog(e.meanIonisationPotential, "the mean ionisation potential, at " + e.name);
        const std::string stoppingWhere = "the stopping-power factor of " + e.name;
        const double Ec = e.criticalEnergy;
        line.logOvervoltage = checkedLog(checkedDivide(E0, Ec, stoppingWhere), stoppingWhere);
        // For E0 = 20 and Ec = 5, ln U is 1.386 and the brackets are a = 8.944 - 4.472 - 6.200 =
        // -1.728 and b = 20 - 5 - 27.726 = -12.726. At E0 = Ec both would be 0.
        line.stopping = stoppingBrackets(E0, Ec, line.logOvervoltage);
        // Depends on the pure element and the beam energy alone; weighting by composition is left
        // to the passes.
        line.backscatter = backscatterCoefficient(beamEnergy, e);
        line.exciters = excitersOf(elements, i, beamEnergy);
    }
    return p;
}

PerElement absorptionParameters(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                const PerElement& c) {
    CheckedArithmetic checked;
    PerElement chi{};
    for (int i = 1; i <= elements.elementCount; ++i) chi[i] = absorptionParameterIn(checked, elements, mu, c, i);
    return chi;
}

PerElement firstEstimate(const ElementConstantsTable& elements, const PerElement& intensities) {
    CheckedArithmetic checked;
    return firstEstimateIn(checked, elements, intensities);
}

CorrectionPass correctionPass(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                              const PerElement& intensities, float beamEnergy, const PerElement& c) {
    // Prepares afresh on every call, which suits a single pass; repeated passes go through
    // iterate, which prepares once.
    const PreparedIteration prepared = prepareIteration(elements, mu, beamEnergy);
    CheckedArithmetic checked;
    CorrectionPass pass;
    correctionPassIn(checked, prepared, intensities, c, pass);
    return pass;
}

Quantification iterate(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                       const PerElement& intensities, float beamEnergy, int passLimit) {
    const PreparedIteration prepared = prepareIteration(elements, mu, beamEnergy);
    CheckedArithmetic checked;
    Quantification result;
    iterateIn(checked, prepared, intensities, passLimit, result);
    return result;
}

Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, Spectrometer spectrometer) {
    const ElementConstantsTable elements = elementConstantsTable(table, spectrometer);
    // The absorption table is built from the constants just formed, so both share the same entries
    // and spectrometer choice. The voltage in kV serves directly as the beam energy in keV.
    return prepareIteration(elements, massAbsorptionTable(elements), conditions.voltageKv);
}

Quantification apply(const Prepared& prepared, const PerElement& intensities) {
    CheckedArithmetic checked;
    Quantification result;
    iterateIn(checked, prepared, intensities, maxCorrectionPasses, result);
    return result;
}

Quantification iterateTable(const ElementTable& table, const AnalysisConditions& conditions,
                            Spectrometer spectrometer) {
    // Comes first, so that a faulty table is refused before any constants are looked up or
    // intensities read.
    checkInput(table, conditions, spectrometer);
    const PerElement intensities = intensitiesOf(table);
    // The qualified name switches off argument-dependent lookup, so that no apply from another
    // namespace, such as std::apply, can compete.
    return microquant::apply(prepare(table, conditions, spectrometer), intensities);
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions, Spectrometer spectrometer) {
    const Quantification result = iterateTable(table, conditions, spectrometer);
    // Only weightFraction is filled in; the other fields keep their initial values, and the
    // factors of the last pass are dropped.
    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) rows[i].weightFraction = result.weightFraction[i];
    return rows;
}

}  // namespace xq::microquant
