// Drawing a plot record: one layout (frames, ticks, curves cut to their panels, marker labels set
// on rows that do not overlap, legends) drawn as SVG text or as a raster image.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "plot/image.h"
#include "plot/plot.h"

namespace xq::plot {

/// The plot as an SVG document. A plot that cannot be drawn (no panel, series whose x and y differ
/// in length, an axis range that is empty, not finite or, on a logarithmic axis, not above 0, a
/// size outside 240 to 8000) is an AnalysisError.
std::string svgOf(const Plot& plot);

/// The plot as a raster image of its width and height, the text in the bitmap font.
Image imageOf(const Plot& plot);

enum class PlotFormat { svg, png };

/// The format a plot file's name ending names (".svg" or ".png", any case); others are refused.
PlotFormat plotFormatOf(const std::filesystem::path& file);

/// The bytes of a plot file of the format.
std::string plotBytes(const Plot& plot, PlotFormat format);

/// Writes the plot as SVG or PNG, as its name ends, through an OutputFile: whole or not at all,
/// never over one of `inputs`.
void writePlot(const std::filesystem::path& file, const Plot& plot,
               const std::vector<std::filesystem::path>& inputs = {});

/// Distinct colours for curves drawn together, the n-th of a fixed cycle of ten.
Colour paletteColour(std::size_t n);

}  // namespace xq::plot
