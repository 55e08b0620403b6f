// The relative error a standardless result carries beyond its counting error: what the validation
// measured for its kind of line (family, line energy, overvoltage), as the 95th percentile of the
// |relative error| of the mass fractions there. A result is never given a smaller uncertainty.
#pragma once

#include "xpp/xray_line.h"

namespace xq::standardless {

enum class EnergyBand { below1Kev, from1To3Kev, above3Kev };
enum class OvervoltageBand { below2, from2To4, above4 };

struct ErrorBand {
    LineFamily family;
    EnergyBand energy;
    OvervoltageBand overvoltage;
    double relative95;  ///< 95 % of the validated |relative error| of the mass fraction
    double median;      ///< its median
};

EnergyBand energyBandOf(double lineEnergyKeV);
OvervoltageBand overvoltageBandOf(double overvoltage);
const char* nameOf(EnergyBand band);
const char* nameOf(OvervoltageBand band);

/// The band of a line at the beam energy (keV); the widest band of the family where the
/// validation had no line of that kind.
ErrorBand errorBandOf(const xpp::XrayLine& line, double beamEnergyKeV);

}  // namespace xq::standardless
