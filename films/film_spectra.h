// A thin film's spectra as the thin-film quantification takes them: each spectrum with its dose,
// the holder's tilts and the detector's place, and the net counts of the analysed lines fitted
// in it (the spectrum fit's synthetic line profiles, with every visible family of the film's
// elements and of the elements to strip fitted beside them).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "films/film_quantification.h"
#include "spectrum/emsa_file.h"
#include "standards/measured_spectrum.h"

namespace xq::films {

/// One spectrum of a film (the unknown or a thin standard).
struct FilmSpectrum {
    standards::MeasuredSpectrum spectrum;  ///< counts, calibration, beam energy, dose
    FilmTilt tilt;                         ///< XTILTSTGE, YTILTSTGE (0 when absent)
    DetectorPlacement placement;           ///< ELEVANGLE (required), AZIMANGLE (0 when absent)
    std::optional<double> solidAngleSr;    ///< SOLIDANGLE
};

/// What may stand in for a file's own keywords.
struct SpectrumOverrides {
    std::optional<double> elevationDeg;
    std::optional<double> azimuthDeg;
    std::optional<FilmTilt> tilt;
    std::optional<double> dose;        ///< nA s, in place of LIVETIME x PROBECUR
    std::optional<double> resolutionEv;
};

/// The film spectrum of an EMSA file. BEAMKV and ELEVANGLE are required (or their override),
/// and the dose (LIVETIME x PROBECUR) where `needsDose` (an AnalysisError naming the file and
/// the keyword otherwise); the tilts and the azimuth are 0 when the file gives none.
FilmSpectrum filmSpectrum(const spectrum::EmsaSpectrum& file, const std::string& label,
                          const SpectrumOverrides& overrides, bool needsDose);

/// The family of element Z measured when none is named: K when its K edge lies below E0/1.5,
/// else L, else M, among the families the spectrum shows.
LineFamily filmFamilyOf(int atomicNumber, const FilmSpectrum& spectrum, const SpectrumOverrides& overrides);

/// The net counts of `lines` (their alpha groups) in the spectrum, fitted jointly with every
/// visible family of the lines' elements and of `others` (the rest of a standard's elements, or
/// elements to strip), the calibration refined first. A line outside the spectrum or not excited
/// is an AnalysisError naming it and the file.
std::vector<Measured> lineCounts(const FilmSpectrum& spectrum, const std::vector<FilmLine>& lines,
                                 const std::vector<int>& others, const SpectrumOverrides& overrides);

}  // namespace xq::films
