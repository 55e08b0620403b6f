/*
 * Draws a fitted spectrum as a picture, either as SVG text built here or as a script piped to
 * gnuplot. writeFitPlot first turns the counts and the fit into one set of equally long curves.
 * Both drawing routes then read the same curves, marker families and title, so they differ in
 * layout but not in the numbers shown. The SVG page is laid out by the constants below, the PNG
 * page by commands in the script.
 */
#include "cli/spectrum_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/output_text.h"
#include "core/checked_math.h"

namespace xq {

namespace sp = spectrum;

namespace {

std::string oneDecimal(double value) { return fixed(value, 1); }

// SVG layout in user units, from the top down: 40 + 400 + 30 + 100 = 570, which leaves 30 of the
// 600 below the residual frame for the tick labels and the axis title.
constexpr double width = 960, height = 600;
constexpr double left = 70, right = 20, top = 40;
constexpr double mainHeight = 400, gap = 30, residualHeight = 100;

// Control characters below 32 are dropped because XML 1.0 forbids most of them even as entities.
// The cast to unsigned matters for UTF-8: where char is signed, its bytes above 127 are negative
// and would be dropped too.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (static_cast<unsigned char>(c) >= 32) out += c;
    }
    return out;
}

// One entry per channel in each column. The drawing code indexes all four with the same i, so they
// must stay equally long.
struct Curves {
    std::vector<double> energyKev, counts, fitted, residual;
};

Curves curvesOf(const std::vector<double>& counts, const sp::SpectrumFit& fit) {
    Curves c;
    // Twice the Mn Ka resolution, counted in channels and at least 2: 130 eV at 10 eV per channel
    // gives 26 channels.
    const std::size_t halfWindow = static_cast<std::size_t>(std::max(2.0, 2 * fit.calibration.fwhmMnKaEv / fit.calibration.gainEv));
    const std::vector<double> continuum = sp::continuumEstimate(counts, fit.model, halfWindow);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        c.energyKev.push_back(fit.calibration.channelEnergyEv(double(i)) / 1000);
        c.counts.push_back(counts[i]);
        // The model holds the lines alone, so the continuum is added to lay the curve over the
        // counts. The residual is taken from this sum, not from the model.
        c.fitted.push_back(continuum[i] + fit.model[i]);
        c.residual.push_back(counts[i] - c.fitted.back());
    }
    return c;
}

std::string svgOf(const std::string& title, const Curves& c, const std::vector<sp::FamilyLines>& families, bool logScale) {
    const double plotWidth = width - left - right;
    // Channels below zero energy, which a negative offset produces, lie outside the plot; polyline
    // skips them by the same xMin.
    const double xMin = std::max(0.0, c.energyKev.front()), xMax = c.energyKev.back();
    // The floor of 1 keeps the axis height above zero for a spectrum without counts, since y
    // divides by it.
    const double yMaxCounts = std::max(1.0, *std::max_element(c.counts.begin(), c.counts.end()));
    const auto x = [&](double e) { return left + plotWidth * (e - xMin) / (xMax - xMin); };
    // The logarithmic axis ends 0.2 decades above the highest count, so a maximum of 1000 gives
    // 3.2. The linear axis leaves 5% of headroom.
    const double yLow = logScale ? -0.3 : 0, yHigh = logScale ? std::log10(yMaxCounts) + 0.2 : 1.05 * yMaxCounts;
    const auto y = [&](double count) {
        // Zero and negative counts have no logarithm. They are drawn as 0.5, whose log10 of about
        // -0.3 is the bottom of the axis.
        const double v = logScale ? std::log10(std::max(count, 0.5)) : count;
        return top + mainHeight * (1 - (std::clamp(v, yLow, yHigh) - yLow) / (yHigh - yLow));
    };
    double residualRange = 1;
    for (const double r : c.residual) residualRange = std::max(residualRange, std::fabs(r));
    const double residualTop = top + mainHeight + gap;
    // Zero lies at mid-height, and the largest deviation of either sign reaches a frame edge: r =
    // residualRange gives residualTop itself.
    const auto yResidual = [&](double r) { return residualTop + residualHeight * (0.5 - 0.5 * r / residualRange); };
    const auto polyline = [&](const std::vector<double>& values, auto toY, const char* colour) {
        std::string points;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (c.energyKev[i] < xMin) continue;
            points += oneDecimal(x(c.energyKev[i])) + "," + oneDecimal(toY(values[i])) + " ";
        }
        return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1\" points=\"" + points + "\"/>\n";
    };
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << left << "\" y=\"24\" font-size=\"14\">" << escaped(title) << "</text>\n";
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotWidth << "\" height=\"" << mainHeight
        << "\" fill=\"none\" stroke=\"black\"/>\n";
    svg << "<rect x=\"" << left << "\" y=\"" << residualTop << "\" width=\"" << plotWidth << "\" height=\""
        << residualHeight << "\" fill=\"none\" stroke=\"black\"/>\n";
    // Energy ticks every keV (every 5 keV past 20 keV).
    const double tick = xMax - xMin > 20 ? 5 : 1;
    // Starts at the first multiple of the step inside the plot: xMin 0.3 with a step of 1 starts
    // at 1. Whole-number steps add up without rounding drift.
    for (double e = std::ceil(xMin / tick) * tick; e <= xMax; e += tick)
        svg << "<line x1=\"" << oneDecimal(x(e)) << "\" y1=\"" << residualTop + residualHeight << "\" x2=\"" << oneDecimal(x(e))
            << "\" y2=\"" << residualTop + residualHeight + 5 << "\" stroke=\"black\"/><text x=\"" << oneDecimal(x(e))
            << "\" y=\"" << residualTop + residualHeight + 18 << "\" text-anchor=\"middle\">" << e << "</text>\n";
    svg << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << height - 4 << "\" text-anchor=\"middle\">energy (keV)</text>\n";
    if (logScale) {
        // A maximum of 700 gives yHigh 3.05, so the labels run from 1e0 to 1e3 although no count
        // reaches the last one.
        for (int decade = 0; decade <= int(yHigh); ++decade)
            svg << "<text x=\"" << left - 6 << "\" y=\"" << oneDecimal(y(std::pow(10.0, decade)) + 4)
                << "\" text-anchor=\"end\">1e" << decade << "</text>\n";
    } else {
        for (int step = 0; step <= 4; ++step)
            svg << "<text x=\"" << left - 6 << "\" y=\"" << oneDecimal(y(yMaxCounts * step / 4) + 4) << "\" text-anchor=\"end\">"
                << oneDecimal(yMaxCounts * step / 4) << "</text>\n";
    }
    svg << "<text x=\"14\" y=\"" << top + mainHeight / 2 << "\" transform=\"rotate(-90 14 " << top + mainHeight / 2
        << ")\" text-anchor=\"middle\">counts</text>\n";
    svg << "<text x=\"" << left - 6 << "\" y=\"" << residualTop + residualHeight / 2 + 4
        << "\" text-anchor=\"end\">residual</text>\n";
    svg << polyline(c.counts, y, "#555555") << polyline(c.fitted, y, "#d62728");
    svg << "<line x1=\"" << left << "\" y1=\"" << yResidual(0) << "\" x2=\"" << left + plotWidth << "\" y2=\"" << yResidual(0)
        << "\" stroke=\"#aaaaaa\"/>\n" << polyline(c.residual, yResidual, "#1f77b4");
    // Markers sorted by energy, their labels stepped down so that neighbours do not overwrite each other.
    std::vector<const sp::FamilyLines*> markers;
    // Pointers are sorted instead of the families, which leaves the caller's order untouched and
    // copies nothing.
    for (const sp::FamilyLines& family : families) markers.push_back(&family);
    std::sort(markers.begin(), markers.end(),
              [](const sp::FamilyLines* a, const sp::FamilyLines* b) { return a->alphaEnergyEv() < b->alphaEnergyEv(); });
    int row = 0;
    double lastX = -1e9;
    for (const sp::FamilyLines* marker : markers) {
        const sp::FamilyLines& family = *marker;
        const double e = family.alphaEnergyEv() / 1000;
        if (e < xMin || e > xMax) continue;
        // A marker less than 45 units after the last one drawn takes the next of four label rows,
        // otherwise row 0: markers at 100, 130, 160 and 300 get rows 0, 1, 2 and 0.
        row = x(e) - lastX < 45 ? (row + 1) % 4 : 0;
        lastX = x(e);
        svg << "<line x1=\"" << oneDecimal(x(e)) << "\" y1=\"" << top << "\" x2=\"" << oneDecimal(x(e)) << "\" y2=\""
            << top + mainHeight << "\" stroke=\"#2ca02c\" stroke-dasharray=\"3,3\"/><text x=\"" << oneDecimal(x(e) + 3)
            << "\" y=\"" << top + 14 + 14 * row << "\" fill=\"#2ca02c\">" << escaped(sp::familyName(family)) << "</text>\n";
    }
    const char* legend[][2] = {{"spectrum", "#555555"}, {"fit (continuum + lines)", "#d62728"}, {"residual", "#1f77b4"}};
    for (int i = 0; i < 3; ++i)
        svg << "<text x=\"" << left + plotWidth - 8 << "\" y=\"" << top + 16 + 15 * i << "\" text-anchor=\"end\" fill=\""
            << legend[i][1] << "\">" << legend[i][0] << "</text>\n";
    svg << "</svg>\n";
    return svg.str();
}

// The data travel inside the script as a named block, so no temporary file is needed. Its columns
// are energy, counts, fit and residual, which the plot commands pick by number.
std::string gnuplotScript(const std::string& file, const std::string& title, const Curves& c,
                          const std::vector<sp::FamilyLines>& families, bool logScale) {
    std::ostringstream script;
    script << "set terminal pngcairo size 960,600\nset output '" << file << "'\n";
    script << "$data << EOD\n";
    // Counts and fit are raised to 0.5 on either scale, since a logarithmic axis cannot show zero.
    // The residual keeps its sign; its panel is always linear.
    for (std::size_t i = 0; i < c.counts.size(); ++i)
        script << c.energyKev[i] << ' ' << std::max(c.counts[i], 0.5) << ' ' << std::max(c.fitted[i], 0.5) << ' '
               << c.residual[i] << '\n';
    script << "EOD\nset multiplot\nset lmargin 10\nset size 1,0.7\nset origin 0,0.3\n";
    std::string safeTitle;
    // The title stands in a double-quoted gnuplot string, where a quote would end it and a
    // backslash would start an escape.
    for (const char ch : title) safeTitle += ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 32 ? '_' : ch;
    script << "set title \"" << safeTitle << "\" noenhanced\nset ylabel 'counts'\n" << (logScale ? "set logscale y\n" : "");
    for (const sp::FamilyLines& family : families)
        script << "set arrow from " << family.alphaEnergyEv() / 1000 << ", graph 0 to " << family.alphaEnergyEv() / 1000
               << ", graph 1 nohead dt 2 lc rgb '#2ca02c'\nset label '" << sp::familyName(family) << "' at "
               << family.alphaEnergyEv() / 1000 << ", graph 0.95 tc rgb '#2ca02c'\n";
    script << "plot $data using 1:2 with lines lc rgb '#555555' title 'spectrum', '' using 1:3 with lines lc rgb "
              "'#d62728' title 'fit'\n";
    // These settings persist between the plots of a multiplot. Without the unsets the markers and
    // title would repeat in the lower panel, and a logarithmic axis would lose the negative
    // residuals.
    script << "unset arrow\nunset label\nunset logscale y\nunset title\nset size 1,0.3\nset origin 0,0\n"
              "set xlabel 'energy (keV)'\nset ylabel 'residual'\n"
              "plot $data using 1:4 with lines lc rgb '#1f77b4' title 'residual'\nunset multiplot\n";
    return script.str();
}

}  // namespace

void writeFitPlot(const std::string& file, const std::string& title, const std::vector<double>& counts,
                  const sp::SpectrumFit& fit, const std::vector<sp::FamilyLines>& families, bool logScale) {
    // Two channels are the least that give the energy axis a length; the SVG scale divides by it.
    if (counts.size() < 2) throw AnalysisError(file + ": a spectrum of fewer than 2 channels cannot be drawn");
    const Curves curves = curvesOf(counts, fit);
    const bool png = file.size() >= 4 && (file.substr(file.size() - 4) == ".png" || file.substr(file.size() - 4) == ".PNG");
    if (png) {
        if (file.find('\'') != std::string::npos) throw AnalysisError(file + ": a PNG name cannot hold a quote");
        std::FILE* gnuplot = ::popen("gnuplot", "w");
        if (!gnuplot) throw AnalysisError(file + ": gnuplot cannot be started (Debian: gnuplot-nox)");
        const std::string script = gnuplotScript(file, title, curves, families, logScale);
        // pclose runs even after a short write, so the process is reaped, and only then are both
        // results judged. popen starts a shell, so a missing gnuplot usually shows up here as a
        // nonzero status, not as a null pointer above.
        const bool written = std::fwrite(script.data(), 1, script.size(), gnuplot) == script.size();
        const int status = ::pclose(gnuplot);
        if (!written || status != 0) throw AnalysisError(file + ": gnuplot could not draw the plot");
        return;
    }
    std::ofstream out(file, std::ios::binary);
    out << svgOf(title, curves, families, logScale);
    // Closing flushes the buffer, so the check below also catches a disk that fills at the end. A
    // failed open is caught there too, because the stream stays in its failed state.
    out.close();
    if (!out) throw AnalysisError(file + ": cannot be written");
}

}  // namespace xq
