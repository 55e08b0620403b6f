#include "microquant/input_check.h"

#include "framework/checked_math.h"
#include "microquant/element_constants.h"
#include "microquant/za_factors.h"

namespace xq::microquant {

void checkInput(const ElementTable& table, const AnalysisConditions& conditions) {
    // The critical energies do not depend on the spectrometer; either curve serves here.
    const ElementConstantsTable elements = elementConstantsTable(table, Spectrometer::energyDispersive);
    bool anyIntensity = false;
    for (int i = 1; i <= elements.elementCount; ++i) {
        requireOvervoltage(conditions.voltageKv, elements[i]);
        if (table[i].intensity != 0) anyIntensity = true;
    }
    if (!anyIntensity) throw AnalysisError("All intensities are 0: there is nothing to analyse");
}

}  // namespace xq::microquant
