// The two kinds of spectrometer and the efficiency curve of each, in the form the
// standardless microanalysis uses them.
#pragma once

#include <string>

#include "core/method.h"

namespace xq::microquant {

// The kinds of spectrometer and the answer that names one are the method rows' (core/method.h).
using xq::Spectrometer;
using xq::spectrometerFromAnswer;

/// Efficiency of the spectrometer for a line of lineEnergy (keV). An energy-dispersive line below
/// about 0.376 keV has a negative efficiency; it is returned as the curve gives it.
/// `where` names the line in error messages ("the spectrometer efficiency of FE").
float spectrometerEfficiency(float lineEnergy, Spectrometer spectrometer, const std::string& where);

}  // namespace xq::microquant
