// Pictures of maps: one quantity per pixel in a perceptual colour map beside its colour scale,
// with a length bar when the pixel size is known; three maps as the red, green and blue of one
// composite picture.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plot/image.h"

namespace xq::plot {

struct MapPicture {
    std::size_t columns = 0, rows = 0;
    std::vector<float> values;        ///< row by row from the top; a value that is not finite has none (grey)
    std::string title;                ///< "FE"
    std::string scaleLabel;           ///< "wt %"
    std::optional<double> low, high;  ///< the colour scale's ends; unset: the finite values' least and greatest
    std::optional<double> pixelSize;  ///< the width of one pixel in `lengthUnit`, for a length bar
    std::string lengthUnit = "um";
};

/// The colour of a fraction 0 to 1 along the perceptual colour map (dark blue through green to
/// yellow; lightness rises evenly, readable in grey and by most colour-blind readers).
Colour colourMapOf(double fraction);

/// The map enlarged by a whole factor to at least about 512 pixels a side (at most 4096), its
/// colour scale at the right with ticks and label, the title above, the length bar below.
/// A map without pixels, whose values do not match its size, or whose given scale is empty or not
/// finite, is an AnalysisError.
Image pictureOf(const MapPicture& map);

/// Three maps of one size as the red, green and blue of each pixel, each on its own scale, with a
/// legend naming which element is which colour. A pixel without a value in any map is grey.
Image compositeOf(const std::array<MapPicture, 3>& maps);

}  // namespace xq::plot
