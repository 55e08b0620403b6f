// Legend: E0 beam energy, Ec edge energy of the analysed line (keV), R backscatter factor,
// S stopping power, mu mass absorption (cm2/g), h inverse absorption function, G geometry factor,
// w half the exciting line's yield, t excitation term, A tabulated atomic weight.
#include "zaf/line_terms.h"

#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/element_list.h"
#include "zaf/fluorescence.h"
#include "zaf/refinement.h"

namespace xq::zaf {

// Entry i is the analysed line, and j runs over the elements that surround it. The three where
// strings are built first so that a fault in any step names both the factor and the entry.
LineTerms lineTermsOf(int i, const ElementTable& table, const RefinementGeometry& geometry, const AnalysedLine& line) {
    checkElementCount(table);
    checkEntryIndex(table, i);
    const int n = table.elementCount;
    LineTerms terms;
    terms.label = entryLabel(table[i]);
    terms.line = line;
    const std::string zWhere = "the atomic-number factor of " + terms.label;
    const std::string aWhere = "the absorption factor of " + terms.label;
    const std::string fWhere = "the fluorescence factor of " + terms.label;
    const double e0 = geometry.beamEnergy;
    const double ec = line.edgeEnergy;

    // The fit depends only on E0 / Ec, so one fit serves every matrix element j in the loop below.
    const BackscatterFit fit = backscatterFitAt(storeFloat(checkedDivide(e0, ec, zWhere), zWhere), zWhere);
    for (int j = 1; j <= n; ++j) {
        const std::size_t slot = static_cast<std::size_t>(j);
        terms.backscatter[slot] = backscatterFactorIn(fit, table[j].atomicNumber, zWhere);
        terms.stopping[slot] = stoppingPowerIn(table[j].atomicNumber, e0, ec, zWhere);
        terms.absorption[slot] = massAbsorptionOf(line.lineEnergy, table[j].atomicNumber);
    }
    const float energy = energyTerm(geometry.beamEnergy, line.edgeEnergy, aWhere);
    // For E0 = 20 and Ec = 5 the energy term is about 132.74, which gives a gamma of about
    // 0.000398.
    terms.gamma = storeFloat(energy * 3e-06, aWhere);
    // Uses only the element's own absorption, as if the specimen were pure i. zaFactorsOf divides
    // by this value, so at C_i = 1 with no other element the numerator and hPure agree and the
    // divisor comes to 1.
    terms.hPure = absorptionTerm(storeFloat(
        terms.absorption[static_cast<std::size_t>(i)] * terms.gamma * double(geometry.geometryFactor), aWhere));

    // Fluorescence: everything but the specimen's absorption of the exciting line and the depth term.
    const int code = analysedLineCode(table[i]);
    terms.atomicWeight = tabulatedAtomicWeight(table[i].atomicNumber);
    // The same energy difference as above, formed again under the fluorescence label and this time
    // used as a divisor: 333000 / 132.74 is about 2509.
    terms.fluorescenceEnergy =
        checkedDivide(333000, energyTerm(geometry.beamEnergy, line.edgeEnergy, fWhere), fWhere);
    for (int j = 1; j <= n; ++j) {
        const float zj = table[j].atomicNumber;
        const ExcitingLine excitingLine = emittedExcitingLineOf(zj, line.edgeEnergy, e0);
        const int s = excitingLine.family;
        // Family 0 means element j has no line to excite i with, so it gets no Exciter and costs
        // nothing in the passes.
        if (s == 0) continue;
        LineTerms::Exciter x;
        // The list skips elements, so its positions do not match the table; j is what finds the
        // right mass fraction later.
        x.j = j;
        x.w = halfFluorescenceYield(zj, s, fWhere);
        for (int k = 1; k <= n; ++k)
            x.muInK[static_cast<std::size_t>(k)] = massAbsorptionOf(excitingLine.lineEnergy, table[k].atomicNumber);
        // Equal to muInK[i], but used differently: this one multiplies the contribution, while
        // muInK is weighted by the mass fractions and summed into the specimen's absorption of the
        // exciting line.
        x.muIJ = massAbsorptionOf(excitingLine.lineEnergy, table[i].atomicNumber);
        x.t = excitationTerm(code, s, e0, excitingLine.ownEdgeEnergy, ec, fWhere);
        x.atomicWeight = tabulatedAtomicWeight(zj);
        terms.exciters.push_back(x);
    }
    return terms;
}

PreparedRefinement prepareRefinement(const ElementTable& table, const AnalysisConditions& conditions) {
    // Resolves the lines of the whole table first, so an unknown element or line in any entry is
    // reported before terms are formed for the first one.
    const std::array<AnalysedLine, maxElements + 1> lines = analysedLines(table);
    PreparedRefinement prepared;
    prepared.elementCount = table.elementCount;
    // Must be set before the loop, which hands this geometry to lineTermsOf.
    prepared.geometry = {conditions.voltageKv, geometryFactorOf(conditions)};
    for (int i = 1; i <= table.elementCount; ++i)
        prepared.lines[static_cast<std::size_t>(i)] =
            lineTermsOf(i, table, prepared.geometry, lines[static_cast<std::size_t>(i)]);
    return prepared;
}

}  // namespace xq::zaf
