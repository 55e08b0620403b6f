// Line i is the enhanced line, line j the exciting one. E line energy, Ec critical energy,
// E0 beam energy (keV); omega fluorescence yield, A atomic weight, r jump ratio of the shell of i;
// chi absorption parameter, chi / 2.366 the specimen's mass absorption coefficient (cm2/g).
#include "microquant/fluorescence.h"

#include <array>
#include <string>

#include "core/checked_math.h"
#include "microquant/iteration.h"
#include "microquant/polynomial.h"

namespace xq::microquant {

namespace {

// clang-format off
// Jump ratio r = a0 + a1 Z + a2 Z^2 + a3 Z^3.
//                                            a0      a1        a2         a3
constexpr std::array<double, 4> kJumpRatio = {17.74, -0.6608,  0.01427,  -0.00011};
constexpr std::array<double, 4> lJumpRatio = {20.03, -0.7732,  0.01159,  -5.835e-5};
// clang-format on

}  // namespace

double jumpRatio(const ElementConstants& line) {
    return polynomial(line.atomicNumber, line.family == LineFamily::K ? kJumpRatio : lJumpRatio);
}

EnhancementTerms enhancementTerms(const ElementConstants& enhanced, double jumpRatio,
                                  const ElementConstants& exciting, float beamEnergy,
                                  const std::string& where) {
    const double E0 = beamEnergy;
    const double r = jumpRatio;
    EnhancementTerms terms;
    terms.k1 = 0.5 * checkedDivide(r - 1, r, where) * exciting.fluorescenceYield *
               checkedDivide(enhanced.atomicWeight, exciting.atomicWeight, where);
    terms.k2 = checkedPow(checkedDivide(checkedDivide(E0, exciting.criticalEnergy, where) - 1,
                                        checkedDivide(E0, enhanced.criticalEnergy, where) - 1, where),
                          1.67, where);
    return terms;
}

double enhancementEnergyTerm(float beamEnergy, float criticalEnergy, const std::string& where) {
    return checkedPow(beamEnergy, 1.65, where) - checkedPow(criticalEnergy, 1.65, where);
}

std::vector<PreparedLine::Exciter> excitersOf(const ElementConstantsTable& elements, int i, float beamEnergy) {
    const ElementConstants& enhanced = elements[i];
    const double r = jumpRatio(enhanced);
    std::vector<PreparedLine::Exciter> exciters;
    for (int j = 1; j <= elements.elementCount; ++j) {
        if (j == i) continue;
        const ElementConstants& exciting = elements[j];
        if (!enhances(exciting.lineEnergy, enhanced.criticalEnergy)) continue;
        PreparedLine::Exciter e;
        e.j = j;
        e.where = "the fluorescence factor of " + enhanced.name + " by " + exciting.name;
        e.energyTerm = enhancementEnergyTerm(beamEnergy, enhanced.criticalEnergy, e.where);
        e.terms = enhancementTerms(enhanced, r, exciting, beamEnergy, e.where);
        e.familyFactor = familyFactor(enhanced.family, exciting.family);
        exciters.push_back(std::move(e));
    }
    return exciters;
}

float fluorescenceFactor(int i, const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                         const PerElement& c, const PerElement& chi, float beamEnergy) {
    PreparedLine line;
    line.exciters = excitersOf(elements, i, beamEnergy);
    CheckedArithmetic checked;
    return fluorescenceIn(checked, elements[i], line, mu, i, c, chi);
}

}  // namespace xq::microquant
