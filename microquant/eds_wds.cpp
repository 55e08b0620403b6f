#include "microquant/eds_wds.h"

#include "core/checked_math.h"

namespace xq::microquant {

float spectrometerEfficiency(float lineEnergy, Spectrometer spectrometer, const std::string& where) {
    const double E = lineEnergy;
    if (spectrometer == Spectrometer::energyDispersive) {
        if (E < 2.5) return storeFloat((-33.333 + 95 * E - 16.6667 * E * E) / 100, where);
        if (E <= 15) return 1.0f;
        return storeFloat((110 + 0.3333 * E - 0.0667 * E * E) / 100, where);
    }
    const double lnE = checkedLog(E, where);
    // Line energies are kept as floats, and no float equals 3.65 exactly: the limit is compared in
    // the same form, so that a line kept as 3.65 keV takes the low-energy curve.
    if (lineEnergy <= 3.65f)
        return storeFloat(
            checkedExp(-6.677 + 21.887 * lnE - 28.533 * lnE * lnE + 12.453 * lnE * lnE * lnE, where), where);
    return storeFloat(checkedExp(-13.283 + 10.753 * lnE - 1.909 * lnE * lnE, where), where);
}

}  // namespace xq::microquant
