// A plot as plain data: panels stacked top to bottom over one horizontal axis, each with its
// curves, labelled vertical markers and horizontal reference levels. Whoever has something to
// show fills the record; the renderers draw it as SVG text or as a raster image, the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xq::plot {

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

/// One curve: its points joined in order. A point whose y is not finite is not drawn and breaks
/// the curve there (a residual shown over the fit range only holds NaN elsewhere).
struct Series {
    enum class Style { line, dashed, steps };
    std::string label;           ///< legend text; empty: not in the legend
    Colour colour;
    Style style = Style::line;
    double width = 1;            ///< stroke width, pixels
    std::vector<double> x, y;    ///< of equal length, x not decreasing
};

/// A vertical line across the panel at `x` with its label at the top; labels of markers close
/// together are set on further rows so that none overlaps another.
struct Marker {
    double x = 0;
    std::string label;
    Colour colour;
};

/// An axis's drawn range: `low` and `high` when given, else the panel's finite data with a margin.
/// A logarithmic axis draws values above 0 only.
struct Axis {
    std::string label;
    std::optional<double> low, high;
    bool logarithmic = false;
};

struct Panel {
    Axis y;
    std::vector<Series> series;
    std::vector<Marker> markers;
    std::vector<double> levels;  ///< horizontal reference lines (a residual's 0 and +-3)
    double share = 1;            ///< its part of the plot's height, relative to the other panels
};

struct Plot {
    std::string title;
    Axis x;                     ///< shared by every panel, its ticks drawn under the last
    std::vector<Panel> panels;  ///< top to bottom
    int width = 1000, height = 680;
};

}  // namespace xq::plot
