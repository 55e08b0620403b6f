// Fuzz target: a plot record of any labels, values, ranges and sizes, drawn as SVG and as a PNG.
// It is drawn or refused with an AnalysisError; the SVG is valid UTF-8 whose only markup is the
// renderer's own elements (every label escaped), and the PNG decodes to the plot's size.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/checked_math.h"
#include "plot/bitmap_font.h"
#include "plot/render.h"
#include "support/fuzz_bytes.h"
#include "support/require.h"

namespace {

using namespace xq;
using namespace xq::plot;

/// An axis end given one time in three.
std::optional<double> axisEnd(fuzz::FuzzBytes& in) {
    return in.byte() % 3 == 0 ? std::optional<double>(in.number(true)) : std::nullopt;
}

/// The SVG's markup: every '<' opens one of the renderer's elements.
bool onlyOwnMarkup(const std::string& svg) {
    static const char* const tags[] = {"<?xml ", "<svg ", "</svg>", "<rect ", "<polyline ", "<text ", "</text>"};
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        bool known = false;
        for (const char* tag : tags) known = known || svg.compare(at, std::strlen(tag), tag) == 0;
        if (!known) return false;
    }
    return true;
}

/// Every coordinate attribute holds numbers only (no nan or inf).
bool numericCoordinates(const std::string& svg) {
    for (const char* attribute : {" x=\"", " y=\"", " width=\"", " height=\"", " points=\"", " stroke-width=\""}) {
        for (std::size_t at = svg.find(attribute); at != std::string::npos; at = svg.find(attribute, at + 1)) {
            const std::size_t start = at + std::strlen(attribute), end = svg.find('"', start);
            if (end == std::string::npos) return false;
            if (svg.substr(start, end - start).find_first_not_of("-0123456789., ") != std::string::npos) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzBytes in{data, size};
    Plot plot;
    plot.title = in.text(200);
    plot.width = 200 + in.byte() % 4 * 120;  // small pictures, so that many are drawn
    plot.height = 200 + in.byte() % 4 * 80;
    plot.x = {in.text(30), axisEnd(in), axisEnd(in), in.byte() % 4 == 0};
    const int panels = in.byte() % 4;
    for (int p = 0; p < panels; ++p) {
        Panel panel;
        panel.y = {in.text(30), axisEnd(in), axisEnd(in), in.byte() % 3 == 0};
        panel.share = in.byte() % 8 == 0 ? in.number(true) : 1 + in.byte() % 3;
        for (int l = in.byte() % 3; l > 0; --l) panel.levels.push_back(in.number(true));
        for (int m = in.byte() % 12; m > 0; --m) panel.markers.push_back({in.number(true), in.text(20), {in.byte(), 0, 0}});
        for (int s = in.byte() % 3; s > 0; --s) {
            Series series;
            series.label = in.text(40);
            series.style = static_cast<Series::Style>(in.byte() % 3);
            series.width = 1 + in.byte() % 4;
            series.colour = {in.byte(), in.byte(), in.byte()};
            const std::size_t points = in.byte() % 64 * (1 + in.byte() % 4);
            for (std::size_t i = 0; i < points; ++i) {
                series.x.push_back(in.byte() % 16 == 0 ? in.number(true) : double(i) * 0.01 * (1 + in.byte() % 3));
                series.y.push_back(in.number(true));
            }
            if (in.byte() % 16 == 0) series.y.push_back(0);  // lengths that differ
            panel.series.push_back(series);
        }
        plot.panels.push_back(panel);
    }
    std::string svg, png;
    try {
        svg = svgOf(plot);
        png = pngOf(imageOf(plot));
    } catch (const AnalysisError&) {
        return 0;
    }
    std::string withoutNewlines;
    for (const char c : svg)
        if (c != '\n') withoutNewlines += c;
    XQ_REQUIRE(cleanText(withoutNewlines) == withoutNewlines, "the SVG is not plain UTF-8 (%zu bytes)", svg.size());
    XQ_REQUIRE(onlyOwnMarkup(svg), "a label's text became markup");
    XQ_REQUIRE(numericCoordinates(svg), "a coordinate is not a number");

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    XQ_REQUIRE(png_image_begin_read_from_memory(&image, png.data(), png.size()), "the PNG does not decode: %s",
               image.message);
    XQ_REQUIRE(int(image.width) == plot.width && int(image.height) == plot.height, "a PNG of %u x %u for %d x %d",
               image.width, image.height, plot.width, plot.height);
    png_image_free(&image);
    return 0;
}
