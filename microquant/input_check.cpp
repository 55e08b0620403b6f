/*
 * Builds the constants of the table's entries and stops with an error at the first entry that
 * fails a check; the intensities are judged as a whole only after every entry has passed.
 */
#include "microquant/input_check.h"

#include <sstream>

#include "core/checked_math.h"
#include "microquant/element_constants.h"
#include "microquant/za_factors.h"

namespace xq::microquant {

void checkInput(const ElementTable& table, const AnalysisConditions& conditions,
                          std::optional<Spectrometer> spectrometer) {
    // The critical energies do not depend on the spectrometer; either curve serves for them.
    const ElementConstantsTable elements =
        elementConstantsTable(table, spectrometer.value_or(Spectrometer::energyDispersive));
    bool anyIntensity = false;
    for (int i = 1; i <= elements.elementCount; ++i) {
        requireOvervoltage(conditions.voltageKv, elements[i]);
        // The negated comparison also refuses a NaN efficiency, which a plain test for 0 or less
        // would let through. Without a spectrometer the EDS curve is only a stand-by, so its
        // efficiencies are not judged.
        if (spectrometer && !(elements[i].spectrometerEfficiency > 0)) {
            std::ostringstream message;
            message << "The " << (*spectrometer == Spectrometer::energyDispersive ? "EDS" : "WDS")
                    << " efficiency of " << elements[i].lineLabel << " (" << elements[i].lineEnergy
                    << " keV) is " << elements[i].spectrometerEfficiency
                    << ": the spectrometer records none of this line by its efficiency curve";
            throw AnalysisError(message.str());
        }
        // Single zeros are accepted: intensities 0, 0, 120 pass, while 0, 0, 0 are refused after
        // the loop.
        if (table[i].intensity != 0) anyIntensity = true;
    }
    if (!anyIntensity) throw AnalysisError("All intensities are 0: there is nothing to analyse");
}

}  // namespace xq::microquant
