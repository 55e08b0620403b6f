// A thin film's spectra as the thin-film quantification takes them: each spectrum with its dose,
// the holder's tilts and the detector's place, and the net counts of the analysed lines fitted
// in it (the spectrum fit's synthetic line profiles, with every visible family of the film's
// elements and of the elements to strip fitted beside them).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "films/film_quantification.h"
#include "spectrum/emsa_file.h"
#include "spectrum/spectrum_fit.h"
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

/// The fit of a film's lines, prepared on one spectrum and applied to the counts of any spectrum
/// of its kind (itself, or every pixel of a map whose mean spectrum it is): `lines` (their alpha
/// groups) fitted jointly with every visible family of the lines' elements and of `others` (the
/// rest of a standard's elements, or elements to strip), at the calibration and line shape the
/// spectrum fit finds for `like`, its channels weighted by `like`'s counts. A line outside the
/// spectrum or not excited is an AnalysisError naming it and the file.
class FilmLineFit {
public:
    FilmLineFit(const FilmSpectrum& like, const std::vector<FilmLine>& lines, const std::vector<int>& others,
                const SpectrumOverrides& overrides);
    ~FilmLineFit();
    FilmLineFit(FilmLineFit&&) noexcept;

    std::size_t channels() const;
    std::size_t lineCount() const { return component_.size(); }
    /// The net counts of the lines in `counts` (channels() of them) into `out` (lineCount()), and
    /// the fit's reduced chi-square of the filtered counts when asked.
    void countsOf(const double* counts, Measured* out, double* reducedChiSquare = nullptr) const;

private:
    std::unique_ptr<spectrum::FamilyFit> fit_;
    std::vector<std::size_t> component_;  ///< per line, its component of the filter fit
};

/// The net counts of `lines` in the spectrum: FilmLineFit prepared on the spectrum and applied to it.
std::vector<Measured> lineCounts(const FilmSpectrum& spectrum, const std::vector<FilmLine>& lines,
                                 const std::vector<int>& others, const SpectrumOverrides& overrides);

}  // namespace xq::films
