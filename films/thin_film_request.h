// A thin-film analysis as an analyst asks for it, in values: the method, where the k-factors or
// zeta factors come from (thin standards, a k-factor table, or physics for a named detector), the
// elements, oxygen, the film's mass thickness or thickness and density, and the geometry that may
// stand in for the spectra's own. The command line, the maps and the Python package all turn
// their arguments into this one request, so that each gives the same result for the same film.
//
//   PreparedThinFilm prepared = prepareThinFilm(request, {unknown});   // once
//   FilmReport report = prepared.analysis.analyse({unknown});          // per unknown
//
// Errors, one convention for the module: the request and the measurements are checked first
// (lines, doses, tilts, sensitivities above 0, counts and sigmas finite); an operation whose
// operand those checks do not bound (the standards' log-ratios and their exponentials, the
// weights of the fit, the counting sigmas) goes through the checked helpers of
// core/checked_math.h, which name the quantity; the film's mass thickness has a final finite
// check. Every fault is an AnalysisError; no inf or nan leaves the module.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "detector/detector_model.h"
#include "films/film_analysis.h"
#include "films/film_sensitivities.h"
#include "films/film_spectra.h"

namespace xq::films {

/// A thin standard: its element (and line family, when named), its spectra, one per detector in the
/// unknown's order, its material as text (a formula "SiO2" or mass fractions "O:0.53,SI:0.47"; ""
/// for the pure element) and, for the zeta method, its mass thickness.
struct ThinStandard {
    int atomicNumber = 0;
    std::optional<LineFamily> family;
    std::vector<FilmSpectrum> spectra;
    std::string material;
    std::optional<double> massThicknessUgCm2;
};

struct ThinFilmRequest {
    FilmMethod method = FilmMethod::cliffLorimer;
    /// The source of the sensitivities: exactly one of standards, kFactors and detector.
    std::vector<ThinStandard> standards;
    std::optional<KFactorTable> kFactors;
    std::optional<detector::DetectorModel> detector;  ///< computed from physics
    std::optional<double> solidAngleSr;               ///< in place of the detector's or the spectrum's
    /// The elements measured (with kFactors; with detector, else those found in the first unknown),
    /// with their families where named.
    std::vector<int> elements;
    std::vector<std::optional<LineFamily>> families;
    std::optional<int> reference;  ///< the k-factors' reference element (default: the first, or the table's)
    std::vector<int> strip;        ///< fitted, not reported
    /// Oxide per cents, and oxygen by stoichiometry when no standard or element measures it: each
    /// cation's oxygen atoms per atom from `oxygenRatios`, else from `usualOxygenRatio`.
    bool oxides = false;
    std::map<int, double> oxygenRatios;
    double (*usualOxygenRatio)(int atomicNumber) = nullptr;
    /// The ratio method's absorption: the film's mass thickness, or its thickness with the density.
    std::optional<double> massThicknessUgCm2;
    std::optional<double> thicknessNm;
    std::optional<double> densityGcm3;  ///< for the thickness; none: from the composition
    bool absorption = true;
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    /// What may stand in for the unknown's own keywords (the standards keep their tilts and dose).
    SpectrumOverrides overrides;
};

/// Whether the spectra must give their dose (LIVETIME x PROBECUR, or --dose): for the zeta method,
/// for standards of known mass thickness, and for detectors combined.
bool doseNeeded(FilmMethod method, bool standardThicknessKnown, bool severalDetectors);
bool doseNeeded(const ThinFilmRequest& request, std::size_t detectors);

/// The analysis prepared for the request on the first unknown (one spectrum per detector), and
/// what was chosen on the way ("elements found in the spectrum: ...", "k-factors computed from
/// physics for the detector ...").
struct PreparedThinFilm {
    FilmAnalysis analysis;
    std::vector<std::string> notes;
};

/// Checks the request (an AnalysisError saying what is missing or contradicts) and prepares it:
/// the recipe, the elements found where none are named for computed factors, the sensitivities.
PreparedThinFilm prepareThinFilm(const ThinFilmRequest& request, const std::vector<FilmSpectrum>& firstUnknown);

/// One unknown: prepared for it and analysed; the notes of the preparation lead the report's.
FilmReport analyseThinFilm(const ThinFilmRequest& request, const std::vector<FilmSpectrum>& unknown);

}  // namespace xq::films
