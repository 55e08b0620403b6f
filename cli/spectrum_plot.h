// A picture of a spectrum fit: the counts, the fitted profile over the continuum, the residual
// and a marker at each family's alpha group.
#pragma once

#include <string>
#include <vector>

#include "spectrum/spectrum_fit.h"

namespace xq {

/// Writes the picture to `file`: SVG drawn here, or PNG (a name ending in .png) through gnuplot.
/// `logScale` draws the counts on a logarithmic axis. Failures are AnalysisErrors naming the file.
void writeFitPlot(const std::string& file, const std::string& title, const std::vector<double>& counts,
                  const spectrum::SpectrumFit& fit, const std::vector<spectrum::FamilyLines>& families, bool logScale);

}  // namespace xq
