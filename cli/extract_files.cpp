// Plot and measurement-file names, and the plot of a fit.
#include "cli/extract_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/subcommand.h"
#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/measurement_file.h"
#include "core/text.h"
#include "plot/render.h"
#include "spectrum/detector_response.h"

namespace xq {

namespace fs = std::filesystem;
namespace sp = spectrum;

// Splits at the first colon and makes from_chars consume each half to its end, so "0:10x", "0: 10"
// and "0:5:10" are all refused. from_chars also reads "inf" and "nan", hence the isfinite test.
std::pair<double, double> plotRangeOf(const std::string& text) {
    const std::size_t colon = text.find(':');
    const auto number = [&](std::string_view part, double& value) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return error == std::errc() && end == part.data() + part.size() && std::isfinite(value);
    };
    double low = 0, high = 0;
    // The missing colon is tested first: colon + 1 would wrap from npos to 0 and read the whole
    // text as the upper bound. Writing !(low < high) refuses equal bounds too, such as 5:5.
    if (colon == std::string::npos || !number(std::string_view(text).substr(0, colon), low) ||
        !number(std::string_view(text).substr(colon + 1), high) || low < 0 || !(low < high))
        throw UsageError("--plot-range takes LOW:HIGH in keV, 0 <= LOW < HIGH (0:10), not \"" + shownInMessage(text) +
                         "\"");
    return {low, high};
}

void refuseMeasurementName(const fs::path& file) {
    const std::string name = file.filename().string();
    if (!equalIgnoringCase(file.extension().string(), ".dat") || name.size() <= 4)
        throw AnalysisError("Cannot write " + file.string() +
                            ": a measurement file is NAME.dat, the name the programs are given without .dat");
    // Only the last component of the path is compared, so a reserved name is refused in any
    // directory, and "COND.DAT" is refused like "Cond.dat".
    for (const char* taken : {"Cond.dat", "spt.dat", workFileNames[0], workFileNames[1], workFileNames[2],
                              workFileNames[3]})
        if (equalIgnoringCase(name, taken))
            throw AnalysisError("Cannot write " + file.string() + ": " + taken +
                                " is a file the programs read or make beside the measurement file; name another");
}

namespace {

const plot::Colour dataGrey{90, 90, 90}, fitRed{214, 39, 40}, continuumBlue{120, 120, 200},
    residualBlue{31, 119, 180}, markerGreen{30, 130, 30};

/// Each family's line groups to mark: the alpha group, and the beta group where it carries at
/// least 5 % of the alpha group's weight.
std::vector<plot::Marker> markersOf(const std::vector<sp::FamilyLines>& families) {
    std::vector<plot::Marker> markers;
    for (const sp::FamilyLines& family : families) {
        const std::string name = sp::elementSymbol(family.atomicNumber) + " " + letterOf(family.family);
        markers.push_back({family.alphaEnergyEv() / 1000, name + "a", markerGreen});
        // Beta lines are those not flagged alpha whose name has 'b' as its second character. Their
        // marker stands at the weighted mean energy: weights 0.10 at 7000 eV and 0.05 at 7300 eV
        // give 1065 / 0.15 = 7100 eV, marked at 7.1 keV.
        double weight = 0, weighted = 0;
        for (const sp::XrayLine& line : family.lines)
            if (!line.alpha && line.name.size() >= 2 && line.name[1] == 'b') {
                weight += line.weight;
                weighted += line.weight * line.energyEv;
            }
        // The threshold also keeps the division away from a zero weight when a family has no beta
        // lines.
        if (weight >= 0.05) markers.push_back({weighted / weight / 1000, name + "b", markerGreen});
    }
    return markers;
}

}  // namespace

// Requires fit.model to hold at least as many channels as counts, since both are read by the same
// index, and fit.lines to follow the order of families, since the two are paired by position.
plot::Plot fitPlotOf(const FitPlotSource& source) {
    const std::vector<double>& counts = source.counts;
    const sp::SpectrumFit& fit = source.fit;
    const sp::Calibration& c = fit.calibration;
    const std::size_t channels = counts.size();
    if (channels < 2) throw AnalysisError("A spectrum of fewer than 2 channels cannot be drawn");
    std::vector<double> energyKev(channels);
    for (std::size_t i = 0; i < channels; ++i) energyKev[i] = c.channelEnergyEv(double(i)) / 1000;

    // The continuum the fit implies: what the fitted lines leave, smoothed over about two FWHM.
    const std::size_t halfWindow = static_cast<std::size_t>(std::max(2.0, 2 * c.fwhmMnKaEv / c.gainEv));
    // halfWindow is in channels: an FWHM of 130 eV at a gain of 10 eV per channel gives 26. The
    // floor of 2 keeps a window when the channels are wide.
    const std::vector<double> continuum = sp::continuumEstimate(counts, fit.model, halfWindow);
    // Channels below the fitted range keep NAN in the residual, so they hold no value instead of a
    // false agreement of 0.
    std::vector<double> model(channels), residual(channels, NAN);
    // The residual's divisor is the counting sigma, the root of the counts, held at 1 or more so
    // that an empty channel does not divide by zero: 100 counts against a model of 120 give -2,
    // and 0 against 4 give -4.
    for (std::size_t i = 0; i < channels; ++i) {
        model[i] = continuum[i] + fit.model[i];
        // The residual in sigma over the fitted channels (above the noise peak) only.
        if (energyKev[i] * 1000 >= sp::lowestFittedEv) residual[i] = (counts[i] - model[i]) / std::sqrt(std::max(counts[i], 1.0));
    }

    plot::Plot p;
    p.title = source.title;
    const double lastKev = energyKev.back();
    p.x.label = "energy (keV)";
    p.x.low = source.rangeKev ? source.rangeKev->first : std::max(0.0, energyKev.front());
    p.x.high = source.rangeKev ? source.rangeKev->second
                               : std::min(source.beamKv && *source.beamKv > 0 ? *source.beamKv : lastKev, lastKev);
    // A beam energy at or below the lower end, possible when the first channel lies high, would
    // leave an empty or reversed axis; the last channel's energy replaces it.
    if (!(*p.x.high > *p.x.low)) p.x.high = lastKev;

    plot::Panel spectrumPanel;
    spectrumPanel.y.label = "counts";
    spectrumPanel.y.logarithmic = source.logScale;
    // A logarithmic axis cannot start at 0; 0.5 lies below one count, so single counts still show.
    if (source.logScale) spectrumPanel.y.low = 0.5;
    else spectrumPanel.y.low = 0.0;
    spectrumPanel.series.push_back({"spectrum", dataGrey, plot::Series::Style::steps, 1, energyKev, counts});
    spectrumPanel.series.push_back({"continuum", continuumBlue, plot::Series::Style::dashed, 1, energyKev, continuum});
    spectrumPanel.series.push_back({"fit (lines + continuum)", fitRed, plot::Series::Style::line, 1.5, energyKev, model});
    // Each family over the continuum, where its own counts are worth drawing, over the fit.
    for (std::size_t f = 0; f < source.families.size() && f < fit.lines.size(); ++f) {
        const sp::FamilyProfile profile = sp::familyProfile(source.families[f], c, channels);
        double peak = 0;
        for (const double v : profile.counts) peak = std::max(peak, v * fit.lines[f].intensity);
        std::vector<double> family(channels, NAN);
        for (std::size_t i = 0; i < channels && i < profile.counts.size(); ++i) {
            const double own = profile.counts[i] * fit.lines[f].intensity;
            // Draws the family where it reaches 1 % of its own peak and at least half a count: a
            // peak of 1000 sets the limit at 10, a peak of 20 at 0.5. Elsewhere NAN remains. A
            // family fitted at zero intensity draws nothing but still gets its series and its
            // palette colour.
            if (peak > 0 && own >= std::max(0.5, 0.01 * peak)) family[i] = continuum[i] + own;
        }
        spectrumPanel.series.push_back({sp::familyName(source.families[f]), plot::paletteColour(f),
                                        plot::Series::Style::line, 1, energyKev, family});
    }
    spectrumPanel.markers = markersOf(source.families);

    plot::Panel residualPanel;
    residualPanel.y.label = "sigma";
    residualPanel.share = 0.35;
    residualPanel.levels = {0, -3, 3};
    residualPanel.series.push_back({"", residualBlue, plot::Series::Style::line, 1, energyKev, residual});
    p.panels = {spectrumPanel, residualPanel};
    return p;
}

}  // namespace xq
