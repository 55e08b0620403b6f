// The layout of a plot, computed once, and its two drawings: SVG text and a raster image.
#include "plot/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <variant>

#include "core/checked_math.h"
#include "core/output_file.h"
#include "core/text.h"
#include "plot/bitmap_font.h"

namespace xq::plot {

namespace fs = std::filesystem;

namespace {

// Text is laid out in the bitmap font's cells at this scale; SVG draws a monospaced font of the
// same advance, so that both drawings place every label alike.
constexpr int textScale = 2;
// A double, so that widths divided by it below (characters that fit, ticks wanted) divide in
// floating point and not as integers.
constexpr double advance = cellWidth * textScale;    // pixels per character
constexpr double lineHeight = cellHeight * textScale;
// Distance from the top of a text row to its baseline. Labels are anchored on the baseline, so
// each place that knows a row's top adds this to it.
constexpr double capHeight = baselineRow * textScale;
// Both sides of a plot must lie in this range; validate() checks it before anything is measured or
// allocated.
constexpr int smallestSide = 240, largestSide = 8000;

const Colour black{0, 0, 0}, white{255, 255, 255}, frameGrey{90, 90, 90}, levelGrey{170, 170, 170};

// Used in two systems: runsOf() yields points in data units, and layout() turns them into pixels,
// where y grows downwards, before they are clipped.
struct Point {
    double x, y;
};

// A filled rectangle in pixels. The page background is one, and it must stay the first item, since
// later items are painted over it.
struct Box {
    double left, top, width, height;
    Colour fill;
};
// A polyline in pixels. The raster drawing goes from each point to the next, so a stroke with
// fewer than two points would leave nothing there; a lone data point is therefore stored twice.
struct Stroke {
    std::vector<Point> points;
    Colour colour;
    double width;
    bool dashed;
};
// Text placed by its baseline in both drawings; a vertical one is turned about its own anchor
// point.
struct Label {
    double x, y;  ///< the anchor on the baseline
    std::string text;
    Colour colour;
    Anchor anchor;
    bool vertical;
};
// A panel's outline. The same rectangle bounds its curves in clipped(), so the border drawn and
// the edge the curves are cut at agree.
struct Frame {
    double left, top, width, height;
};
using Item = std::variant<Box, Stroke, Frame, Label>;

/// Everything drawn, in drawing order.
struct Scene {
    // The pixel size, which is also the size of the SVG document and of the raster image; item
    // coordinates need no further scaling.
    int width, height;
    std::vector<Item> items;
};

/// An axis's range as drawn, mapping values to a fraction 0 (low) to 1 (high) of its length.
struct Scale {
    // scaleOf() only returns ranges with low < high, and with both above 0 when logarithmic;
    // fraction() divides by the span and relies on that.
    double low, high;
    bool logarithmic;
    // Values far outside the range (beyond the double range once shifted) are held a million
    // lengths out, so that cutting a curve at the panel's edge never meets an infinity.
    double fraction(double v) const {
        // A value with no logarithm counts as one decade below the low end, so it falls outside
        // the range and not into a NaN. On a logarithmic axis from 1 to 100, 10 gives 0.5 and 0
        // gives (-1 - 0) / 2 = -0.5.
        const double f = logarithmic ? ((v > 0 ? std::log10(v) : std::log10(low) - 1) - std::log10(low)) /
                                           (std::log10(high) - std::log10(low))
                                     : (v - low) / (high - low);
        // The NaN test must come before the clamp, which would hand a NaN on to the screen
        // coordinates.
        return std::clamp(std::isnan(f) ? -1e6 : f, -1e6, 1e6);
    }
};

std::string numberText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Values that round to zero from below print as "-0.00", made only of the characters listed,
    // and lose the sign; "-0.50" contains a 5 and keeps it.
    if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0"
    return s;
}

// A position in axis units and its printed number; the position on screen comes from the axis's
// Scale.
struct Tick {
    double value;
    std::string text;
};

/// Ticks at 1, 2 or 5 times a power of ten, about `wanted` of them over the range.
std::vector<Tick> linearTicks(double low, double high, int wanted) {
    // The step that would give exactly the wanted number of intervals, rounded up below to the
    // next round step. For 0 to 10 with 4 wanted, it is 2.5, its power of ten is 1, and the first
    // multiple that reaches it is 5: ticks at 0, 5 and 10.
    const double rough = (high - low) / std::max(wanted, 1);
    const double power = rough > 0 ? std::pow(10.0, std::floor(std::log10(rough))) : 0;
    double step = power;
    // The factor 10 is there for a rough step between 5 and 10 times the power, which none of the
    // smaller factors reaches.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    // A span too narrow for a decimal step (it rounds to 0) or too wide for the double range has
    // its two ends as ticks.
    if (!(step > 0) || !std::isfinite(step)) {
        char lowText[32], highText[32];
        std::snprintf(lowText, sizeof lowText, "%.6g", low);
        std::snprintf(highText, sizeof highText, "%.6g", high);
        return {{low, lowText}, {high, highText}};
    }
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.05 has the logarithm
    // -1.3, floored to -2, so 2 decimals; steps of 1 or more get none. The small addend keeps a
    // power of ten whose logarithm comes out a hair low from gaining a decimal.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    std::vector<Tick> ticks;
    // Each tick is a multiple of the step and not a running sum, so rounding errors do not add up.
    // The tolerances keep ticks that belong on an end: with a step of 0.1 and a high end of 0.3, 3
    // * 0.1 comes out slightly above 0.3 and would otherwise be lost. The count is capped at 50.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9 && ticks.size() < 50; k += 1)
        ticks.push_back({k * step, numberText(k * step, decimals)});
    return ticks;
}

// Ticks at whole powers of ten, thinned when there are many; ranges that hold too few of them get
// linear ticks instead, which are still placed by the logarithmic scale.
std::vector<Tick> logTicks(double low, double high) {
    std::vector<Tick> ticks;
    if (!(low > 0) || !std::isfinite(std::log10(low)) || !std::isfinite(std::log10(high)))
        return linearTicks(low, high, 4);
    // The first and last exponents inside the range, with a tolerance for ends that are themselves
    // powers of ten. From 0.5 to 2000 they are 0 and 3, giving 1, 10, 100 and 1000.
    const int first = static_cast<int>(std::ceil(std::log10(low) - 1e-9));
    const int last = static_cast<int>(std::floor(std::log10(high) + 1e-9));
    // Keeps the ticks to ten or fewer: 4 decades are all marked, 10 decades give 10 / 10 + 1 = 2
    // and so every second one, 25 decades every third.
    const int every = std::max(1, (last - first + 1) / 10 + 1);
    for (int k = first; k <= last; k += every) {
        const double value = std::pow(10.0, k);
        char text[32];
        // Plain digits from 0.001 to 100000, with as many decimals as the negative exponent needs;
        // beyond that the short form, such as 1e6 or 1e-4.
        if (k >= -3 && k <= 5) std::snprintf(text, sizeof text, "%.*f", std::max(0, -k), value);
        else std::snprintf(text, sizeof text, "1e%d", k);
        ticks.push_back({value, text});
    }
    // One number cannot show the scale: 200 to 3000 holds only the power 1000, and 2 to 9 holds
    // none.
    if (ticks.size() < 2) return linearTicks(low, high, 4);
    return ticks;
}

// The wanted count steers linear axes only; a logarithmic axis derives its own from its decades.
std::vector<Tick> ticksOf(const Scale& s, int wanted) {
    return s.logarithmic ? logTicks(s.low, s.high) : linearTicks(s.low, s.high, wanted);
}

/// The finite data range of values (above 0 on a logarithmic axis), if any.
struct Extent {
    // The inverted infinite range makes the first value added set both ends, and makes an extent
    // without values report itself empty.
    double low = std::numeric_limits<double>::infinity(), high = -std::numeric_limits<double>::infinity();
    void add(double v, bool logarithmic) {
        // Gaps (NaN), infinities and, on a logarithmic axis, values of 0 or below are passed over
        // silently and leave the range as it was.
        if (!std::isfinite(v) || (logarithmic && !(v > 0))) return;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return !(low <= high); }
};

// Must run before the given ends are put into an Extent, whose add() would skip a bad end without
// a word.
void checkEnd(const std::optional<double>& end, const std::string& axis, bool logarithmic) {
    if (!end) return;
    if (!std::isfinite(*end)) throw AnalysisError("The plot's " + axis + " range is not finite");
    if (logarithmic && !(*end > 0)) throw AnalysisError("The plot's logarithmic " + axis + " range must lie above 0");
}

/// The drawn range of an axis: its given ends, the others from the data with a margin; `headroom`
/// is the part of the length above the data kept free for marker labels.
Scale scaleOf(const Axis& axis, const Extent& data, const std::string& name, double headroom) {
    checkEnd(axis.low, name, axis.logarithmic);
    checkEnd(axis.high, name, axis.logarithmic);
    // The given ends join the data, so that an end left open is never on the wrong side of the
    // given one. With a low end of 10 and data from 0 to 5, the open high end starts at 10, and
    // the margin below then moves it to 11.
    Extent e = data;
    if (axis.low) e.add(*axis.low, axis.logarithmic);
    if (axis.high) e.add(*axis.high, axis.logarithmic);
    // With neither data nor given ends, the axis still gets a range, so an empty panel can be
    // drawn.
    if (e.empty()) e = axis.logarithmic ? Extent{1, 10} : Extent{0, 1};
    double low = axis.low.value_or(e.low), high = axis.high.value_or(e.high);
    if (axis.logarithmic) {
        double l = std::log10(low), h = std::log10(high);
        // The margin is 5 % of the decades spanned and at least 0.05 of a decade, so that a single
        // value does not leave a range without length. A given end is never given a margin.
        if (!axis.low) l -= 0.05 * std::max(h - l, 1.0);
        if (!axis.high) h += 0.05 * std::max(h - l, 1.0);
        if (!(h > l)) l -= 1, h += 1;
        // Stretches the range upwards so that what it held so far fills the lower 1 - headroom of
        // the axis. A given high end is kept as it is, and marker labels may then lie over the
        // curves. The headroom must stay below 1; layout() passes at most 0.5.
        if (!axis.high) h = l + (h - l) / (1 - headroom);
        low = std::pow(10.0, l);
        high = std::pow(10.0, h);
    } else {
        const double span = high - low;
        // Without a span the margin is a tenth of the value and at least 1: a constant 50 is drawn
        // from 45 to 55, a constant 0 from -1 to 1.
        const double pad = span > 0 ? 0.05 * span : std::max(std::fabs(high) * 0.1, 1.0);
        if (!axis.low) low -= pad;
        if (!axis.high) high += pad;
        // The same stretch in linear units. Data from 0 to 10 get the margins -0.5 and 10.5; a
        // headroom of 0.2 turns the span of 11 into 13.75, so the high end becomes 13.25.
        if (!axis.high) high = low + (high - low) / (1 - headroom);
    }
    // The negated tests catch NaN as well. The span itself must be finite, since two finite ends
    // can lie further apart than a double holds, and a logarithmic range must be wide enough that
    // the difference of its logarithms does not vanish, as Scale::fraction() divides by it.
    if (!(low < high) || !std::isfinite(low) || !std::isfinite(high) || !std::isfinite(high - low) ||
        (axis.logarithmic && !(std::isfinite(std::log10(high) - std::log10(low)) && high / low > 1 + 1e-12)))
        throw AnalysisError("The plot's " + name + " range is empty");
    return {low, high, axis.logarithmic};
}

/// The points of a series between breaks, as drawn in its style (steps run through the midpoints
/// between neighbours).
std::vector<std::vector<Point>> runsOf(const Series& s) {
    // Starts with one open run. It stays empty for a series without finite points, and the last
    // run is empty after a trailing gap, so callers must accept empty runs.
    std::vector<std::vector<Point>> runs(1);
    // Reads y by the indices of x; validate() has already refused series whose lengths differ.
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) {
            // A break is opened only after a run that holds points, so a row of gaps makes one
            // break and not several empty runs.
            if (!runs.back().empty()) runs.emplace_back();
            continue;
        }
        runs.back().push_back({s.x[i], s.y[i]});
    }
    if (s.style == Series::Style::steps)
        for (std::vector<Point>& run : runs) {
            std::vector<Point> stepped;
            for (std::size_t i = 0; i < run.size(); ++i) {
                // The first and last steps reach only to their own points, having no neighbour
                // beyond. For x = 0, 1, 3 the levels run from 0 to 0.5, 0.5 to 2 and 2 to 3; the
                // vertical risers come from joining the two points that share a midpoint.
                const double from = i == 0 ? run[i].x : (run[i - 1].x + run[i].x) / 2;
                const double to = i + 1 == run.size() ? run[i].x : (run[i].x + run[i + 1].x) / 2;
                stepped.push_back({from, run[i].y});
                stepped.push_back({to, run[i].y});
            }
            run = std::move(stepped);
        }
    return runs;
}

/// The segment a-b cut to the frame, if any of it lies inside.
std::optional<std::pair<Point, Point>> clipped(Point a, Point b, const Frame& f) {
    // Liang-Barsky clipping: the segment is a + t * (b - a), and t0 to t1 is the part of 0 to 1
    // still inside after each side of the frame.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // One pair per side, p and q, such that a point at t is on the inner side where p * t <= q.
    const std::pair<double, double> sides[] = {{-dx, a.x - f.left}, {dx, f.left + f.width - a.x},
                                               {-dy, a.y - f.top}, {dy, f.top + f.height - a.y}};
    for (const auto& [p, q] : sides) {
        // The segment runs parallel to this side, so it is wholly inside or wholly outside of it.
        // When both points are the same, this holds for all four sides, which lets addClippedRun()
        // test a single point here.
        if (p == 0) {
            if (q < 0) return std::nullopt;
            continue;
        }
        // A negative p means the segment enters across this side, a positive one that it leaves.
        // In a frame from 0 to 100, a segment from x = -50 to 150 enters at -50 / -200 = 0.25 and
        // leaves at 150 / 200 = 0.75, which gives x = 0 and x = 100.
        const double r = q / p;
        if (p < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return std::nullopt;
    }
    return std::pair{Point{a.x + t0 * dx, a.y + t0 * dy}, Point{a.x + t1 * dx, a.y + t1 * dy}};
}

/// A run of screen points as strokes inside the frame. Points that fall on the same pixel column
/// are reduced to the first, least, greatest and last of them, which draws the same.
void addClippedRun(const std::vector<Point>& screen, const Frame& frame, const Series& s, std::vector<Item>& items) {
    std::vector<Point> points;
    // Only neighbours in the run are grouped; a curve that returns to a column later starts a new
    // group, so the path keeps its order.
    for (std::size_t i = 0; i < screen.size();) {
        std::size_t j = i;
        const double column = std::floor(screen[i].x);
        std::size_t lowest = i, highest = i;
        while (j + 1 < screen.size() && std::floor(screen[j + 1].x) == column) {
            ++j;
            if (screen[j].y < screen[lowest].y) lowest = j;
            if (screen[j].y > screen[highest].y) highest = j;
        }
        points.push_back(screen[i]);
        if (j > i) {
            // Sorts the two extremes by index, so they are added in the order the curve visits
            // them. For y values 5, 9, 6, 2, 7 in one column, 5, 9, 2, 7 remain. The pair holds
            // references, which is sound because both indices are named variables that outlive it.
            const auto [first, second] = std::minmax(lowest, highest);
            // An extreme that is also the first or last point is already added there and must not
            // appear twice.
            if (first != i && first != j) points.push_back(screen[first]);
            if (second != i && second != j && second != first) points.push_back(screen[second]);
            points.push_back(screen[j]);
        }
        i = j + 1;
    }
    Stroke current{{}, s.colour, s.width, s.style == Series::Style::dashed};
    // Ends the stroke being built. Only its points are cleared, so colour, width and dashing carry
    // over to the next one.
    const auto flush = [&] {
        if (current.points.size() >= 2) items.push_back(current);
        current.points.clear();
    };
    // The loop over segments below would find none in a single point, so it is passed on as a
    // stroke of two equal points.
    if (points.size() == 1) {
        if (auto inside = clipped(points[0], points[0], frame)) current.points = {inside->first, inside->second};
        flush();
        return;
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto segment = clipped(points[i], points[i + 1], frame);
        // This segment lies wholly outside, so the stroke ends here and a later segment that comes
        // back in starts afresh.
        if (!segment) {
            flush();
            continue;
        }
        // The conditional yields a copy, so this does not refer into the vector that flush()
        // clears.
        const Point& last = current.points.empty() ? Point{NAN, NAN} : current.points.back();
        // The cut segment starts elsewhere than the previous one ended, as after the curve left
        // the frame; joining them would draw a line that is not in the data.
        if (current.points.empty() || last.x != segment->first.x || last.y != segment->first.y) {
            flush();
            current.points.push_back(segment->first);
        }
        current.points.push_back(segment->second);
    }
    flush();
}

/// A label of at most `width` pixels: cut with ".." at its end when longer.
std::string fitted(const std::string& text, double width) {
    const std::string clean = cleanText(text);
    if (textWidth(clean, textScale) <= width) return clean;
    const std::string drawn = fontText(clean);
    // Two characters of the room go to the dots: room for 10 characters keeps 8 of the text. With
    // room for 3 or fewer, only the dots remain.
    const std::size_t keep = width > 3 * advance ? static_cast<std::size_t>(width / advance) - 2 : 0;
    return drawn.substr(0, keep) + "..";
}

// The checks the rest of layout() depends on, made before any arithmetic on the plot.
void validate(const Plot& plot) {
    if (plot.width < smallestSide || plot.width > largestSide || plot.height < smallestSide ||
        plot.height > largestSide)
        throw AnalysisError("A plot of " + std::to_string(plot.width) + " x " + std::to_string(plot.height) +
                            " cannot be drawn (" + std::to_string(smallestSide) + " to " +
                            std::to_string(largestSide) + " a side)");
    // The gaps between panels are counted as the number of panels less one, which would wrap
    // around for none.
    if (plot.panels.empty()) throw AnalysisError("A plot without a panel cannot be drawn");
    if (plot.panels.size() > 16) throw AnalysisError("A plot of more than 16 panels cannot be drawn");
    for (const Panel& panel : plot.panels) {
        // The first test also refuses NaN. Shares are only weights, so they need not add up to 1.
        if (!(panel.share > 0) || !std::isfinite(panel.share) || panel.share > 100)
            throw AnalysisError("A plot panel's share of the height must be above 0 and at most 100");
        for (const Series& s : panel.series)
            if (s.x.size() != s.y.size())
                throw AnalysisError("The plot series \"" + cleanText(s.label) + "\" has " + std::to_string(s.x.size()) +
                                    " x and " + std::to_string(s.y.size()) + " y values");
    }
}

// The steps depend on each other: the legend's rows fix where the panels start, the shares fix
// their heights, and each panel's marker labels must be placed before its y range is known. Series
// and markers are held by pointer into the plot, only within this call.
Scene layout(const Plot& plot) {
    validate(plot);
    Scene scene{plot.width, plot.height, {}};
    std::vector<Item>& items = scene.items;
    const double width = plot.width, height = plot.height;
    items.push_back(Box{0, 0, width, height, white});

    // The title and, right-aligned beside it and on rows below where needed, the legend: a sample
    // of each labelled curve and its label.
    const double left = 12 + lineHeight + 7 * advance + 10;  // the y label and tick labels of 7 characters
    // The x numbers are centred on their ticks, so one at the right end reaches half its length
    // past the frame.
    const double right = 3 * advance;
    const double plotWidth = width - left - right;
    if (plotWidth < 12 * advance) throw AnalysisError("The plot is too small for its panels and labels");
    struct Entry {
        const Series* series;
        std::string label;
        double width;
    };
    std::vector<std::vector<Entry>> legendRows(1);
    const std::string title = plot.title.empty() ? "" : fitted(plot.title, plotWidth);
    // The first legend row has only what the title leaves of the line, less a space of 3
    // characters.
    double rowRoom = plotWidth - (title.empty() ? 0 : textWidth(title, textScale) + 3 * advance);
    double rowUsed = 0;
    for (const Panel& panel : plot.panels)
        for (const Series& s : panel.series) {
            const std::string label = fitted(s.label, plotWidth - 3 * advance);
            if (label.empty()) continue;
            const double w = 2.5 * advance + textWidth(label, textScale) + (rowUsed > 0 ? 2 * advance : 0);
            if (rowUsed + w > rowRoom && rowUsed > 0) {
                legendRows.emplace_back();
                rowRoom = plotWidth;
                rowUsed = 0;
            }
            legendRows.back().push_back({&s, label, w});
            rowUsed += w;
        }
    // Without a labelled series the one row made at the start is still empty; it must go, or it
    // would take up a line.
    if (legendRows.back().empty()) legendRows.pop_back();
    // The title shares the first legend row, so the larger count is taken and not the sum: a title
    // and two legend rows need two lines.
    const double headRows = std::max<double>(title.empty() ? 0 : 1, double(legendRows.size()));
    const double top = 12 + headRows * lineHeight + (headRows > 0 ? 6 : 0);
    if (!title.empty()) items.push_back(Label{left, 10 + capHeight, title, black, Anchor::start, false});
    for (std::size_t r = 0; r < legendRows.size(); ++r) {
        double rowWidth = 0;
        for (const Entry& e : legendRows[r]) rowWidth += e.width;
        double x = left + plotWidth - rowWidth;
        const double baseline = 10 + capHeight + double(r) * lineHeight;
        for (std::size_t i = 0; i < legendRows[r].size(); ++i) {
            const Entry& e = legendRows[r][i];
            if (i > 0) x += 2 * advance;
            const Series& s = *e.series;
            // The sample sits at half the height of the capitals and is drawn at least 2 pixels
            // wide, even for a thinner curve. Its length of 2 characters and the half character
            // after it are the 2.5 counted in the entry's width.
            items.push_back(Stroke{{{x, baseline - capHeight / 2}, {x + 2 * advance, baseline - capHeight / 2}},
                                   s.colour, std::max(2.0, s.width), s.style == Series::Style::dashed});
            items.push_back(Label{x + 2.5 * advance, baseline, e.label, s.colour, Anchor::start, false});
            x += 2.5 * advance + textWidth(e.label, textScale);
        }
    }

    // Two lines of text for the numbers and the x label, with 8 pixels above the numbers, 6
    // between the lines and 6 below; the label positions at the end of the panel loop use the same
    // distances.
    const double bottom = 2 * lineHeight + 20;
    const double gap = lineHeight;
    double shares = 0;
    for (const Panel& panel : plot.panels) shares += panel.share;
    const double panelsHeight = height - top - bottom - gap * double(plot.panels.size() - 1);
    // Asks for one text line per panel on average, and also catches a height that the margins have
    // made negative.
    if (panelsHeight < lineHeight * double(plot.panels.size()))
        throw AnalysisError("The plot is too small for its panels and labels");

    // All panels share one x axis, so its range comes from the series of every panel. Markers do
    // not widen it.
    Extent xData;
    for (const Panel& panel : plot.panels)
        for (const Series& s : panel.series)
            for (const double x : s.x) xData.add(x, plot.x.logarithmic);
    const Scale xs = scaleOf(plot.x, xData, "x", 0);
    const auto screenX = [&](double x) { return left + plotWidth * xs.fraction(x); };
    // About one number for every 8 characters of width, so that neighbours have room, and at least
    // 2.
    const std::vector<Tick> xTicks = ticksOf(xs, std::max(2, static_cast<int>(plotWidth / (8 * advance))));

    double panelTop = top;
    for (std::size_t p = 0; p < plot.panels.size(); ++p) {
        const Panel& panel = plot.panels[p];
        // With shares of 3 and 1, the panels get three quarters and one quarter of the height.
        const double panelHeight = panelsHeight * panel.share / shares;
        const Frame frame{left, panelTop, plotWidth, panelHeight};

        // Marker labels: by position, each on the first row whose last label ends before it starts.
        struct Placed {
            const Marker* marker;
            double x;
            int row;
            std::string text;
            Anchor anchor;
        };
        std::vector<const Marker*> markers;
        for (const Marker& m : panel.markers)
            if (std::isfinite(m.x) && (!xs.logarithmic || m.x > 0) && xs.fraction(m.x) >= 0 && xs.fraction(m.x) <= 1)
                markers.push_back(&m);
        // Labels are placed from left to right, and a row remembers only where its last label
        // ended, so the order is needed. The stable sort keeps markers at the same position in the
        // order given.
        std::stable_sort(markers.begin(), markers.end(), [](const Marker* a, const Marker* b) { return a->x < b->x; });
        // Labels may take at most the top third of the panel; a low panel may have no row at all.
        const int maxRows = std::max(0, static_cast<int>(panelHeight / 3 / lineHeight));
        // Starting at minus infinity leaves every row free for its first label.
        std::vector<double> rowEnds(static_cast<std::size_t>(maxRows), -std::numeric_limits<double>::infinity());
        std::vector<Placed> placed;
        int rowsUsed = 0;
        for (const Marker* m : markers) {
            const double x = screenX(m->x);
            const std::string text = fitted(m->label, plotWidth / 3);
            // A marker without text keeps its line; row -1 stands for no label drawn.
            if (text.empty()) {
                placed.push_back({m, x, -1, text, Anchor::start});
                continue;
            }
            const double w = textWidth(text, textScale);
            // Right of the line, or left of it where the frame ends first.
            const bool leftward = x + 4 + w > left + plotWidth;
            // The stretch the label covers, 4 pixels away from its line; the label items below use
            // the same 4 pixels.
            const double from = leftward ? x - 4 - w : x + 4, to = leftward ? x - 4 : x + 4 + w;
            // Stays -1 when every row is taken: the label is then left out and the line is still
            // drawn.
            int row = -1;
            for (int r = 0; r < maxRows; ++r)
                if (rowEnds[r] + 1.5 * advance <= from) {
                    row = r;
                    break;
                }
            if (row >= 0) {
                rowEnds[row] = to;
                rowsUsed = std::max(rowsUsed, row + 1);
            }
            placed.push_back({m, x, row, text, leftward ? Anchor::end : Anchor::start});
        }
        // The height the labels occupy, passed to scaleOf() as headroom: a band of 60 pixels in a
        // panel of 300 asks for 0.2, so the data end below the labels. This is why the markers are
        // placed before the y range is computed.
        const double band = rowsUsed * lineHeight + (rowsUsed > 0 ? 6 : 0);

        Extent yData;
        for (const Series& s : panel.series)
            for (const double y : s.y) yData.add(y, panel.y.logarithmic);
        // Reference levels count as data, so an axis without given ends widens to show them.
        for (const double level : panel.levels) yData.add(level, panel.y.logarithmic);
        const Scale ys = scaleOf(panel.y, yData, "y", std::min(0.5, band / panelHeight));
        // Turned over, since pixels count downwards: the low end of the axis is the bottom of the
        // frame.
        const auto screenY = [&](double y) { return frame.top + frame.height * (1 - ys.fraction(y)); };

        // Reference levels, then markers, then the curves over them.
        for (const double level : panel.levels) {
            if (!std::isfinite(level) || (ys.logarithmic && !(level > 0))) continue;
            const double y = screenY(level);
            if (y < frame.top || y > frame.top + frame.height) continue;
            // The zero line is solid, the other levels are dashed.
            items.push_back(Stroke{{{left, y}, {left + plotWidth, y}}, levelGrey, 1, level != 0});
        }
        for (const Placed& m : placed) {
            // The line starts below its own label's row, or at the top of the frame when it has no
            // label.
            const double lineTop = frame.top + (m.row >= 0 ? (m.row + 1) * lineHeight + 2 : 0);
            items.push_back(Stroke{{{m.x, lineTop}, {m.x, frame.top + frame.height}}, m.marker->colour, 1, true});
            if (m.row >= 0)
                items.push_back(Label{m.anchor == Anchor::start ? m.x + 4 : m.x - 4,
                                      frame.top + m.row * lineHeight + 4 + capHeight, m.text, m.marker->colour,
                                      m.anchor, false});
        }
        for (const Series& s : panel.series)
            for (const std::vector<Point>& run : runsOf(s)) {
                std::vector<Point> screen;
                screen.reserve(run.size());
                for (const Point& point : run) {
                    double y = point.y;
                    if (ys.logarithmic && !(y > 0)) y = ys.low;  // zero counts lie on the axis
                    // A point without a place on a logarithmic x axis is dropped but does not
                    // break the run; its neighbours are joined.
                    if (xs.logarithmic && !(point.x > 0)) continue;
                    screen.push_back({screenX(point.x), screenY(y)});
                }
                addClippedRun(screen, frame, s, items);
            }
        // Added after the curves, so the border is painted over their cut ends.
        items.push_back(frame);

        // Y ticks and label.
        for (const Tick& t : ticksOf(ys, std::max(2, static_cast<int>(panelHeight / (2.5 * lineHeight))))) {
            const double y = screenY(t.value);
            // The half pixel lets through ticks that the tolerance in the tick functions put a
            // hair beyond an end.
            if (y < frame.top - 0.5 || y > frame.top + frame.height + 0.5) continue;
            items.push_back(Stroke{{{left - 5, y}, {left, y}}, frameGrey, 1, false});
            // Cut to the 7 characters that the left margin reserves.
            items.push_back(Label{left - 8, y + capHeight / 2, fitted(t.text, 7 * advance), black, Anchor::end, false});
        }
        if (!panel.y.label.empty())
            items.push_back(Label{12 + capHeight, frame.top + frame.height / 2, fitted(panel.y.label, panelHeight),
                                  black, Anchor::middle, true});
        // X ticks on every panel, their numbers under the last.
        const bool last = p + 1 == plot.panels.size();
        for (const Tick& t : xTicks) {
            const double x = screenX(t.value);
            if (x < left - 0.5 || x > left + plotWidth + 0.5) continue;
            const double base = frame.top + frame.height;
            items.push_back(Stroke{{{x, base}, {x, base + 5}}, frameGrey, 1, false});
            if (last) items.push_back(Label{x, base + 8 + capHeight, t.text, black, Anchor::middle, false});
        }
        if (last && !plot.x.label.empty())
            items.push_back(Label{left + plotWidth / 2, frame.top + frame.height + 8 + lineHeight + 6 + capHeight,
                                  fitted(plot.x.label, plotWidth), black, Anchor::middle, false});

        panelTop += panelHeight + gap;
    }
    return scene;
}

std::string coordinate(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string colourText(const Colour& c) {
    // Exactly room for "#", six digits and the closing null, which holds as long as each component
    // is at most 255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

/// Clean text as XML character data.
std::string xmlText(const std::string& clean) {
    // Works character by character, so the "&" of an entity just written is not escaped again.
    std::string out;
    for (const char c : clean) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&apos;";
        else out += c;
    }
    return out;
}

// A visitor with one overload per kind of item; it appends to a string owned by the caller, which
// must outlive it.
struct SvgWriter {
    std::string& out;
    void operator()(const Box& b) const {
        out += "<rect x=\"" + coordinate(b.left) + "\" y=\"" + coordinate(b.top) + "\" width=\"" + coordinate(b.width) +
               "\" height=\"" + coordinate(b.height) + "\" fill=\"" + colourText(b.fill) + "\"/>\n";
    }
    void operator()(const Frame& f) const {
        // Has no fill, as it comes after the curves and would otherwise hide them.
        out += "<rect x=\"" + coordinate(f.left) + "\" y=\"" + coordinate(f.top) + "\" width=\"" + coordinate(f.width) +
               "\" height=\"" + coordinate(f.height) + "\" fill=\"none\" stroke=\"" + colourText(frameGrey) + "\"/>\n";
    }
    void operator()(const Stroke& s) const {
        out += "<polyline fill=\"none\" stroke=\"" + colourText(s.colour) + "\" stroke-width=\"" + coordinate(s.width) +
               "\"" + (s.dashed ? " stroke-dasharray=\"6,4\"" : "") + " points=\"";
        for (std::size_t i = 0; i < s.points.size(); ++i)
            out += (i ? " " : "") + coordinate(s.points[i].x) + "," + coordinate(s.points[i].y);
        out += "\"/>\n";
    }
    void operator()(const Label& l) const {
        const char* anchor = l.anchor == Anchor::start ? "start" : l.anchor == Anchor::middle ? "middle" : "end";
        out += "<text x=\"" + coordinate(l.x) + "\" y=\"" + coordinate(l.y) + "\" fill=\"" + colourText(l.colour) +
               "\" text-anchor=\"" + anchor + "\"";
        // A quarter turn anticlockwise about the anchor, so the text reads upwards and stays
        // centred where the layout put it.
        if (l.vertical) out += " transform=\"rotate(-90 " + coordinate(l.x) + " " + coordinate(l.y) + ")\"";
        out += ">" + xmlText(l.text) + "</text>\n";
    }
};

// The raster counterpart, drawing the same items into an image owned by the caller.
struct RasterWriter {
    Image& image;
    void operator()(const Box& b) const { image.fill(b.left, b.top, b.width, b.height, b.fill); }
    void operator()(const Frame& f) const {
        const double r = f.left + f.width, b = f.top + f.height;
        image.line(f.left, f.top, r, f.top, frameGrey);
        image.line(r, f.top, r, b, frameGrey);
        image.line(r, b, f.left, b, frameGrey);
        image.line(f.left, b, f.left, f.top, frameGrey);
    }
    void operator()(const Stroke& s) const {
        // The length drawn so far is handed to each segment, so that dashes run on through a curve
        // of many short pieces instead of starting anew at each point: pieces of 3 pixels get 0,
        // 3, 6 and so on.
        double along = 0;
        for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
            const Point &a = s.points[i], &b = s.points[i + 1];
            image.line(a.x, a.y, b.x, b.y, s.colour, s.width, s.dashed, along);
            along += std::hypot(b.x - a.x, b.y - a.y);
        }
    }
    void operator()(const Label& l) const {
        image.text(l.x, l.y, l.text, l.colour, textScale, l.anchor, l.vertical);
    }
};

}  // namespace

std::string svgOf(const Plot& plot) {
    const Scene scene = layout(plot);
    // The view box equals the size, so the layout's pixels serve as SVG units unchanged. The font
    // size follows from the usual advance of monospaced fonts, 0.6 of their size: an advance of 12
    // pixels gives 20.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(scene.width) + "\" height=\"" + std::to_string(scene.height) +
                      "\" viewBox=\"0 0 " + std::to_string(scene.width) + " " + std::to_string(scene.height) +
                      "\" font-family=\"monospace\" font-size=\"" + std::to_string(int(advance / 0.6)) + "\">\n";
    const SvgWriter writer{out};
    for (const Item& item : scene.items) std::visit(writer, item);
    out += "</svg>\n";
    return out;
}

Image imageOf(const Plot& plot) {
    const Scene scene = layout(plot);
    Image image(scene.width, scene.height, white);
    const RasterWriter writer{image};
    for (const Item& item : scene.items) std::visit(writer, item);
    return image;
}

PlotFormat plotFormatOf(const fs::path& file) {
    const std::string extension = lowerCased(file.extension().string());
    if (extension == ".svg") return PlotFormat::svg;
    if (extension == ".png") return PlotFormat::png;
    throw AnalysisError("Cannot write " + file.string() + ": a plot is a .svg or a .png file");
}

std::string plotBytes(const Plot& plot, PlotFormat format) {
    return format == PlotFormat::svg ? svgOf(plot) : pngOf(imageOf(plot));
}

void writePlot(const fs::path& file, const Plot& plot, const std::vector<fs::path>& inputs) {
    // Settled before the output is opened, so a name with another ending is refused first.
    const PlotFormat format = plotFormatOf(file);
    OutputFile output(file, inputs);
    // The whole plot is built in memory before it is appended, and commit() comes last: a plot
    // that cannot be drawn throws before either call is reached.
    output.append(plotBytes(plot, format));
    output.commit();
}

Colour paletteColour(std::size_t n) {
    static constexpr Colour cycle[] = {{31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {148, 103, 189},
                                       {140, 86, 75},  {227, 119, 194}, {188, 189, 34}, {23, 190, 207},
                                       {214, 39, 40},  {127, 127, 127}};
    // Any n is accepted, as the index wraps around: 12 gives the colour at index 2.
    return cycle[n % std::size(cycle)];
}

}  // namespace xq::plot
