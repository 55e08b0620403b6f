// Synthetic spectra for tests and examples: a continuum, line families with known alpha-group
// counts drawn by the detector response, and Poisson noise that a draw number fixes.
#pragma once

#include <cstdint>
#include <vector>

#include "spectrum/detector_response.h"
#include "spectrum/line_data.h"

namespace xq::spectrum {

struct SimulatedFamily {
    FamilyLines family;
    double alphaCounts;  ///< net counts of the alpha group's photopeaks
};

struct SimulationSettings {
    Calibration calibration;
    std::size_t channels = 2048;
    double beamKv = 20;
    double continuumAt1KevPerChannel = 100;  ///< continuum counts per channel at 1 keV
};

/// Expected counts per channel: a Kramers continuum, (E0 - E)/E, cut off at low energy as a
/// detector window does, plus every family's profile times its alpha counts.
std::vector<double> expectedSpectrum(const SimulationSettings& settings, const std::vector<SimulatedFamily>& families);

/// One Poisson draw of every channel of `expected`; the same draw number gives the same counts.
std::vector<double> poissonDraw(const std::vector<double>& expected, std::uint64_t drawNumber);

}  // namespace xq::spectrum
