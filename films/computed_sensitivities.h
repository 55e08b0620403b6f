// The sensitivities of a film's lines from physics alone: the thin-film emission of each line
// (the ionisation cross section at the beam energy with the Coster-Kronig feeding, the
// fluorescence yield, the line group's share), the electrons of a unit dose, the detector's
// solid angle and its efficiency at the line's energy:
//   S = (N_A / A) omega p sigma(E0) / 4 pi x electrons per nA s x Omega x epsilon(E).
// Their ratios are the computed k-factors, their reciprocals the computed zeta factors.
#pragma once

#include <vector>

#include "detector/detector_model.h"
#include "films/film_quantification.h"

namespace xq::films {

/// The sensitivity of each line (counts per nA s, g/cm2 and mass fraction) in a detector of
/// solid angle `solidAngleSr`, for electrons of `beamKv`. A line the physics does not cover is an
/// AnalysisError naming it; so is one the detector records none of.
std::vector<Measured> computedSensitivities(const std::vector<FilmLine>& lines, double beamKv,
                                            const detector::DetectorModel& detector, double solidAngleSr);

}  // namespace xq::films
