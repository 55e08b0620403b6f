// Legend: C mass fraction, k k-ratio (the target), K predicted intensity ratio, T pass sum.
#include "zaf/refinement.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/first_stage.h"
#include "zaf/fluorescence.h"

namespace xq::zaf {

// The factor 0.0174533 turns degrees into radians. No tilt and a take-off angle of 40 degrees give
// 1 / 0.6428, about 1.556.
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
            // The weight is discarded: the call is made so that a failed lookup surfaces here,
            // where the catch can add the entry's name.
            tabulatedAtomicWeight(entry.atomicNumber);
            AnalysedLine& line = lines[static_cast<std::size_t>(i)];
            line.lineEnergy = lineEnergyOf(entry.atomicNumber, code);
            // The square turns line codes 1, 2 and 3 into shells 1, 4 and 9, which are K, L3 and
            // M5 when counted in the order K, L1 to L3, M1 to M5.
            line.edgeEnergy = edgeEnergyOf(entry.atomicNumber, code * code);
        } catch (const AnalysisError& error) {
            throw AnalysisError(std::string(error.what()) + ", for " + entryLabel(entry));
        }
    }
    return lines;
}

// For example, C = 0.5, a divisor of 1.25 and a fluorescence factor of 1.02 predict 0.5 / 1.25 x
// 1.02 = 0.408.
float predictedKRatio(float massFraction, float zaDivisor, float fFactor, const std::string& where) {
    CheckedArithmetic checked;
    return predictedKRatioIn(checked, massFraction, zaDivisor, fFactor, Where(where));
}

// With C = 0.5, k = 0.4 and K = 0.408 the update is 0.1184 / 0.2408, about 0.4917: the prediction
// was too high, so C falls. When K equals k the formula returns C itself.
float updatedMassFraction(float massFraction, float kRatio, float calculatedKRatio, const std::string& where) {
    CheckedArithmetic checked;
    return updatedMassFractionIn(checked, massFraction, kRatio, calculatedKRatio, Where(where));
}

Refinement refineMassFractions(const ElementTable& table, const PerElement& kRatio,
                               const AnalysisConditions& conditions) {
    const PreparedRefinement prepared = prepareRefinement(table, conditions);
    Refinement refinement;
    CheckedArithmetic checked;
    // The final fractions go straight into massFraction, while the record pointer to the same
    // object fills its passes.
    refine(checked, prepared, kRatio.data(), refinement.massFraction.data(), &refinement);
    return refinement;
}

Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers,
                 bool fromKRatios) {
    Prepared prepared;
    prepared.fromKRatios = fromKRatios;
    // When starting from k-ratios the first stage stays default-constructed. The apply template
    // tests the same flag and then never reads it.
    if (!fromKRatios) prepared.firstStage = prepareFirstStage(table, conditions, layers, zafquantFirstStage);
    prepared.refinement = prepareRefinement(table, conditions);
    return prepared;
}

ResultRows apply(const Prepared& prepared, const PerElement& intensities) {
    PerElement kRatio{}, massFraction{};
    Refinement refinement;
    CheckedArithmetic checked;
    apply(checked, prepared, intensities.data(), kRatio.data(), massFraction.data(), &refinement);
    // Slot 0 is unused, so index passCount is the last pass. Its fractions are not normalised
    // afterwards, so the reported weight fractions need not add up to 1.
    const RefinementPass& last = refinement.passes[passCount];
    ResultRows rows{};
    for (int i = 1; i <= prepared.refinement.elementCount; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        ResultRow& row = rows[slot];
        row.kRatio = kRatio[slot];
        row.zFactor = last.elements[slot].zFactor;
        row.aFactor = last.elements[slot].aFactor;
        row.fFactor = last.elements[slot].fFactor;
        row.weightFraction = massFraction[slot];
    }
    return rows;
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                    const DetectorLayers& layers) {
    const PerElement intensities = intensitiesOf(table);
    // Leaves fromKRatios at its default of false, so the table's values are treated as intensities
    // and pass through the first stage.
    return apply(prepare(table, conditions, layers), intensities);
}

}  // namespace xq::zaf
