// Plots drawn from the plain record: SVG that is well-formed whatever the labels hold, marker labels
// that never overlap, curves broken where values are missing and kept inside their panel, PNG
// files that decode to the image drawn, and plots that cannot be drawn refused with a reason.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <limits>
#include <regex>

#include "core/checked_math.h"
#include "plot/bitmap_font.h"
#include "plot/render.h"
#include "support/temp_dir.h"

namespace xq::plot {
namespace {

namespace fs = std::filesystem;

// Written in hexadecimal this is #2ca02c, the fill by which the marker labels are found in the SVG
// again.
const Colour markerGreen{44, 160, 44};

/// A spectrum-like plot: counts over 0 to 10 keV, a residual panel below.
Plot examplePlot() {
    Plot plot;
    plot.title = "steel.msa";
    plot.x = {"energy (keV)", 0.0, 10.0, false};
    Panel counts;
    counts.y.label = "counts";
    // The logarithmic axis suits counts that never fall below 100; the refusal cases below rely on
    // it too.
    counts.y.logarithmic = true;
    Series data{"spectrum", {80, 80, 80}, Series::Style::steps, 1, {}, {}};
    Series fit{"fit", {214, 39, 40}, Series::Style::line, 1.5, {}, {}};
    for (int i = 0; i < 1000; ++i) {
        const double e = 0.01 * i;
        data.x.push_back(e);
        // A Gaussian peak at 6.4 keV on a background of 100. The i % 7 term adds a ripple of 0 to
        // 6 counts, repeatable from run to run, that sets the data apart from the fit.
        data.y.push_back(100 + 5000 * std::exp(-std::pow((e - 6.4) / 0.06, 2)) + (i % 7));
        fit.x.push_back(e);
        fit.y.push_back(100 + 5000 * std::exp(-std::pow((e - 6.4) / 0.06, 2)));
    }
    counts.series = {data, fit};
    Panel residual;
    residual.y = {"sigma", -5.0, 5.0, false};
    residual.share = 0.35;
    residual.levels = {0, -3, 3};
    Series r{"", {31, 119, 180}, Series::Style::line, 1, {}, {}};
    for (int i = 0; i < 1000; ++i) {
        r.x.push_back(0.01 * i);
        // The first 100 values are missing, so this curve starts only at x = 1.0.
        r.y.push_back(i < 100 ? NAN : std::sin(i * 0.1) * 2);
    }
    residual.series = {r};
    plot.panels = {counts, residual};
    return plot;
}

bool validUtf8WithoutControls(const std::string& text) {
    // Text passes if cleanText has nothing to change in it. Newlines are among the characters
    // cleanText drops, so if the whole text fails it is tried once more without them.
    return cleanText(text) == text || [&] {
        // newlines between elements are the only control characters an SVG of ours holds
        std::string without;
        for (const char c : text) if (c != '\n') without += c;
        return cleanText(without) == without;
    }();
}

TEST(PlotRender, LabelsOfAnyBytesGiveWellFormedSvgText) {
    Plot plot = examplePlot();
    // Holds the five characters XML reserves, two control characters, one byte that is not UTF-8
    // and a valid two-byte letter. In the title drawn, the newline and \x01 are gone, \xff has
    // become a question mark and the letter is kept.
    plot.title = "a`touch PWNED2`\n!touch PWNED\"<b>&'\x01\xff\xc3\xa9.msa";
    plot.panels[0].markers = {{6.4, "</text><script>", markerGreen}};
    const std::string svg = svgOf(plot);
    EXPECT_TRUE(validUtf8WithoutControls(svg));
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_NE(svg.find("a`touch PWNED2`!touch PWNED&quot;&lt;b&gt;&amp;&apos;?\xc3\xa9.msa"), std::string::npos) << svg.substr(0, 800);
    EXPECT_NE(svg.find("&lt;/text&gt;&lt;script&gt;"), std::string::npos);
}

TEST(PlotRender, CleanTextKeepsUtf8AndReplacesWhatIsNot) {
    // Each row gives the input, its cleaned form and what the bitmap font can show of that.
    // Control characters vanish, while a malformed sequence gives one question mark per byte: the
    // three bytes of a surrogate become three. A valid letter outside the font gives a single one,
    // however many bytes it has.
    const struct {
        std::string in, clean, font;
    } cases[] = {
        {"Fe Ka", "Fe Ka", "Fe Ka"},
        {"tab\there\r\n", "tabhere", "tabhere"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "?t?"},
        {"\xe2\x82\xac", "\xe2\x82\xac", "?"},
        {"\xff\xfe", "??", "??"},
        {"\xc0\xaf", "??", "??"},          // an overlong '/'
        {"\xed\xa0\x80", "???", "???"},    // a surrogate
        {"\xe2\x82", "??", "??"},          // cut short
        {"\xc2\x85x", "x", "x"},           // a C1 control character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanText(c.in), c.clean) << c.in;
        EXPECT_EQ(fontText(cleanText(c.in)), c.font) << c.in;
    }
}

/// The boxes of the texts drawn in one colour, from the SVG: x, baseline y and width.
struct TextBox {
    // Both edges are stored rather than a position and a width, so that boxes of different anchors
    // can be compared directly.
    double left, right, baseline;
};
std::vector<TextBox> textBoxes(const std::string& svg, const std::string& fill) {
    std::vector<TextBox> boxes;
    // The pattern depends on the exact order of the attributes the SVG writer uses. If that order
    // changes nothing matches, and the caller's check of the number of boxes fails.
    const std::regex text("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" fill=\"" + fill +
                          "\" text-anchor=\"(start|middle|end)\">([^<]*)</text>");
    for (std::sregex_iterator m(svg.begin(), svg.end(), text), end; m != end; ++m) {
        // The length counts bytes of the escaped text, which equals the characters drawn only for
        // plain ASCII labels like those used here.
        const double x = std::stod((*m)[1]), width = double((*m)[4].length()) * cellWidth * 2;
        // With x = 100 and a width of 60, the left edge is 100 for start, 40 for end and 70 for
        // middle.
        const double left = (*m)[3] == "start" ? x : (*m)[3] == "end" ? x - width : x - width / 2;
        boxes.push_back({left, left + width, std::stod((*m)[2])});
    }
    return boxes;
}

TEST(PlotRender, MarkerLabelsCloseTogetherAreSetOnRowsThatDoNotOverlap) {
    Plot plot = examplePlot();
    const char* names[] = {"C Ka", "N Ka", "O Ka", "Fe La", "Na Ka", "Mg Ka", "Al Ka", "Si Ka", "P Ka", "S Ka",
                           "Cr Ka", "Mn Ka", "Fe Ka", "Fe Kb", "Ni Ka", "Cu Ka", "W Ma", "Mo La", "Zn La", "Ti Ka"};
    const double energies[] = {0.277, 0.392, 0.525, 0.705, 1.041, 1.254, 1.487, 1.740, 2.013, 2.307,
                               5.415, 5.899, 6.404, 7.058, 7.478, 8.048, 1.775, 2.293, 1.012, 4.511};
    for (int i = 0; i < 20; ++i) plot.panels[0].markers.push_back({energies[i], names[i], markerGreen});
    // The axis ends at 10 keV, so this label must be left out: 21 markers are set and 20 boxes
    // expected.
    plot.panels[0].markers.push_back({12.0, "beyond the axis", markerGreen});
    const std::string svg = svgOf(plot);
    const std::vector<TextBox> boxes = textBoxes(svg, "#2ca02c");
    EXPECT_EQ(boxes.size(), 20u);
    for (std::size_t a = 0; a < boxes.size(); ++a)
        for (std::size_t b = a + 1; b < boxes.size(); ++b)
            if (boxes[a].baseline == boxes[b].baseline) {
                // Boxes may touch, but not overlap. Only labels on the same baseline are compared.
                EXPECT_TRUE(boxes[a].right <= boxes[b].left || boxes[b].right <= boxes[a].left)
                    << a << " and " << b << " overlap";
            }
    // The labels stay inside the plot's width.
    for (const TextBox& box : boxes) EXPECT_TRUE(box.left >= 0 && box.right <= plot.width);
}

TEST(PlotRender, ACurveBreaksWhereValuesAreMissingAndStaysInsideItsPanel) {
    Plot plot = examplePlot();
    plot.panels.resize(1);
    plot.panels[0].y = {"counts", 0.0, 100.0, false};
    // The y range ends at 100, so three pieces are expected: 10 to 20 before the gap, 40 up to the
    // top edge on the way to 1e9, and from the top edge back down to 60. The colour 1, 2, 3
    // appears as #010203 in the pattern below and tells this curve from other lines.
    plot.panels[0].series = {{"", {1, 2, 3}, Series::Style::line, 1, {1, 2, 3, 4, 5, 6}, {10, 20, NAN, 40, 1e9, 60}}};
    const std::string svg = svgOf(plot);
    const std::regex polyline("<polyline fill=\"none\" stroke=\"#010203\"[^>]*points=\"([^\"]*)\"");
    std::vector<std::string> curves;
    for (std::sregex_iterator m(svg.begin(), svg.end(), polyline), end; m != end; ++m) curves.push_back((*m)[1]);
    // 1-2, then 4 up to the frame's top and back down to 6: two pieces cut at the top edge.
    ASSERT_EQ(curves.size(), 3u) << svg;
    const std::regex point("([-0-9.]+),([-0-9.]+)");
    for (const std::string& curve : curves)
        for (std::sregex_iterator m(curve.begin(), curve.end(), point), end; m != end; ++m) {
            // The bounds checked are those of the whole picture; 1e9 drawn to scale would lie far
            // beyond them.
            const double y = std::stod((*m)[2]);
            EXPECT_GE(y, 0);
            EXPECT_LE(y, plot.height);
        }
}

TEST(PlotRender, PlotsThatCannotBeDrawnAreRefusedWithTheirReason) {
    // Gives the message of the first renderer that refuses, so imageOf is reached only if svgOf
    // has drawn the plot. An empty string means that both drew it.
    const auto refusal = [](const Plot& plot) -> std::string {
        try {
            (void)svgOf(plot);
            (void)imageOf(plot);
        } catch (const AnalysisError& error) {
            return error.what();
        }
        return "";
    };
    const struct {
        const char* label;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // spoils a single property of a fresh example plot, so the reason found belongs to that
        // change.
        void (*change)(Plot&);
        // Only a part of the message is compared. Removing one y, for instance, leaves 1000 x and
        // 999 y values, and an x range that is reversed is reported as empty just like one of no
        // width.
        const char* reason;
    } cases[] = {
        {"no panel", [](Plot& p) { p.panels.clear(); }, "without a panel"},
        {"tiny", [](Plot& p) { p.width = 10; }, "cannot be drawn (240 to 8000 a side)"},
        {"huge", [](Plot& p) { p.height = 100000; }, "cannot be drawn"},
        {"lengths", [](Plot& p) { p.panels[0].series[0].y.pop_back(); }, "has 1000 x and 999 y values"},
        {"empty x", [](Plot& p) { p.x.low = p.x.high = 3.0; }, "x range is empty"},
        {"reversed", [](Plot& p) { p.x.low = 5.0, p.x.high = 1.0; }, "x range is empty"},
        {"infinite", [](Plot& p) { p.x.high = INFINITY; }, "not finite"},
        {"log at 0", [](Plot& p) { p.panels[0].y.low = 0.0; }, "must lie above 0"},
        {"share", [](Plot& p) { p.panels[1].share = NAN; }, "share of the height"},
    };
    for (const auto& c : cases) {
        Plot plot = examplePlot();
        c.change(plot);
        EXPECT_NE(refusal(plot).find(c.reason), std::string::npos) << c.label << ": " << refusal(plot);
    }
    // Data that are all missing, or all one value, still draw.
    Plot flat = examplePlot();
    // This panel is logarithmic, so the zeros given to the other series have no place on it
    // either, and no value is left from which a range could be taken.
    for (double& y : flat.panels[0].series[0].y) y = NAN;
    for (double& y : flat.panels[0].series[1].y) y = 0;
    // Takes away the fixed range of 0 to 10 along with the label.
    flat.x = {};
    EXPECT_EQ(refusal(flat), "");
    // Spans so narrow that a tick step rounds to 0 draw with their two ends as ticks (the step's
    // digits were taken from a log of 0).
    for (const auto& [low, high] : {std::pair{1.0, std::nextafter(1.0, 2.0)}, std::pair{0.0, 1e-320},
                                    std::pair{0.0, std::numeric_limits<double>::denorm_min()}}) {
        // In the first pair no double lies between the two ends. In the last the upper end is the
        // smallest positive double, and a fifth of it, say, rounds to 0.
        Plot span = examplePlot();
        span.x = {"energy (keV)", low, high, false};
        EXPECT_EQ(refusal(span), "") << low << " to " << high;
    }
}

/// The PNG decoded as 8-bit RGB.
std::vector<std::uint8_t> decoded(const std::string& bytes, int& width, int& height) {
    // libpng's simplified interface needs the structure zeroed and its version set before reading
    // begins.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // On failure width and height keep the caller's zeros, so the size checks there fail as well.
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return {};
    // Has to be set between the two reading steps: it chooses the layout libpng converts to, and
    // PNG_IMAGE_SIZE computes the buffer size from it.
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return {};
    width = int(png.width);
    height = int(png.height);
    return pixels;
}

TEST(PlotRender, APngFileHoldsTheImageDrawnAndOtherEndingsAreRefused) {
    const testing::TempDir dir;
    Plot plot = examplePlot();
    plot.panels[0].markers = {{6.4, "Fe Ka", markerGreen}};
    writePlot(dir.path() / "fit.png", plot, {dir.path() / "steel.msa"});
    // The ending is recognised in capitals too.
    writePlot(dir.path() / "fit.SVG", plot);
    const Image image = imageOf(plot);
    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = decoded(dir.read("fit.png"), width, height);
    EXPECT_EQ(width, plot.width);
    EXPECT_EQ(height, plot.height);
    // PNG is lossless, so the bytes must agree exactly with the image drawn in memory.
    EXPECT_TRUE(pixels == image.rgb());
    EXPECT_EQ(dir.read("fit.SVG"), svgOf(plot));
    // The marker's colour is drawn, and so is its label's text in the bitmap font.
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) green += image.pixel(x, y) == markerGreen;
    EXPECT_GT(green, 200);

    for (const char* name : {"fit.pdf", "steel.msa", "Cond.dat", "fit"}) {
        try {
            writePlot(dir.path() / name, plot);
            ADD_FAILURE() << name << " written";
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find("a plot is a .svg or a .png file"), std::string::npos) << name;
        }
        // The refusal must come before the file is created. No file steel.msa was ever written
        // here, although its path was passed above.
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    }
}

TEST(BitmapFont, EveryPrintableCharacterHasAGlyphAndOthersAreAQuestionMark) {
    int blank = 0;
    // The loop covers the 95 characters from 32 to 126 and stops at 127, which still fits a signed
    // char.
    for (char c = ' '; c <= '~'; ++c) {
        const auto rows = glyphOf(c);
        bool lit = false;
        for (const std::uint8_t row : rows) lit = lit || row != 0;
        blank += !lit;
    }
    EXPECT_EQ(blank, 1);  // the space alone
    // Codes on either side of the printable range fall back to the question mark.
    EXPECT_EQ(glyphOf('\x01'), glyphOf('?'));
    EXPECT_EQ(glyphOf('\x7f'), glyphOf('?'));
}

}  // namespace
}  // namespace xq::plot
