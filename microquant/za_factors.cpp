// E0 beam energy, Ec critical energy, U = E0/Ec overvoltage, J-bar mean ionisation potential,
// M mean Z/A, z_s and b_s electrons and constant of the ionised shell, eta backscatter coefficient,
// chi absorption parameter (cm2/g); energies in keV.
#include "microquant/za_factors.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/checked_math.h"
#include "microquant/iteration.h"

namespace xq::microquant {

namespace {

std::string keV(float energy) {
    char text[32];
    // Four significant digits: 12.3456 becomes "12.35 keV" and 20 becomes "20 keV".
    std::snprintf(text, sizeof text, "%.4g keV", static_cast<double>(energy));
    return text;
}

}  // namespace

void requireOvervoltage(float beamEnergy, const ElementConstants& line) {
    // Written as a negated comparison so that a NaN on either side is refused as well. Equality is
    // refused too: a beam of 5 keV does not excite an edge at 5 keV.
    if (!(beamEnergy > line.criticalEnergy))
        throw AnalysisError("Beam energy " + keV(beamEnergy) + " is not above the critical energy " +
                            keV(line.criticalEnergy) + " of " + line.lineLabel);
}

SpecimenAverages specimenAverages(const ElementConstantsTable& elements, const PerElement& c) {
    // A caller here has no PreparedIteration to take the logarithms from, so they are formed on
    // the spot, indexed from 1 like the elements; slot 0 stays unused.
    std::array<double, maxElements + 1> logIonisation{};
    for (int j = 1; j <= elements.elementCount; ++j)
        logIonisation[j] = checkedLog(elements[j].meanIonisationPotential,
                                      "the mean ionisation potential, at " + elements[j].name);
    CheckedArithmetic checked;
    return specimenAveragesIn(checked, elements, logIonisation.data(), c);
}

float stoppingPowerFactor(float beamEnergy, const ElementConstants& line, const SpecimenAverages& averages) {
    // Guards the logarithm and brackets below in the same way as prepareIteration does, so the
    // one-off factor and the iteration refuse the same lines.
    requireOvervoltage(beamEnergy, line);
    const std::string where = "the stopping-power factor of " + line.name;
    const double E0 = beamEnergy;
    const double Ec = line.criticalEnergy;
    const double lnU = checkedLog(checkedDivide(E0, Ec, where), where);
    CheckedArithmetic checked;
    const StoppingTerms terms = stoppingTermsIn(checked, averages, Where(where));
    return stoppingPowerIn(checked, line, stoppingBrackets(E0, Ec, lnU), averages, terms);
}

float backscatterCoefficient(float beamEnergy, const ElementConstants& element) {
    const std::string where = "the backscatter coefficient of " + element.name;
    const double Z = element.atomicNumber;
    // The exponent changes sign between Z 44 and 45, so eta falls with rising beam energy for
    // lighter elements and grows for heavier ones.
    const double m = 0.1382 - checkedDivide(0.9211, checkedSqrt(Z, where), where);
    const double lnZ = checkedLog(Z, where);
    const double C = 0.1904 - 0.2236 * lnZ + 0.1292 * lnZ * lnZ - 0.0149 * lnZ * lnZ * lnZ;
    // For Z = 29 at 20 keV, m is -0.0328 and C is 0.3335, so eta = 20^-0.0328 x 0.3335, about
    // 0.302.
    return storeFloat(checkedPow(beamEnergy, m, where) * C, where);
}

float meanBackscatterCoefficient(const ElementConstantsTable& elements, const PerElement& c,
                                 const PerElement& eta) {
    CheckedArithmetic checked;
    return meanBackscatterIn(checked, elements.elementCount, c, eta);
}

DepthAbsorption depthAbsorptionFactor(float beamEnergy, const ElementConstants& line, float chi,
                                      const SpecimenAverages& averages, float meanBackscatter) {
    requireOvervoltage(beamEnergy, line);
    const std::string depthWhere = "the mean generation depth of " + line.name;
    const double E0 = beamEnergy;
    const double l = checkedLog(checkedDivide(E0, line.criticalEnergy, depthWhere), depthWhere);
    CheckedArithmetic checked;
    // The range depends on the specimen and the beam energy, not on the line; the line enters only
    // through the error text here and through l and chi in the next step. E0^1.5 is formed anew,
    // where the iteration takes it from its prepared terms.
    const double range = electronRangeIn(checked, E0, checkedPow(E0, 1.5, depthWhere), averages, Where(depthWhere));
    return depthAbsorptionIn(checked, line, l, chi, range, meanBackscatter);
}

}  // namespace xq::microquant
