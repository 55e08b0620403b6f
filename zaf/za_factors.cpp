// Legend: E0 beam energy (keV), Ec edge energy of the analysed line (keV), U overvoltage,
// R backscatter factor, J mean ionisation potential (eV), S stopping power, mu mass absorption
// (cm2/g), C mass fraction, A tabulated atomic weight, gamma absorption scale, G geometry factor,
// h inverse absorption function (p pure element, s specimen).
#include "zaf/za_factors.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "framework/checked_math.h"
#include "zaf/element_data.h"

namespace xq::zaf {

BackscatterFit backscatterFitAt(float overvoltage, const std::string& where) {
    const double u = overvoltage >= 10 ? 10.0f : overvoltage;
    BackscatterFit fit;
    fit.a = storeFloat(0.00873 * u * u * u - 0.1669 * u * u + 0.9662 * u + 0.4523, where);
    fit.b = storeFloat(0.002703 * u * u * u - 0.05182 * u * u + 0.302 * u - 0.1836, where);
    fit.c = storeFloat(0.887 - checkedDivide(3.44, u, where) + checkedDivide(9.33, u * u, where) -
                           checkedDivide(6.43, u * u * u, where),
                       where);
    return fit;
}

float backscatterFactorIn(const BackscatterFit& fit, float atomicNumber, const std::string& where) {
    const double z = atomicNumber;
    return storeFloat(fit.a - fit.b * checkedLog(fit.c * z + 25, where), where);
}

float energyTerm(float beamEnergy, float edgeEnergy, const std::string& where) {
    return storeFloat(checkedPow(beamEnergy, 1.66667, where) - checkedPow(edgeEnergy, 1.66667, where), where);
}

float stoppingPowerIn(float atomicNumber, double beamEnergy, double edgeEnergy, const std::string& where) {
    const double z = atomicNumber;
    const double meanIonisation = storeFloat(9.76 * z + 58.5 * checkedPow(z, -0.19, where), where);
    const double energySum = edgeEnergy + beamEnergy;
    return storeFloat(checkedDivide(checkedDivide(2 * z, tabulatedAtomicWeight(atomicNumber), where), energySum,
                                    where) *
                          checkedLog(checkedDivide(energySum * 583, meanIonisation, where), where),
                      where);
}

float absorptionTerm(float x) { return storeFloat(inverseAbsorption(x), "the absorption term"); }

ZaFactors atomicNumberAndAbsorptionFactors(int i, const ElementTable& table, const PerElement& massFraction,
                                           const RefinementGeometry& geometry, const AnalysedLine& line) {
    checkElementCount(table);
    const int n = table.elementCount;
    checkEntryIndex(table, i);
    const std::string label = entryLabel(table[i]);
    const std::string zWhere = "the atomic-number factor of " + label;
    const std::string aWhere = "the absorption factor of " + label;
    const double e0 = geometry.beamEnergy;
    const double ec = line.edgeEnergy;

    const BackscatterFit fit = backscatterFitAt(storeFloat(checkedDivide(e0, ec, zWhere), zWhere), zWhere);

    PerElement backscatter{}, stopping{}, absorption{};
    for (int j = 1; j <= n; ++j) {
        const std::size_t slot = static_cast<std::size_t>(j);
        backscatter[slot] = backscatterFactorIn(fit, table[j].atomicNumber, zWhere);
        stopping[slot] = stoppingPowerIn(table[j].atomicNumber, e0, ec, zWhere);
        absorption[slot] = massAbsorptionOf(line.lineEnergy, table[j].atomicNumber);
    }

    const float energy = energyTerm(geometry.beamEnergy, line.edgeEnergy, aWhere);
    const double gamma = storeFloat(energy * 3e-06, aWhere);
    const double g = geometry.geometryFactor;
    const std::size_t self = static_cast<std::size_t>(i);
    const double hPure = absorptionTerm(storeFloat(absorption[self] * gamma * g, aWhere));

    float sumS = 0, sumR = 0, sumMu = 0;
    for (int j = 1; j <= n; ++j) {
        const std::size_t slot = static_cast<std::size_t>(j);
        const double cj = massFraction[slot];
        sumS = storeFloat(sumS + stopping[slot] * cj, zWhere);
        sumR = storeFloat(sumR + backscatter[slot] * cj, zWhere);
        sumMu = storeFloat(sumMu + absorption[slot] * cj, aWhere);
    }
    const double hSpecimen = absorptionTerm(storeFloat(sumMu * gamma * g, aWhere));

    const double rSelf = backscatter[self], sSelf = stopping[self];
    ZaFactors f;
    f.specimenAbsorption = sumMu;
    const std::string divisorWhere = "the atomic-number and absorption factors of " + label;
    f.zaDivisor = storeFloat(
        checkedDivide(checkedDivide(checkedDivide(hSpecimen * rSelf * sumS, sSelf, divisorWhere), sumR, divisorWhere),
                      hPure, divisorWhere),
        divisorWhere);
    f.zFactor = storeFloat(checkedDivide(checkedDivide(sumR * sSelf, rSelf, zWhere), sumS, zWhere), zWhere);
    f.aFactor = storeFloat(checkedDivide(hPure, hSpecimen, aWhere), aWhere);
    return f;
}

}  // namespace xq::zaf
