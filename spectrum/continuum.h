// The continuum under a spectrum's lines as a smooth curve: a cubic spline whose knots lie a few
// line widths apart, so that it follows the continuum's slow rise and fall and the steps of the
// detector's and the specimen's absorption edges, but not a peak.
#pragma once

#include <cstddef>
#include <vector>

#include "spectrum/detector_response.h"

namespace xq::spectrum {

/// Knots lie this many FWHM (at their energy) apart.
inline constexpr double continuumKnotFwhms = 4;

struct ContinuumFit {
    std::vector<double> counts;   ///< the continuum per channel, 0 outside [first, end)
    std::size_t parameters = 0;   ///< the spline's coefficients
};

/// The continuum that best explains `counts` less `lines` over the channels [first, end), each
/// channel weighted by 1 / max(counts, 1): cubic B-splines on knots spaced continuumKnotFwhms FWHM
/// apart, fitted by linear least squares; fitted again with the channels of peaks the lines leave
/// unexplained (3 sigma above the curve, and a FWHM about them) weighing a hundredth, so that the
/// curve runs under such peaks. With `underOvershoots`, fitted once more with each channel's
/// variance taken as max(counts, 1) plus (0.3 lines)^2, the uncertainty of the lines' drawn shape,
/// so that under lines drawn higher than the counts show the curve runs as the channels about them
/// show instead of dipping to make up for them. An AnalysisError when the range is too short for it.
ContinuumFit fitContinuum(const std::vector<double>& counts, const std::vector<double>& lines,
                          const Calibration& calibration, std::size_t first, std::size_t end,
                          bool underOvershoots = false);

}  // namespace xq::spectrum
