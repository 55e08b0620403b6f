// Characteristic fluorescence after Reed: the intensity of a line excited by the characteristic
// lines of the other elements of the material, as a fraction gamma of the electron-excited one.
#pragma once

#include "xpp/mass_absorption.h"
#include "xpp/material.h"
#include "xpp/xray_line.h"

namespace xq::xpp {

/// gamma of the line in the material, from the K, L3 and L2 lines of every other element that lie
/// above the line's edge and whose own edge the beam (keV) exceeds; take-off angle in degrees.
/// 0 for a pure element.
double reedFluorescence(const Material& material, const XrayLine& line, double beamEnergyKeV,
                        double takeOffDeg, MacTable table);

/// The family factor of Reed's ratio: 1 within one family, 1/0.24 for an L line exciting a K
/// shell, 0.24 for a K line exciting an L shell, 0.02 for an M shell excited by a K or L line.
double familyFactor(LineFamily excitedFamily, LineFamily excitingFamily);

}  // namespace xq::xpp
