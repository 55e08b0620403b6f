// EMSA/MSA spectral data files (ISO 22029), the form in which energy-dispersive spectra are
// exchanged: keyword lines "#KEYWORD [unit]: value", then the counts after "#SPECTRUM".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq::spectrum {

/// One spectrum as its file gives it. Energies in eV whatever the file's XUNITS.
struct EmsaSpectrum {
    std::string title;
    std::vector<double> counts;  ///< one value per channel, finite and not negative
    double offsetEv = 0;         ///< energy of the first channel (eV)
    double gainEv = 0;           ///< channel width (eV), above 0

    std::optional<double> beamKv;      ///< BEAMKV (kV)
    std::optional<double> takeOffDeg;  ///< ELEVANGLE: the X-ray take-off angle (degrees)
    std::optional<double> tiltDeg;     ///< XTILTSTGE: the specimen tilt (degrees)
    std::optional<double> liveTimeS;   ///< LIVETIME (s)
    std::optional<double> realTimeS;   ///< REALTIME (s)
    std::optional<double> fwhmMnKaEv;  ///< FWHMMNKA: resolution at Mn Ka (eV)
    std::optional<double> windowCm;    ///< TBEWIND: window thickness (cm)
    std::optional<double> goldCm;      ///< TAUWIND: gold contact layer (cm)
    std::optional<double> deadLayerCm; ///< TDEADLYR: dead layer (cm)
    std::optional<double> crystalCm;   ///< TACTLYR: active crystal thickness (cm)

    /// Every keyword of the header (upper case, without unit) with its value text as read.
    std::map<std::string, std::string> keywords;

    /// Energy (eV) of channel i.
    double channelEnergyEv(std::size_t i) const { return offsetEv + gainEv * static_cast<double>(i); }
};

/// Reads an EMSA/MSA file held in `bytes`; `label` names it in messages. A file that breaks the
/// format or fails the checks after reading (point count, units, channel width, counts) is
/// refused with an AnalysisError naming the file, the line and the keyword.
EmsaSpectrum readEmsa(std::string_view bytes, const std::string& label);

/// The file as EMSA text (LF line ends), for spectra this project makes itself; readEmsa reads it
/// back to the same values (counts and header numbers are written to 17 significant digits).
std::string emsaText(const EmsaSpectrum& spectrum);

}  // namespace xq::spectrum
