/*
 * Splits the work into a preparation that depends on the elements, conditions and detector layers,
 * and an application of measured intensities to it; quantify chains the two for a single table.
 * The division itself runs in applyTo, here with checked arithmetic. None of these functions calls
 * checkInput, so quantify does not itself test overvoltages.
 */
#include "semiquant/concentrations.h"

#include <sstream>

#include "core/checked_math.h"
#include "zaf/element_list.h"
#include "zaf/first_stage.h"

namespace xq::semiquant {

Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers) {
    return zaf::prepareFirstStage(table, conditions, layers, zaf::semiquantFirstStage);
}

ResultRows apply(const Prepared& prepared, const PerElement& intensities) {
    PerElement concentration{};
    CheckedArithmetic checked;
    applyTo(checked, prepared, intensities.data(), concentration.data());
    ResultRows rows{};
    // Entries count from 1, so slot 0 and the slots past elementCount keep their initial values:
    // with 3 elements, slots 1 to 3 are filled.
    for (int i = 1; i <= prepared.elementCount; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        rows[slot].kRatio = concentration[slot];
        rows[slot].weightFraction = concentration[slot];
    }
    return rows;
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers) {
    const PerElement intensities = intensitiesOf(table);
    return apply(prepare(table, conditions, layers), intensities);
}

void checkInput(const ElementTable& table, const AnalysisConditions& conditions) {
    for (int i = 1; i <= table.elementCount; ++i) {
        const float overvoltage = zaf::firstStageOvervoltage(table[i], conditions);
        // Equality is refused too: a 10 keV beam on a 10 keV critical energy gives exactly 1. The
        // first failing entry ends the check.
        if (overvoltage <= 1) {
            std::ostringstream message;
            message << "The overvoltage of " << zaf::entryLabel(table[i]) << " is " << overvoltage
                    << ": the beam energy of " << conditions.voltageKv << " keV must exceed its critical energy "
                    << zaf::firstStageCriticalEnergy(table[i].atomicNumber, zaf::analysedLineCode(table[i])) << " keV";
            throw AnalysisError(message.str());
        }
    }
}

}  // namespace xq::semiquant
