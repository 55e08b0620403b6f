// Raster drawing and PNG encoding (libpng's simplified writer, in memory).
#include "plot/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"
#include "core/output_file.h"
#include "plot/bitmap_font.h"

namespace xq::plot {

namespace {

// Draws into a flat RGB byte buffer and turns that buffer into PNG bytes. Fills, lines and text
// take real-valued coordinates with y growing downwards and put down their pixels through
// Image::set, which drops whatever lies outside, so a shape may hang partly off the picture.
// Writing a file opens the output first, then encodes the finished image in memory, then commits.
constexpr double dashOn = 6, dashPeriod = 10;

/// A coordinate as a pixel index, far values held to just outside the image.
int pixelIndex(double v, int size) {
    // Written as a negation so that NaN also gives -1. Both ends are tested before the cast, as
    // converting a double beyond int's range is undefined.
    if (!(v > -1)) return -1;
    if (v >= size) return size;
    return static_cast<int>(std::floor(v));
}

}  // namespace

Image::Image(int width, int height, Colour background) : width_(width), height_(height) {
    if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide)
        throw AnalysisError("A picture of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels cannot be drawn (1 to " + std::to_string(maxImageSide) + " a side)");
    rgb_.resize(std::size_t(width) * std::size_t(height) * 3);
    for (std::size_t i = 0; i < rgb_.size(); i += 3) {
        rgb_[i] = background.red;
        rgb_[i + 1] = background.green;
        rgb_[i + 2] = background.blue;
    }
}

Colour Image::pixel(int x, int y) const {
    // at() throws std::out_of_range beyond the buffer; x must be below the width for the offset to
    // stay in row y.
    const std::size_t at = (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
    return {rgb_.at(at), rgb_.at(at + 1), rgb_.at(at + 2)};
}

void Image::set(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t at = (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
    rgb_[at] = colour.red;
    rgb_[at + 1] = colour.green;
    rgb_[at + 2] = colour.blue;
}

void Image::fill(double left, double top, double width, double height, Colour colour) {
    // Both edges are rounded, not the width, so rectangles sharing an edge neither overlap nor
    // leave a gap. The right and bottom edges are exclusive: left 2.4 and width 3.2 give 2 and 6,
    // columns 2 to 5. A NaN edge leaves the range empty.
    const int x0 = std::max(0, pixelIndex(std::round(left), width_));
    const int x1 = std::min(width_, pixelIndex(std::round(left + width), width_));
    const int y0 = std::max(0, pixelIndex(std::round(top), height_));
    const int y1 = std::min(height_, pixelIndex(std::round(top + height), height_));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) set(x, y, colour);
}

void Image::line(double x0, double y0, double x1, double y1, Colour colour, double lineWidth, bool dashed,
                 double dashStart) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // Only the part inside the image (with a margin for the width) is walked.
    const double margin = lineWidth + 2;
    const double xMin = -margin, xMax = width_ + margin, yMin = -margin, yMax = height_ + margin;
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    // Clips the line to the box as a range t0 to t1 of its length. Each pair is one side: p below
    // 0 means the line enters across it and raises t0, p above 0 means it leaves and lowers t1.
    // With p 0 it runs parallel, and a negative q puts it wholly outside.
    for (const auto& [p, q] : {std::pair{-dx, x0 - xMin}, std::pair{dx, xMax - x0}, std::pair{-dy, y0 - yMin},
                               std::pair{dy, yMax - y0}}) {
        if (p == 0) {
            if (q < 0) return;
            continue;
        }
        const double r = q / p;
        if (p < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return;
    }
    const double length = std::hypot(dx, dy);
    // Two steps per pixel of visible length, so no pixel along the way is skipped: 10 pixels take
    // 20 steps.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * (t1 - t0) * 2)));
    const int brush = std::max(1, static_cast<int>(std::lround(lineWidth)));
    // Centres the brush on the path; the division truncates towards zero, so an even width has its
    // extra pixel to the right and below: width 4 covers offsets -1 to 2.
    const int low = -(brush - 1) / 2;
    for (int s = 0; s <= steps; ++s) {
        const double t = t0 + (t1 - t0) * s / steps;
        // t counts from the line's unclipped start, so clipping does not shift the dashes.
        if (dashed && std::fmod(dashStart + t * length, dashPeriod) >= dashOn) continue;
        const int px = static_cast<int>(std::floor(x0 + dx * t)), py = static_cast<int>(std::floor(y0 + dy * t));
        for (int by = 0; by < brush; ++by)
            for (int bx = 0; bx < brush; ++bx) set(px + low + bx, py + low + by, colour);
    }
}

double textWidth(std::string_view text, int scale) {
    const std::size_t characters = fontText(text).size();
    // The last character's blank column is not counted: two characters at scale 2 are (12 - 1) * 2
    // = 22 pixels wide.
    return characters == 0 ? 0 : double(characters * cellWidth - 1) * scale;
}

void Image::text(double x, double y, std::string_view text, Colour colour, int scale, Anchor anchor, bool vertical) {
    const std::string drawn = fontText(text);
    if (drawn.empty() || !std::isfinite(x) || !std::isfinite(y)) return;
    scale = std::clamp(scale, 1, 16);
    // Measured after the clamp, so that the anchor shift fits the scale really drawn.
    const double width = textWidth(drawn, scale);
    const double shift = anchor == Anchor::start ? 0 : anchor == Anchor::middle ? width / 2 : width;
    // Along the text: u from its start; across it: v from the baseline, up.
    const double startU = -shift;
    const double top = -double(baselineRow) * scale;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const auto rows = glyphOf(drawn[i]);
        for (int row = 0; row < glyphRows; ++row)
            for (int column = 0; column < glyphColumns; ++column) {
                if (!(rows[row] & (1u << (glyphColumns - 1 - column)))) continue;
                const double u = startU + double(i * cellWidth + column) * scale;
                const double v = top + double(row) * scale;  // downwards from the top of the glyph
                for (int a = 0; a < scale; ++a)
                    for (int b = 0; b < scale; ++b) {
                        const double along = u + a, down = v + b;
                        // Vertical text is turned a quarter to the left: the text advances towards
                        // smaller y, and the glyph's upper rows lie left of the baseline at x.
                        const double px = vertical ? x + down : x + along;
                        const double py = vertical ? y - along : y + down;
                        if (px > -1 && py > -1 && px < width_ && py < height_)
                            set(static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)), colour);
                    }
            }
    }
}

std::string pngOf(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const auto fail = [&png]() -> std::string {
        const std::string message = png.message;
        png_image_free(&png);
        throw AnalysisError("The PNG encoder failed: " + message);
    };
    // With no buffer this call only reports the size needed. The row stride of 0 tells libpng that
    // rows are packed without padding, as rgb_ holds them.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb().data(), 0, nullptr)) return fail();
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb().data(), 0, nullptr)) return fail();
    // The second call sets size to the bytes really written.
    bytes.resize(size);
    return bytes;
}

void writePng(const std::filesystem::path& file, const Image& image, const std::vector<std::filesystem::path>& inputs) {
    // The target is checked before the picture is encoded, so that a name that cannot be written
    // costs nothing.
    OutputFile output(file, inputs);
    output.append(pngOf(image));
    output.commit();
}

}  // namespace xq::plot
