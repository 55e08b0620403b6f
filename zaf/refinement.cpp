// Legend: C mass fraction, k k-ratio (the target), K predicted intensity ratio, T pass sum.
#include "zaf/refinement.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "framework/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/first_stage.h"
#include "zaf/fluorescence.h"

namespace xq::zaf {

float geometryFactorOf(const AnalysisConditions& conditions) {
    const std::string where = "the geometry factor";
    return storeFloat(checkedDivide(std::cos(conditions.tiltDeg * 0.0174533),
                                    std::sin(conditions.takeOffDeg * 0.0174533), where),
                      where);
}

std::array<AnalysedLine, maxElements + 1> analysedLines(const ElementTable& table) {
    checkElementCount(table);
    std::array<AnalysedLine, maxElements + 1> lines{};
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        const int code = analysedLineCode(entry);
        try {
            tabulatedAtomicWeight(entry.atomicNumber);
            AnalysedLine& line = lines[static_cast<std::size_t>(i)];
            line.lineEnergy = lineEnergyOf(entry.atomicNumber, code);
            line.edgeEnergy = edgeEnergyOf(entry.atomicNumber, code * code);
        } catch (const AnalysisError& error) {
            throw AnalysisError(std::string(error.what()) + ", for " + entryLabel(entry));
        }
    }
    return lines;
}

float updatedMassFraction(float massFraction, float kRatio, float calculatedKRatio, const std::string& where) {
    const MassFractionUpdate update = massFractionUpdate(massFraction, kRatio, calculatedKRatio);
    if (update.undetermined()) return massFraction;
    return storeFloat(checkedDivide(update.numerator, update.denominator, where), where);
}

Refinement refineMassFractions(const ElementTable& table, const PerElement& kRatio,
                               const AnalysisConditions& conditions) {
    const std::array<AnalysedLine, maxElements + 1> lines = analysedLines(table);
    const int n = table.elementCount;
    const RefinementGeometry geometry{conditions.voltageKv, geometryFactorOf(conditions)};

    Refinement refinement;
    PerElement& c = refinement.massFraction;
    for (int i = 1; i <= n; ++i) c[static_cast<std::size_t>(i)] = kRatio[static_cast<std::size_t>(i)];

    for (int pass = 1; pass <= passCount; ++pass) {
        RefinementPass& record = refinement.passes[static_cast<std::size_t>(pass)];
        float sum = 0;
        for (int i = 1; i <= n; ++i) {
            const std::size_t slot = static_cast<std::size_t>(i);
            const std::string where = "the mass fraction of " + entryLabel(table[i]);
            const ZaFactors za = atomicNumberAndAbsorptionFactors(i, table, c, geometry, lines[slot]);
            ElementPass& element = record.elements[slot];
            element.zFactor = za.zFactor;
            element.aFactor = za.aFactor;
            element.zaDivisor = za.zaDivisor;
            element.fFactor = fluorescenceFactor(i, table, c, geometry, lines[slot], za.specimenAbsorption);
            element.calculatedKRatio = storeFloat(
                checkedDivide(c[slot], za.zaDivisor, where) * static_cast<double>(element.fFactor), where);
            // Each new fraction is seen at once by the elements after it in this pass.
            c[slot] = updatedMassFraction(c[slot], kRatio[slot], element.calculatedKRatio, where);
            element.massFraction = c[slot];
            sum = storeFloat(static_cast<double>(sum) + c[slot], "the sum of the mass fractions");
        }
        record.passSum = sum;
        if (pass < passCount)
            for (int i = 1; i <= n; ++i) {
                const std::size_t slot = static_cast<std::size_t>(i);
                const std::string where = "the normalised mass fraction of " + entryLabel(table[i]);
                c[slot] = storeFloat(checkedDivide(c[slot], sum, where), where);
            }
    }
    return refinement;
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                       const DetectorLayers& layers) {
    const PerElement kRatio = firstStageKRatios(table, conditions, layers, zafquantFirstStage);
    const Refinement refinement = refineMassFractions(table, kRatio, conditions);
    const RefinementPass& last = refinement.passes[passCount];
    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        ResultRow& row = rows[slot];
        row.kRatio = kRatio[slot];
        row.zFactor = last.elements[slot].zFactor;
        row.aFactor = last.elements[slot].aFactor;
        row.fFactor = last.elements[slot].fFactor;
        row.weightFraction = refinement.massFraction[slot];
    }
    return rows;
}

}  // namespace xq::zaf
