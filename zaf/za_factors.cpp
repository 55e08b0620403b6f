// Legend: E0 beam energy (keV), Ec edge energy of the analysed line (keV), U overvoltage,
// R backscatter factor, J mean ionisation potential (eV), S stopping power, A tabulated atomic weight.
#include "zaf/za_factors.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/line_terms.h"
#include "zaf/refinement.h"

namespace xq::zaf {

BackscatterFit backscatterFitAt(float overvoltage, const std::string& where) {
    // An overvoltage of 15 is fitted as 10. The cap holds only in here; callers keep their own
    // value.
    const double u = overvoltage >= 10 ? 10.0f : overvoltage;
    BackscatterFit fit;
    // Each coefficient is rounded to float before use. At U = 4 they come to about a = 2.2054, b =
    // 0.3683 and c = 0.5097.
    fit.a = storeFloat(0.00873 * u * u * u - 0.1669 * u * u + 0.9662 * u + 0.4523, where);
    fit.b = storeFloat(0.002703 * u * u * u - 0.05182 * u * u + 0.302 * u - 0.1836, where);
    fit.c = storeFloat(0.887 - checkedDivide(3.44, u, where) + checkedDivide(9.33, u * u, where) -
                           checkedDivide(6.43, u * u * u, where),
                       where);
    return fit;
}

float backscatterFactorIn(const BackscatterFit& fit, float atomicNumber, const std::string& where) {
    const double z = atomicNumber;
    // With the coefficients for U = 4 and Z = 26, the logarithm is that of 38.25 and R is about
    // 0.863.
    return storeFloat(fit.a - fit.b * checkedLog(fit.c * z + 25, where), where);
}

float energyTerm(float beamEnergy, float edgeEnergy, const std::string& where) {
    // Both powers are subtracted before the one rounding to float. The result is positive while
    // the beam energy exceeds the edge, and 0 when they are equal.
    return storeFloat(checkedPow(beamEnergy, 1.66667, where) - checkedPow(edgeEnergy, 1.66667, where), where);
}

float stoppingPowerIn(float atomicNumber, double beamEnergy, double edgeEnergy, const std::string& where) {
    const double z = atomicNumber;
    const double meanIonisation = storeFloat(9.76 * z + 58.5 * checkedPow(z, -0.19, where), where);
    const double energySum = edgeEnergy + beamEnergy;
    // For Z = 26, E0 = 20 and Ec = 5, J is about 285.3 and the logarithm is that of 25 x 583 /
    // 285.3, about 3.934. With A = 55.85 this makes S about 0.1465.
    return storeFloat(checkedDivide(checkedDivide(2 * z, tabulatedAtomicWeight(atomicNumber), where), energySum,
                                    where) *
                          checkedLog(checkedDivide(energySum * 583, meanIonisation, where), where),
                      where);
}

float absorptionTerm(float x) { return storeFloat(inverseAbsorption(double(x)), "the absorption term"); }

// Forms all of the line's terms anew on each call, whereas the refinement forms them once and
// reuses them in every pass.
ZaFactors atomicNumberAndAbsorptionFactors(int i, const ElementTable& table, const PerElement& massFraction,
                                           const RefinementGeometry& geometry, const AnalysedLine& line) {
    const LineTerms terms = lineTermsOf(i, table, geometry, line);
    CheckedArithmetic checked;
    const ZaValues<CheckedArithmetic> za =
        zaFactorsOf(checked, terms, i, table.elementCount, geometry.geometryFactor, massFraction.data());
    // The order follows ZaFactors, not ZaValues, which lists the divisor first. The Z and A
    // factors are filled only by an arithmetic that records details, so one that does not could
    // not be used here.
    return {za.zFactor, za.aFactor, za.zaDivisor, za.specimenAbsorption};
}

}  // namespace xq::zaf
