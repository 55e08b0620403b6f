// Composition and thickness maps of thin films: a spectrum image of a film quantified pixel by
// pixel as `xquant quantify --thin-film` quantifies one spectrum. The thin-film analysis (the
// sensitivities from standards, a k-factor table or physics) and the fit of the film's lines are
// prepared once on the map's mean spectrum; each pixel's lines are then fitted with that fit and
// its film quantified, giving per pixel the weight fractions with their sigmas, the fit's reduced
// chi-square and, by the zeta-factor method, the mass thickness and thickness with their sigmas.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "films/thin_film_request.h"
#include "xquant/spectrum_map.h"

namespace xq {

/// The further maps of a thin-film map by the zeta-factor method, in this order: the mass
/// thickness (ug/cm2) and its sigma, the thickness (nm) and its sigma.
inline const std::vector<std::string> filmExtraMaps = {"rhot", "rhot-sigma", "thickness", "thickness-sigma"};

/// The analysis of a thin film's map pixels for `request` (one detector). `header` gives what the
/// map's mean spectrum does not: the holder's tilts and the detector's place and solid angle (from
/// the calibration spectrum); the counts, energy axis, beam energy and dose of a map pixel are the
/// mean spectrum's. A pixel of the map's own dose (EMSA files) is quantified with that dose. What
/// the preparation chose (elements found, factors computed) goes to `notes`, when given, one line each.
SpectrumAnalysisMaker filmPixelAnalysis(films::ThinFilmRequest request, films::FilmSpectrum header,
                                        std::function<void(const std::string&)> notes = {});

}  // namespace xq
