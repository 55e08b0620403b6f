// How an energy-dispersive detector records a line: a Gaussian whose width grows with energy,
// FWHM(E)^2 = FWHM(Mn Ka)^2 + 2.45 eV (E - 5898.7 eV), and a Si escape peak 1.74 keV below it.
#pragma once

#include <cstddef>
#include <vector>

#include "spectrum/line_data.h"

namespace xq::spectrum {

/// The energy scale and resolution of a spectrum.
struct Calibration {
    double offsetEv = 0;      ///< energy of channel 0 (eV)
    double gainEv = 10;       ///< channel width (eV)
    double fwhmMnKaEv = 130;  ///< resolution (full width at half maximum) at Mn Ka (eV)

    double channelEnergyEv(double channel) const { return offsetEv + gainEv * channel; }
};

inline constexpr double mnKaEv = 5898.7;
inline constexpr double fanoSlopeEv = 2.45;

/// FWHM (eV) of a line at `energyEv`; an AnalysisError where the formula has no value (so low an
/// energy, so fine a resolution, that FWHM^2 is not above 0).
double fwhmAtEv(const Calibration& calibration, double energyEv);

/// A line family as the detector records it over `channels` channels, per count of its alpha
/// group: each line a Gaussian of its weight (integrated over each channel), less the share that
/// escapes, which is put in an escape peak 1739.8 eV lower. The photopeaks of the alpha lines add
/// up to 1 over all energies.
struct FamilyProfile {
    std::vector<double> counts;   ///< expected counts per channel
    double familyPerAlpha = 1;    ///< photopeak count of the whole family per alpha-group count
};
FamilyProfile familyProfile(const FamilyLines& family, const Calibration& calibration, std::size_t channels);

}  // namespace xq::spectrum
