// The two kinds of spectrometer and the efficiency curve of each, in the form the
// standardless microanalysis uses them.
#pragma once

#include <optional>
#include <string>

namespace xq::microquant {

enum class Spectrometer { energyDispersive, wavelengthDispersive };

/// The spectrometer named by an answer to the spectrometer question: "E" or "e" energy-dispersive,
/// "W" or "w" wavelength-dispersive; any other answer names none.
std::optional<Spectrometer> spectrometerFromAnswer(const std::string& answer);

/// Efficiency of the spectrometer for a line of lineEnergy (keV). An energy-dispersive line below
/// about 0.376 keV has a negative efficiency; it is returned as the curve gives it.
/// `where` names the line in error messages ("the spectrometer efficiency of FE").
float spectrometerEfficiency(float lineEnergy, Spectrometer spectrometer, const std::string& where);

}  // namespace xq::microquant
