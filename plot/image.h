// Raster pictures: an RGB image, the few drawing operations the plots and map pictures need
// (filled rectangles, lines of a width, dashed or not, text in the bitmap font), and PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot.h"

namespace xq::plot {

/// Where text stands against its anchor point: its start, its middle or its end.
enum class Anchor { start, middle, end };

/// Width and height are at least 1 and at most maxImageSide; pixels row by row from the top, three
/// bytes (red, green, blue) each. Drawing outside the image is cut off at its edges.
class Image {
public:
    Image(int width, int height, Colour background);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& rgb() const { return rgb_; }
    Colour pixel(int x, int y) const;

    void set(int x, int y, Colour colour);
    void fill(double left, double top, double width, double height, Colour colour);
    /// A straight line of `lineWidth` pixels from (x0, y0) to (x1, y1); `dashed` draws 6 pixels of
    /// every 10, the pattern running on from `dashStart` (so that a dashed polyline keeps its rhythm).
    void line(double x0, double y0, double x1, double y1, Colour colour, double lineWidth = 1, bool dashed = false,
              double dashStart = 0);
    /// Text in the bitmap font at a whole-number `scale`, its baseline at y; `vertical` reads upwards.
    void text(double x, double y, std::string_view text, Colour colour, int scale = 1, Anchor anchor = Anchor::start,
              bool vertical = false);

private:
    int width_, height_;
    std::vector<std::uint8_t> rgb_;
};

inline constexpr int maxImageSide = 16384;

/// The width in pixels of text drawn at `scale`.
double textWidth(std::string_view text, int scale);

/// The image as the bytes of a PNG file (8-bit RGB); a failure of the encoder is an AnalysisError.
std::string pngOf(const Image& image);

/// Writes the image as a PNG file through an OutputFile (whole or not at all; never over an input).
void writePng(const std::filesystem::path& file, const Image& image,
              const std::vector<std::filesystem::path>& inputs = {});

}  // namespace xq::plot
