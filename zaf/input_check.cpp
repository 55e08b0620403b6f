#include "zaf/input_check.h"

#include <cstdio>
#include <string>

#include "framework/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/element_list.h"
#include "zaf/first_stage.h"

namespace xq {

namespace {

std::string keV(double energy) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g keV", energy);
    return text;
}

// Name of the shell whose edge belongs to each line code (slot 0 unused).
const char* const edgeName[] = {"", "K", "L3", "M5"};

}  // namespace

void checkZafquantInput(const ElementTable& table, const AnalysisConditions& conditions) {
    checkElementCount(table);
    const double e0 = conditions.voltageKv;
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        const std::string label = entryLabel(entry);
        if (!(entry.atomicNumber >= 1 && entry.atomicNumber <= static_cast<float>(heaviestElement)))
            throw AnalysisError("Unknown element " + label + ": its symbol is not in the symbol table");
        const int code = lineCodeOf(entry);
        const std::string refused = "Overvoltage of 1 or less for " + label + ": the beam energy " + keV(e0);

        if (firstStageOvervoltage(entry, conditions) <= 1.0f)
            throw AnalysisError(refused + " does not exceed its critical energy " +
                                keV(firstStageCriticalEnergy(entry.atomicNumber, code)));
        const float edge = edgeEnergyOf(entry.atomicNumber, code * code);
        if (!(e0 / edge > 1.0))
            throw AnalysisError(refused + " does not exceed the energy " + keV(edge) + " of its " +
                                edgeName[code] + " edge");
    }
    bool anyIntensity = false;
    for (int i = 1; i <= table.elementCount; ++i) anyIntensity = anyIntensity || table[i].intensity != 0.0f;
    if (!anyIntensity) throw AnalysisError("All measured intensities are 0: nothing to analyse");
}

}  // namespace xq
