// How an energy-dispersive detector records a line: a Gaussian whose width grows with energy,
// FWHM(E)^2 = FWHM(Mn Ka)^2 + 2.45 eV (E - 5898.7 eV); a share of the charge lost near the
// entrance face, which moves counts into an exponential tail just below the peak and a flat shelf
// down to 0 eV (both larger at low energy, where photons are absorbed close to the surface); and a
// Si escape peak 1.74 keV below it.
#pragma once

#include <cstddef>
#include <functional>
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

/// Incomplete charge collection, one description for every line of a spectrum. At energy E the
/// tail holds tailAt1Kev (1 keV / E)^tailPower of a line's counts and the shelf shelfAt1Kev
/// (1 keV / E)^tailPower, together at most half; the Gaussian keeps the rest. The default is a
/// detector that collects all charge.
struct LineShape {
    double tailAt1Kev = 0;        ///< share of a 1 keV line's counts in its tail
    double tailPower = 1;         ///< how fast the tail and shelf shares fall with energy
    double tailLengthSigmas = 1;  ///< the tail's exponential decay length, in the line's sigma
    double shelfAt1Kev = 0;       ///< share of a 1 keV line's counts in its shelf

    /// The shares (tail, shelf) of a line at `energyEv`.
    double tailShareAt(double energyEv) const;
    double shelfShareAt(double energyEv) const;
};

/// Relative detector efficiency at an energy (eV): the share of the photons arriving that are
/// recorded. Only ratios within a family are used. Empty: the same for every line.
using Efficiency = std::function<double(double energyEv)>;

/// Adds `area` counts of one line at `centreEv` over the channels: the Gaussian of the line's
/// FWHM and, with `shape`, its tail and shelf, each integrated over each channel exactly.
void addLine(std::vector<double>& counts, const Calibration& calibration, double centreEv, double area,
             const LineShape& shape = {});

/// A line family as the detector records it over `channels` channels, per count of its alpha
/// group: each line of its weight (times the efficiency at its energy relative to the alpha
/// group's) drawn by addLine, less the share that escapes, which is put in a Gaussian escape peak
/// 1739.8 eV lower. The alpha lines' photopeaks (Gaussian, tail and shelf) add up to 1 over all
/// energies.
struct FamilyProfile {
    std::vector<double> counts;   ///< expected counts per channel
    double familyPerAlpha = 1;    ///< photopeak count of the whole family per alpha-group count
};
FamilyProfile familyProfile(const FamilyLines& family, const Calibration& calibration, std::size_t channels,
                            const LineShape& shape = {}, const Efficiency& efficiency = {});

}  // namespace xq::spectrum
