// Map pictures: colour map, colour scale, length bar, composite.
#include "plot/map_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/checked_math.h"
#include "plot/bitmap_font.h"

namespace xq::plot {

namespace {

// Turns maps of floats into finished pictures with title, colours and length bar. Both entry
// points follow one path: rangeOf validates a map and fixes its colour scale, samplingOf chooses
// how the map is thinned or enlarged, the layout is summed up to size the Image, and drawPixels
// then asks a callback for the colour of each sampled value. The single map goes through the
// colour map, the composite puts one map in each channel. The validation has to come first,
// because the later steps divide by the map's size and by the range's span.
constexpr int textScale = 2;
constexpr double lineHeight = cellHeight * textScale, capHeight = baselineRow * textScale;
// Bounds in picture pixels for the map's longer side: smaller maps are enlarged towards the first,
// larger ones thinned to stay within the second.
constexpr std::size_t smallestSide = 512, largestSide = 4096;
const Colour black{0, 0, 0}, white{255, 255, 255}, noValue{160, 160, 160};

// The colour map as polynomials of degree 6 in the fraction t, one per channel (red, green, blue
// from 0 to 1), coefficients of t^0 to t^6: a close fit of the perceptually uniform
// blue-green-yellow map.
constexpr double colourMapCoefficients[3][7] = {
    {0.2777273272234177, 0.1050930431085774, -0.3308618287255563, -4.634230498983486, 6.228269936347081,
     4.776384997670288, -5.435455855934631},
    {0.005407344544966578, 1.404613529898575, 0.214847559468213, -5.799100973351585, 14.17993336680509,
     -13.74514537774601, 4.645852612178535},
    {0.3340998053353061, 1.384590162594685, 0.09509516302823659, -19.33244095627987, 56.69055260068105,
     -65.35303263337234, 26.3124352495832},
};

// The clamp catches a polynomial that overshoots 0 to 1, which would otherwise wrap in the byte.
// 0.5 becomes 128.
std::uint8_t channelByte(double v) { return static_cast<std::uint8_t>(std::lround(255 * std::clamp(v, 0.0, 1.0))); }

// The ends of a colour scale. rangeOf returns them with low below high and a finite span, which
// the division in fraction relies on; values beyond the ends take the end colours. From 10 to 30,
// 15 gives 0.25 and 40 gives 1. NaN would pass through the clamp, so callers test the value first.
struct Range {
    double low, high;
    double fraction(double v) const { return std::clamp((v - low) / (high - low), 0.0, 1.0); }
};

/// The map checked, and the range its colours span.
Range rangeOf(const MapPicture& map) {
    if (map.columns == 0 || map.rows == 0) throw AnalysisError("A map picture needs at least one pixel");
    // The division tests whether columns * rows would wrap around before the product is compared;
    // rows is known not to be 0 by now.
    if (map.columns > std::numeric_limits<std::size_t>::max() / map.rows || map.values.size() != map.columns * map.rows)
        throw AnalysisError("A map picture of " + std::to_string(map.columns) + " x " + std::to_string(map.rows) +
                            " pixels holds " + std::to_string(map.values.size()) + " values");
    for (const auto& end : {map.low, map.high})
        if (end && !std::isfinite(*end)) throw AnalysisError("The colour scale of " + cleanText(map.title) + " is not finite");
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const float v : map.values)
        if (std::isfinite(v)) {
            low = std::min(low, double(v));
            high = std::max(high, double(v));
        }
    // Without a finite value the ends are still infinite and crossed; 0 to 1 then serves as the
    // scale.
    if (!(low <= high)) low = 0, high = 1;
    low = map.low.value_or(low);
    high = map.high.value_or(high);
    // A flat map is widened by half a unit each way, so that all-7 values span 6.5 to 7.5 and take
    // the middle colour. This is not done when the caller has set an end.
    if (!map.low && !map.high && low == high) low -= 0.5, high += 0.5;
    // Reached with given ends that are equal or reversed, or with one given end that leaves no
    // room to the data's own other end. The span is tested too, since two finite ends can lie too
    // far apart for a double.
    if (!(low < high) || !std::isfinite(high - low))
        throw AnalysisError("The colour scale of " + cleanText(map.title) + " is empty");
    return {low, high};
}

/// Every `stride`-th pixel of the map, each drawn as zoom x zoom pixels.
struct Sampling {
    // columns and rows count the sampled pixels, not the map's own; times zoom they give the size
    // drawn.
    std::size_t stride = 1, zoom = 1, columns = 0, rows = 0;
};

Sampling samplingOf(std::size_t columns, std::size_t rows) {
    Sampling s;
    const std::size_t longest = std::max(columns, rows);
    // Rounded up, so that the sampled side cannot exceed the limit: 10000 columns give stride 3
    // and 3334 samples at zoom 1. A map of 100 x 60 keeps stride 1 and gets zoom 512 / 100 = 5,
    // drawn as 500 x 300. Needs at least one column and row, or the stride would be 0.
    s.stride = (longest + largestSide - 1) / largestSide;
    s.columns = (columns + s.stride - 1) / s.stride;
    s.rows = (rows + s.stride - 1) / s.stride;
    s.zoom = std::max<std::size_t>(1, smallestSide / std::max(s.columns, s.rows));
    while (s.zoom > 1 && std::max(s.columns, s.rows) * s.zoom > largestSide) --s.zoom;
    return s;
}

std::string tickText(double value, double step) {
    // As many decimals as the step's leading digit needs: 0.5 gives 1, 0.02 gives 2, 20 gives 0.
    // The small addition keeps a power of ten whose logarithm comes out a hair low from gaining a
    // decimal.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 12), value);
    return text;
}

/// A step of 1, 2 or 5 times a power of ten giving about `wanted` ticks over the span.
double niceStep(double span, int wanted) {
    const double rough = span / wanted;
    // The span must be above 0 for the logarithm. A span of 87 with 5 wanted gives rough 17.4 and
    // power 10, so the step is 20; a rough step of 7.3 passes 5 and falls through to 10.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    return 10 * power;
}

template <class ColourOf>
void drawPixels(Image& image, int left, int top, const Sampling& s, std::size_t columns, ColourOf colourOf) {
    for (std::size_t r = 0; r < s.rows; ++r)
        for (std::size_t c = 0; c < s.columns; ++c) {
            // The index is into the full map, hence the stride on both axes and the map's own
            // column count: with stride 3 and 10000 columns, sample row 2, column 1 is value
            // 60003.
            const Colour colour = colourOf((r * s.stride) * columns + c * s.stride);
            image.fill(double(left) + double(c * s.zoom), double(top) + double(r * s.zoom), double(s.zoom),
                       double(s.zoom), colour);
        }
}

/// The length bar under a map: a round length of about a fifth of its width.
void drawLengthBar(Image& image, const MapPicture& map, const Sampling& s, int left, int top) {
    if (!map.pixelSize || !std::isfinite(*map.pixelSize) || !(*map.pixelSize > 0)) return;
    const double mapLength = double(map.columns) * *map.pixelSize;
    if (!std::isfinite(mapLength)) return;
    // The step rounds up from a fifth: 100 pixels of 0.5 are 50 long, which gives a bar of 10.
    double length = niceStep(mapLength / 5, 1);
    if (length > mapLength) return;
    // From the map's unit to map pixels, then to picture pixels: 10 / 0.5 = 20 map pixels, at
    // stride 1 and zoom 5 a bar of 100.
    const double pixels = length / *map.pixelSize / double(s.stride) * double(s.zoom);
    if (!(pixels >= 1)) return;
    image.fill(left, top + 6, pixels, 6, black);
    // The length serves as its own step, so it is printed with just the decimals it needs.
    image.text(left, top + 16 + capHeight, tickText(length, length) + " " + cleanText(map.lengthUnit), black, textScale);
}

}  // namespace

Colour colourMapOf(double fraction) {
    const double t = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
    double channels[3];
    for (int c = 0; c < 3; ++c) {
        double v = 0;
        // Horner's scheme from the highest power down; at t = 0 only the first coefficients
        // remain, giving (71, 1, 85).
        for (int k = 6; k >= 0; --k) v = v * t + colourMapCoefficients[c][k];
        channels[c] = v;
    }
    return {channelByte(channels[0]), channelByte(channels[1]), channelByte(channels[2])};
}

Image pictureOf(const MapPicture& map) {
    const Range range = rangeOf(map);
    const Sampling s = samplingOf(map.columns, map.rows);
    const int mapWidth = int(s.columns * s.zoom), mapHeight = int(s.rows * s.zoom);
    const int margin = 16, barWidth = 24;
    const double step = niceStep(range.high - range.low, 5);
    double widestTick = 0;
    // The labels are measured before the image exists, because its width depends on them. Ticks
    // are whole multiples k of the step, so no error adds up, and the tolerance keeps a tick that
    // falls on an end of the range. The drawing loop below must run over the same ticks.
    for (double k = std::ceil(range.low / step - 1e-9); k * step <= range.high + 1e-9 * step; k += 1)
        widestTick = std::max(widestTick, textWidth(tickText(k * step, step), textScale));
    const int top = margin + int(lineHeight) + 8;
    // Left to right: margin, map, margin, bar, gap, tick labels, gap, the upright scale label,
    // margin. A change here must be matched by the positions used below.
    const int width = margin + mapWidth + margin + barWidth + 8 + int(widestTick) + 8 + int(lineHeight) + margin;
    const int height = top + mapHeight + int(2 * lineHeight) + margin;
    Image image(width, height, white);
    image.text(margin, margin + capHeight, cleanText(map.title), black, textScale);
    drawPixels(image, margin, top, s, map.columns, [&](std::size_t i) {
        const float v = map.values[i];
        return std::isfinite(v) ? colourMapOf(range.fraction(v)) : noValue;
    });
    // The colour scale: high at the top, ticks at round values, the label beside it reading upwards.
    const int barLeft = margin + mapWidth + margin;
    // Each row takes the colour at its centre, hence the half.
    for (int y = 0; y < mapHeight; ++y)
        image.fill(barLeft, top + y, barWidth, 1, colourMapOf(1 - (y + 0.5) / mapHeight));
    for (double k = std::ceil(range.low / step - 1e-9); k * step <= range.high + 1e-9 * step; k += 1) {
        // The fraction's clamp keeps a tick admitted by the tolerance on the bar. On a scale of 0
        // to 100 beside a map 500 high, 20 lies 400 pixels below the bar's top.
        const double y = top + mapHeight * (1 - range.fraction(k * step));
        image.line(barLeft + barWidth, y, barLeft + barWidth + 5, y, black);
        image.text(barLeft + barWidth + 8, y + capHeight / 2, tickText(k * step, step), black, textScale);
    }
    image.text(width - margin - (lineHeight - capHeight), top + mapHeight / 2.0, cleanText(map.scaleLabel), black,
               textScale, Anchor::middle, true);
    drawLengthBar(image, map, s, margin, top + mapHeight);
    return image;
}

Image compositeOf(const std::array<MapPicture, 3>& maps) {
    Range ranges[3];
    for (int c = 0; c < 3; ++c) {
        ranges[c] = rangeOf(maps[c]);
        // One index is used for all three maps later on, so their sizes must agree.
        if (maps[c].columns != maps[0].columns || maps[c].rows != maps[0].rows)
            throw AnalysisError("The maps of a composite picture must have one size");
    }
    const Sampling s = samplingOf(maps[0].columns, maps[0].rows);
    const int mapWidth = int(s.columns * s.zoom), mapHeight = int(s.rows * s.zoom);
    const int margin = 16;
    const int top = margin + int(lineHeight) + 8;
    // Narrow maps still get 360 pixels between the margins for the legend.
    const int width = std::max(2 * margin + mapWidth, 2 * margin + 360);
    const int height = top + mapHeight + int(2 * lineHeight) + margin;
    Image image(width, height, white);
    // The legend above: each map's title in its colour.
    const Colour primaries[3] = {{220, 0, 0}, {0, 170, 0}, {0, 0, 230}};
    double x = margin;
    for (int c = 0; c < 3; ++c) {
        image.fill(x, margin, capHeight, capHeight, primaries[c]);
        const std::string name = cleanText(maps[c].title);
        image.text(x + capHeight + 6, margin + capHeight, name, black, textScale);
        // Moves past the square, its gap, the name and a space: for "FE" that is 14 + 6 + 22 + 18
        // = 60.
        x += capHeight + 6 + textWidth(name, textScale) + 18;
    }
    drawPixels(image, margin, top, s, maps[0].columns, [&](std::size_t i) {
        double channel[3];
        for (int c = 0; c < 3; ++c) {
            const float v = maps[c].values[i];
            // One missing value greys the whole pixel, as a 0 in that channel would look like a
            // measured low.
            if (!std::isfinite(v)) return noValue;
            channel[c] = ranges[c].fraction(v);
        }
        return Colour{channelByte(channel[0]), channelByte(channel[1]), channelByte(channel[2])};
    });
    // Pixel size and unit come from the first map; those of the other two are not read.
    drawLengthBar(image, maps[0], s, margin, top + mapHeight);
    return image;
}

}  // namespace xq::plot
