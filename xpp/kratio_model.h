// The intensity a material emits in one line, per unit mass fraction of the line's element:
// phi(rho z) area, absorption on the way out and characteristic fluorescence.
#pragma once

#include "xpp/mass_absorption.h"
#include "xpp/material.h"
#include "xpp/xray_line.h"

namespace xq::xpp {

/// The beam and geometry of an analysis.
struct Conditions {
    double beamEnergyKeV = 0;  ///< E0 (keV)
    double takeOffDeg = 0;     ///< X-ray take-off angle (degrees)
};

/// What one material emits in one line, per unit mass fraction of its element.
struct LineEmission {
    double area = 0;          ///< F, generated intensity (g/cm²)
    double absorption = 0;    ///< f(chi) = F(chi)/F
    double fluorescence = 0;  ///< gamma, fluorescence over electron-excited intensity
    double chi = 0;           ///< (mu/rho) csc(take-off) (cm²/g)

    double intensity() const { return area * absorption * (1.0 + fluorescence); }
};

/// The line's emission from the material. Throws for a take-off angle outside (0, 90] degrees,
/// a line the beam cannot excite, or a missing atomic datum.
LineEmission lineEmission(const Material& material, const XrayLine& line, const Conditions& conditions,
                          MacTable table);

}  // namespace xq::xpp
