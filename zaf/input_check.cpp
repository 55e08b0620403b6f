/*
 * Walks the element table once and throws AnalysisError at the first entry that fails, then looks
 * at the intensities as a whole. The count check comes before the table is indexed, and the
 * atomic-number range before energies are looked up by that number, so the order of the tests has
 * to stay. Both overvoltage tests build their message in one helper, which is given the energy and
 * its name.
 */
#include "zaf/input_check.h"

#include <sstream>
#include <string>

#include "core/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/element_list.h"
#include "zaf/first_stage.h"

namespace xq::zaf {

namespace {

std::string refusal(const std::string& label, float overvoltage, float voltageKv, float energy,
                    const std::string& energyName) {
    std::ostringstream message;
    message << "The overvoltage of " << label << " is " << overvoltage << ": the beam energy of " << voltageKv
            << " keV must exceed its " << energyName << " " << energy << " keV";
    return message.str();
}

// Name of the shell whose edge belongs to each line code (slot 0 unused).
const char* const edgeName[] = {"", "K", "L3", "M5"};

}  // namespace

void checkInput(const ElementTable& table, const AnalysisConditions& conditions) {
    checkElementCount(table);
    const double e0 = conditions.voltageKv;
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        const std::string label = entryLabel(entry);
        // The range is tested in negated form so that a NaN atomic number, for which both
        // comparisons are false, is refused too.
        if (!(entry.atomicNumber >= 1 && entry.atomicNumber <= static_cast<float>(heaviestElement)))
            throw AnalysisError("Unknown element " + label + ": its symbol is not in the symbol table");
        const int code = analysedLineCode(entry);
        const float overvoltage = firstStageOvervoltage(entry, conditions);
        if (overvoltage <= 1.0f)
            throw AnalysisError(refusal(label, overvoltage, conditions.voltageKv,
                                        firstStageCriticalEnergy(entry.atomicNumber, code), "critical energy"));
        // The refinement's own edge of the line's shell, whose overvoltage enters unrounded.
        const float edge = edgeEnergyOf(entry.atomicNumber, code * code);
        // Formed in double, so a ratio barely above 1 is not rounded down to 1 and refused. With
        // 20 keV on an edge of 5 keV the ratio is 4 and passes; an edge of 20 keV gives exactly 1
        // and is refused.
        if (!(e0 / edge > 1.0))
            throw AnalysisError(refusal(label, static_cast<float>(e0 / edge), conditions.voltageKv, edge,
                                        std::string(edgeName[code]) + " edge energy"));
    }
    bool anyIntensity = false;
    // One non-zero intensity is enough: an element measured at 0 is accepted beside others that
    // are not.
    for (int i = 1; i <= table.elementCount; ++i) anyIntensity = anyIntensity || table[i].intensity != 0.0f;
    if (!anyIntensity) throw AnalysisError("All measured intensities are 0: nothing to analyse");
}

}  // namespace xq::zaf
