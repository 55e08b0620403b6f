// E0 beam energy, Ec critical energy, U = E0/Ec overvoltage, J-bar mean ionisation potential,
// M mean Z/A, z_s and b_s electrons and constant of the ionised shell, eta backscatter coefficient,
// chi absorption parameter (cm2/g); energies in keV.
#include "microquant/za_factors.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "framework/checked_math.h"

namespace xq::microquant {

namespace {

std::string keV(float energy) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g keV", static_cast<double>(energy));
    return text;
}

}  // namespace

void requireOvervoltage(float beamEnergy, const ElementConstants& line) {
    if (!(beamEnergy > line.criticalEnergy))
        throw AnalysisError("Beam energy " + keV(beamEnergy) + " is not above the critical energy " +
                            keV(line.criticalEnergy) + " of " + line.lineLabel);
}

SpecimenAverages specimenAverages(const ElementConstantsTable& elements, const PerElement& c) {
    const int n = elements.elementCount;
    SpecimenAverages averages;
    float weightedLogJ = 0;
    for (int j = 1; j <= n; ++j) {
        const ElementConstants& e = elements[j];
        const std::string where = "the mean ionisation potential, at " + e.name;
        const double weightedZOverA = checkedDivide(double(c[j]) * e.atomicNumber, e.atomicWeight, where);
        averages.meanZOverA = storeFloat(averages.meanZOverA + weightedZOverA, "the mean Z/A, at " + e.name);
        weightedLogJ =
            storeFloat(weightedLogJ + weightedZOverA * checkedLog(e.meanIonisationPotential, where), where);
    }
    const std::string where = "the mean ionisation potential";
    averages.meanIonisationPotential =
        storeFloat(checkedExp(checkedDivide(weightedLogJ, averages.meanZOverA, where), where), where);
    return averages;
}

float stoppingPowerFactor(float beamEnergy, const ElementConstants& line, const SpecimenAverages& averages) {
    requireOvervoltage(beamEnergy, line);
    const std::string where = "the stopping-power factor of " + line.name;
    const double E0 = beamEnergy;
    const double Ec = line.criticalEnergy;
    const double J = averages.meanIonisationPotential;
    const double lnU = checkedLog(checkedDivide(E0, Ec, where), where);
    const StoppingBrackets brackets = stoppingBrackets(E0, Ec, lnU);
    const double G = checkedDivide(stoppingRootCoefficient, checkedSqrt(J, where), where) * brackets.a +
                     checkedDivide(stoppingInverseCoefficient, J, where) * brackets.b;
    return storeFloat(std::fabs(checkedDivide(G * line.shellElectrons * line.shellConstant * J,
                                              Ec * averages.meanZOverA, where)),
                      where);
}

float backscatterCoefficient(float beamEnergy, const ElementConstants& element) {
    const std::string where = "the backscatter coefficient of " + element.name;
    const double Z = element.atomicNumber;
    const double m = 0.1382 - checkedDivide(0.9211, checkedSqrt(Z, where), where);
    const double lnZ = checkedLog(Z, where);
    const double C = 0.1904 - 0.2236 * lnZ + 0.1292 * lnZ * lnZ - 0.0149 * lnZ * lnZ * lnZ;
    return storeFloat(checkedPow(beamEnergy, m, where) * C, where);
}

float meanBackscatterCoefficient(const ElementConstantsTable& elements, const PerElement& c,
                                 const PerElement& eta) {
    float mean = 0;
    for (int j = 1; j <= elements.elementCount; ++j)
        mean = storeFloat(mean + double(c[j]) * eta[j], "the mean backscatter coefficient");
    return mean;
}

DepthAbsorption depthAbsorptionFactor(float beamEnergy, const ElementConstants& line, float chi,
                                      const SpecimenAverages& averages, float meanBackscatter) {
    requireOvervoltage(beamEnergy, line);
    const std::string depthWhere = "the mean generation depth of " + line.name;
    const double E0 = beamEnergy;
    const double eta = meanBackscatter;
    const double l = checkedLog(checkedDivide(E0, line.criticalEnergy, depthWhere), depthWhere);
    const DepthFit fit = depthFitAt(eta);
    const double rootJ = checkedSqrt(averages.meanIonisationPotential, depthWhere);
    const double range = checkedDivide(rangeNumerator(rootJ, checkedPow(E0, 1.5, depthWhere), E0),
                                       averages.meanZOverA, depthWhere);
    DepthAbsorption result;
    result.meanDepth = storeFloat(range * checkedDivide(l * fit.q1, l + fit.q2, depthWhere), depthWhere);

    const std::string where = "the absorption factor of " + line.name;
    const double x = 2.0 * chi * result.meanDepth;
    result.absorptionFactor = storeFloat(checkedDivide(1 - checkedExp(-x, where), x, where), where);
    return result;
}

}  // namespace xq::microquant
