// Synthetic spectra for tests and examples: a continuum, line families with known alpha-group
// counts drawn by the detector response (with a tail and shelf where the settings give one), sum
// peaks of the lines, a noise peak at 0 eV, and Poisson noise that a draw number fixes.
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
    LineShape shape;                         ///< the detector's tail and shelf (default: none)
    double sumPeakCounts = 0;                ///< counts in the sum peaks of every pair of alpha groups
    double noisePeakCounts = 0;              ///< counts in the detector's noise peak at 0 eV
    double noisePeakFwhmEv = 80;             ///< its width
};

/// Expected counts per channel: a Kramers continuum, (E0 - E)/E, cut off at low energy as a
/// detector window does, plus every family's profile (drawn with the settings' line shape) times
/// its alpha counts; the sum peaks, each pair of alpha groups at the sum of their energies in
/// proportion to the product of their counts; the noise peak, a Gaussian at 0 eV.
std::vector<double> expectedSpectrum(const SimulationSettings& settings, const std::vector<SimulatedFamily>& families);

/// One Poisson draw of every channel of `expected`; the same draw number gives the same counts.
std::vector<double> poissonDraw(const std::vector<double>& expected, std::uint64_t drawNumber);

}  // namespace xq::spectrum
