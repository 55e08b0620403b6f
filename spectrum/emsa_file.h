// EMSA/MSA spectral data files (ISO 22029), the form in which energy-dispersive spectra are
// exchanged: keyword lines "#KEYWORD [unit]: value", then the counts after "#SPECTRUM".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq::spectrum {

/// One spectrum as its file gives it. Energies in eV whatever the file's XUNITS. The optional
/// values are the file's own, as written: whether a detector they describe is plausible is for
/// the detector model to judge.
struct EmsaSpectrum {
    std::string title;
    std::vector<double> counts;  ///< one value per channel, finite and not negative
    double offsetEv = 0;         ///< energy of the first channel (eV)
    double gainEv = 0;           ///< channel width (eV), above 0

    // Beam, specimen and acquisition.
    std::optional<double> beamKv;          ///< BEAMKV (kV), above 0
    std::optional<double> probeCurrentNa;  ///< PROBECUR (nA)
    std::optional<double> liveTimeS;       ///< LIVETIME (s), not negative
    std::optional<double> realTimeS;       ///< REALTIME (s), not negative
    std::optional<double> tiltDeg;         ///< XTILTSTGE: the specimen tilt about the stage's x axis (degrees)
    std::optional<double> yTiltDeg;        ///< YTILTSTGE: the tilt about the stage's y axis (degrees)

    // Detector geometry.
    std::optional<double> takeOffDeg;    ///< ELEVANGLE: the detector's elevation, the X-ray take-off angle (degrees)
    std::optional<double> azimuthDeg;    ///< AZIMANGLE: the detector's azimuth (degrees)
    std::optional<double> solidAngleSr;  ///< SOLIDANGLE (sr), not negative
    std::optional<double> fwhmMnKaEv;    ///< FWHMMNKA: resolution at Mn Ka (eV), above 0

    // Detector layers and windows, thicknesses in cm, not negative.
    std::optional<std::string> detectorType;     ///< EDSDET as written (SIBEW, SIUTW, SIWLS, GE...)
    std::optional<double> berylliumWindowCm;     ///< TBEWIND
    std::optional<double> goldCm;                ///< TAUWIND: gold contact layer
    std::optional<double> deadLayerCm;           ///< TDEADLYR: silicon dead layer
    std::optional<double> crystalCm;             ///< TACTLYR: active crystal thickness
    std::optional<double> aluminiumWindowCm;     ///< TALWIND: aluminium window layer or coating
    std::optional<double> polymerWindowCm;       ///< TPYWIND: pyrolene or other polymer window
    std::optional<double> boronNitrideWindowCm;  ///< TBNWIND
    std::optional<double> diamondWindowCm;       ///< TDIWIND
    std::optional<double> hydrocarbonWindowCm;   ///< THCWIND

    /// Every keyword of the header (upper case, without unit) with its value text as read.
    std::map<std::string, std::string> keywords;

    /// Energy (eV) of channel i.
    double channelEnergyEv(std::size_t i) const { return offsetEv + gainEv * static_cast<double>(i); }
};

/// Most channels and narrowest channel width (eV) a spectrum may have: every energy-dispersive
/// detector lies well inside them, and the fit's work grows with channels times the filter's
/// width in channels.
inline constexpr std::size_t mostChannels = 65536;
inline constexpr double narrowestChannelEv = 0.5;

/// Reads an EMSA/MSA file held in `bytes`; `label` names it in messages. Lines may end in CR,
/// LF or CR LF, mixed; keywords are read in any case, with any blanks around them and their unit.
/// A file that breaks the format or fails the checks after reading (point count, units, channel
/// width and count, counts, numbers that are not decimal or do not fit the stored form) is
/// refused with an AnalysisError naming the file, the line and the keyword.
EmsaSpectrum readEmsa(std::string_view bytes, const std::string& label);

/// The file as EMSA text (LF line ends), for spectra this project makes itself; readEmsa reads it
/// back to the same values (counts and header numbers are written to 17 significant digits).
std::string emsaText(const EmsaSpectrum& spectrum);

}  // namespace xq::spectrum
