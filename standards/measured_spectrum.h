// A spectrum as the analysis against standards uses it: one EMSA file, or the sum of several
// spectra of one standard, with the electron dose it was measured with and its conditions. The
// checks a microanalyst relies on before comparing two spectra are here as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spectrum/emsa_file.h"

namespace xq::standards {

/// How the dose of a spectrum is formed.
enum class DoseRule {
    liveTimeTimesProbeCurrent,  ///< LIVETIME (s) x PROBECUR (nA): the electrons that made it
    liveTimeOnly,               ///< LIVETIME (s) alone: the probe current taken as the same for all
};

struct MeasuredSpectrum {
    std::string label;            ///< the file, or the files joined by "+"
    std::vector<double> counts;   ///< summed over the files
    std::vector<double> variances;  ///< of the counts where they were resampled; empty: the counts (Poisson)
    double offsetEv = 0;          ///< energy of channel 0 (eV)
    double gainEv = 0;            ///< channel width (eV)
    double beamKv = 0;            ///< BEAMKV (kV)
    std::optional<double> takeOffDeg;  ///< ELEVANGLE (degrees)
    std::optional<double> fwhmMnKaEv;  ///< FWHMMNKA (eV)
    double liveTimeS = 0;         ///< summed LIVETIME (s)
    double dose = 0;              ///< summed dose: nA s, or s with DoseRule::liveTimeOnly

    /// Energy (eV) of channel i (its centre).
    double channelEnergyEv(double i) const { return offsetEv + gainEv * i; }
};

/// Beam energies agree when they differ by no more than this share of the beam energy.
inline constexpr double beamEnergyTolerance = 1e-3;
/// Take-off angles agree within this many degrees.
inline constexpr double takeOffToleranceDeg = 0.1;

/// One spectrum from its EMSA file (read already) with its dose. BEAMKV and LIVETIME are required,
/// PROBECUR as well under DoseRule::liveTimeTimesProbeCurrent; a missing or unusable one is an
/// AnalysisError naming the file and the keyword.
MeasuredSpectrum measuredSpectrum(const spectrum::EmsaSpectrum& file, const std::string& label, DoseRule rule);

/// The sum of several spectra of one standard: counts and doses added, each part first resampled
/// onto the channels of the first. The parts must agree in beam energy and take-off angle, and each
/// must cover the first's energies (each an error naming both files).
MeasuredSpectrum summedSpectrum(const std::vector<MeasuredSpectrum>& parts);

/// Refuses a standard measured otherwise than the unknown: another beam energy or take-off angle.
/// The message names both spectra and both values. (Other channels are resampled; whether the
/// standard covers the lines measured is checked where they are known.)
void checkComparable(const MeasuredSpectrum& unknown, const MeasuredSpectrum& standard);

/// True when the two spectra have the same channels (count, and energies within a millionth of a
/// channel): no redistribution is needed.
bool sameChannels(const MeasuredSpectrum& a, const MeasuredSpectrum& b);

/// The spectrum's counts on `target`'s channels (count, offset, width): the cumulative count
/// interpolated by a cubic at the old channels' edges and differenced at the new ones, so that
/// every count is kept and peaks a few channels wide keep their shape; energies the spectrum does
/// not cover get 0. The variances of the new counts are carried. Dose and conditions are kept.
MeasuredSpectrum onChannelsOf(const MeasuredSpectrum& spectrum, const MeasuredSpectrum& target);

}  // namespace xq::standards
