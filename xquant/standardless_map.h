// Composition maps without standards: a spectrum image quantified pixel by pixel as
// `xquant quantify --model xpp` quantifies one spectrum without standards. The standardless
// analysis of the map's mean spectrum chooses the detector, the elements (named, or found in the
// mean spectrum) and their families and fits them; that fit and the standardless quantifier it
// was made with are then applied to every pixel: its lines' net counts, the composition from the
// computed pure-element intensities with the counting sigmas, and the analytical total where the
// dose and the solid angle make it absolute.
#pragma once

#include <functional>
#include <string>

#include "spectrum/emsa_file.h"
#include "standardless/spectrum_analysis.h"
#include "xquant/spectrum_map.h"

namespace xq {

/// The analysis of a map's pixels without standards. `header` is the calibration spectrum as its
/// file gives it (the detector's keywords, probe current); the map's mean spectrum stands in for
/// its counts and live time. A pixel of the map's own dose (EMSA files) is scaled to the dose of the
/// calibration spectrum. The mean spectrum's notes (the detector chosen, the elements found) go to
/// `notes`, when given, one line each.
SpectrumAnalysisMaker standardlessPixelAnalysis(standardless::SpectrumAnalysisOptions options,
                                                spectrum::EmsaSpectrum header,
                                                std::function<void(const std::string&)> notes = {});

}  // namespace xq
