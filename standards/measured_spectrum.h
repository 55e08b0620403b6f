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
    double offsetEv = 0;          ///< energy of channel 0 (eV)
    double gainEv = 0;            ///< channel width (eV)
    double beamKv = 0;            ///< BEAMKV (kV)
    std::optional<double> takeOffDeg;  ///< ELEVANGLE (degrees)
    std::optional<double> fwhmMnKaEv;  ///< FWHMMNKA (eV)
    double liveTimeS = 0;         ///< summed LIVETIME (s)
    double dose = 0;              ///< summed dose: nA s, or s with DoseRule::liveTimeOnly
};

/// Beam energies agree when they differ by no more than this share of the beam energy.
inline constexpr double beamEnergyTolerance = 1e-3;
/// Take-off angles agree within this many degrees.
inline constexpr double takeOffToleranceDeg = 0.1;
/// Two calibrations agree when no channel's energy differs between them by more than this share
/// of a channel: the reference profiles are then used channel by channel without resampling.
inline constexpr double calibrationToleranceChannels = 0.25;

/// One spectrum from its EMSA file (read already) with its dose. BEAMKV and LIVETIME are required,
/// PROBECUR as well under DoseRule::liveTimeTimesProbeCurrent; a missing or unusable one is an
/// AnalysisError naming the file and the keyword.
MeasuredSpectrum measuredSpectrum(const spectrum::EmsaSpectrum& file, const std::string& label, DoseRule rule);

/// The sum of several spectra of one standard: counts and doses added. The parts must agree in
/// beam energy, take-off angle, channel count and calibration (each an error naming both files).
MeasuredSpectrum summedSpectrum(const std::vector<MeasuredSpectrum>& parts);

/// Refuses a standard measured otherwise than the unknown: another beam energy, take-off angle,
/// channel count or calibration. The message names both spectra and both values.
void checkComparable(const MeasuredSpectrum& unknown, const MeasuredSpectrum& standard);

}  // namespace xq::standards
