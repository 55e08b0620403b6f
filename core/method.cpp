/*
 * Turns an answer into a spectrometer kind by comparing it whole, so "E " names none.
 */
#include "core/method.h"

namespace xq {

std::optional<Spectrometer> spectrometerFromAnswer(const std::string& answer) {
    if (answer == "E" || answer == "e") return Spectrometer::energyDispersive;
    if (answer == "W" || answer == "w") return Spectrometer::wavelengthDispersive;
    return std::nullopt;
}

}  // namespace xq
