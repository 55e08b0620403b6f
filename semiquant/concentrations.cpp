#include "semiquant/concentrations.h"

#include <sstream>

#include "framework/checked_math.h"
#include "zaf/element_list.h"
#include "zaf/first_stage.h"

namespace xq {

ResultRows semiquantConcentrations(const ElementTable& table, const AnalysisConditions& conditions,
                                   const DetectorLayers& layers) {
    const PerElement concentration = firstStageKRatios(table, conditions, layers, semiquantFirstStage);
    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        rows[slot].kRatio = concentration[slot];
        rows[slot].weightFraction = concentration[slot];
    }
    return rows;
}

void checkSemiquantInput(const ElementTable& table, const AnalysisConditions& conditions) {
    for (int i = 1; i <= table.elementCount; ++i) {
        const float overvoltage = firstStageOvervoltage(table[i], conditions);
        if (overvoltage <= 1) {
            std::ostringstream message;
            message << "The overvoltage of " << entryLabel(table[i]) << " is " << overvoltage
                    << ": the beam energy of " << conditions.voltageKv << " keV must exceed its critical energy "
                    << firstStageCriticalEnergy(table[i].atomicNumber, lineCodeOf(table[i])) << " keV";
            throw AnalysisError(message.str());
        }
    }
}

}  // namespace xq
