// Characteristic fluorescence factor: the share of a line's intensity that is excited by the
// measured lines of the other elements rather than by the beam.
#pragma once

#include "microquant/element_constants.h"
#include "microquant/mass_absorption.h"

namespace xq {

/// Jump ratio r of the absorption edge of the line's shell.
double jumpRatio(const ElementConstants& line);

/// F of entry i, at beam energy E0 (keV), composition c and absorption parameters chi (both
/// indexed like the entries): 1 / (1 + gamma), where gamma sums the enhancement by the measured
/// line of every other entry whose energy lies from the edge of line i to 5 keV above it.
float fluorescenceFactor(int i, const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                         const PerElement& c, const PerElement& chi, float beamEnergy);

}  // namespace xq
