// Mass absorption coefficients (cm²/g) of the XPP correction: Heinrich's 1986 formula with Pouchou
// and Pichoir's 1991 values for the light-element lines and a few special pairs (the default), or
// xraylib's total attenuation coefficients.
#pragma once

#include <optional>

#include "xpp/xray_line.h"

namespace xq::xpp {

enum class MacTable { heinrich, xraylib };

/// "heinrich" or "xraylib", as the command line writes them.
const char* nameOf(MacTable table);

/// A coefficient and where it comes from ("Heinrich 1986", "Pouchou & Pichoir 1991",
/// "xraylib CS_Total").
struct MassAbsorption {
    double value = 0;  ///< cm²/g
    const char* source = "";
};

/// Heinrich's 1986 formula for an absorber at a photon energy (keV), with its region chosen by
/// the absorber's edges. Throws where the formula has no positive value.
double heinrichMac(int absorber, double energyKeV);

/// Pouchou and Pichoir's 1991 value of a line in an absorber, where they give one.
std::optional<double> pouchouPichoirMac(const XrayLine& line, int absorber);

/// The coefficient of a measured line in an absorber from the chosen table.
MassAbsorption massAbsorption(const XrayLine& line, int absorber, MacTable table);

/// The coefficient at a photon energy (keV) from the chosen table, for the exciting lines of
/// fluorescence, which have no special values.
double massAbsorptionAt(double energyKeV, int absorber, MacTable table);

}  // namespace xq::xpp
