/*
 * Turns measured standards into reference profiles for the filter fit and runs that fit. Visible
 * families are found first, and a least-squares fit of synthetic line profiles then separates a
 * standard's own lines from those of its other elements and from the continuum. What remains is
 * cut to windows around the lines and becomes one reference per family. Synthetic references skip
 * the measured steps and come straight from computed profiles. Everything depends on position: a
 * family, its fitted intensity and its reference share one index, so lists must keep their order.
 */
#include "standards/standard_references.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"
#include "xpp/atomic_data.h"

namespace xq::standards {

namespace {

// The first channel whose energy reaches the lowest fitted one, never below 0. If that limit were
// 200 eV, an offset of -100 eV and 10 eV per channel would give channel 30; a spectrum starting
// above the limit gives channel 0.
std::size_t firstFittedChannel(const spectrum::Calibration& calibration) {
    return static_cast<std::size_t>(
        std::max(0.0, std::ceil((spectrum::lowestFittedEv - calibration.offsetEv) / calibration.gainEv)));
}

std::string kilovolts(double kv) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g kV", kv);
    return text;
}

// The filter takes its width in channels, so the FWHM is divided by the gain: 130 eV at 10 eV per
// channel is 13 channels.
spectrum::TopHatFilter filterOf(const spectrum::Calibration& calibration) {
    return spectrum::topHatFilter(calibration.fwhmMnKaEv / calibration.gainEv);
}

}  // namespace

// The upper limit is the energy of the last channel, index channels - 1. The cast comes before the
// subtraction so that zero channels cannot wrap round to a huge unsigned number.
std::vector<spectrum::FamilyLines> visibleFamilies(int atomicNumber, double beamKv,
                                                  const spectrum::Calibration& calibration, std::size_t channels) {
    return spectrum::excitedFamilies(atomicNumber, beamKv, spectrum::lowestFittedEv,
                                     calibration.channelEnergyEv(static_cast<double>(channels) - 1));
}

LineFamily measuredFamilyOf(int atomicNumber, double beamKv, const spectrum::Calibration& calibration,
                                  std::size_t channels) {
    const std::vector<spectrum::FamilyLines> visible = visibleFamilies(atomicNumber, beamKv, calibration, channels);
    const auto shows = [&](LineFamily f) {
        return std::any_of(visible.begin(), visible.end(), [f](const spectrum::FamilyLines& v) { return v.family == f; });
    };
    // The preference among families is left to quantifiedFamily; the predicate only tells it which
    // ones this spectrum shows.
    const auto quantified = spectrum::quantifiedFamily(
        atomicNumber, beamKv, [&](const spectrum::FamilyLines& f) { return shows(f.family); });
    if (quantified) return quantified->family;
    // A family excited below an overvoltage of 1.5 rather than none.
    if (!visible.empty()) return visible.front().family;
    throw AnalysisError("No line of " + xpp::symbolOf(atomicNumber) + " is excited at " + kilovolts(beamKv) +
                        " within the spectrum's energies");
}

// Windows are half open and come back sorted and disjoint. For a line at 1740 eV with an 80 eV
// FWHM there, offset 0 and 10 eV per channel, the reach is 120 eV: low is 162 and high is 186 + 1,
// so channels 162 to 186 are kept.
std::vector<ChannelWindow> lineWindows(const spectrum::FamilyLines& family, const spectrum::Calibration& calibration,
                                       std::size_t channels) {
    std::vector<ChannelWindow> windows;
    const double first = static_cast<double>(firstFittedChannel(calibration));
    for (const spectrum::XrayLine& line : family.lines) {
        if (line.weight < weakestWindowLine) continue;
        const double reach = windowHalfWidthFwhm * spectrum::fwhmAtEv(calibration, line.energyEv);
        const double low = std::max(first, std::floor((line.energyEv - reach - calibration.offsetEv) / calibration.gainEv));
        const double high = std::min(static_cast<double>(channels),
                                     std::ceil((line.energyEv + reach - calibration.offsetEv) / calibration.gainEv) + 1);
        // Drops a line that falls wholly outside the usable channels. It must precede the casts,
        // because high can be negative here.
        if (high <= low) continue;
        windows.push_back({static_cast<std::size_t>(low), static_cast<std::size_t>(high)});
    }
    // The merge below compares each window with the last merged one only, which is enough only
    // when they are ordered by first channel. Touching windows join too: [10, 20) and [20, 25)
    // become [10, 25).
    std::sort(windows.begin(), windows.end(), [](const ChannelWindow& a, const ChannelWindow& b) { return a.first < b.first; });
    std::vector<ChannelWindow> merged;
    for (const ChannelWindow& w : windows) {
        if (!merged.empty() && w.first <= merged.back().end)
            merged.back().end = std::max(merged.back().end, w.end);
        else
            merged.push_back(w);
    }
    return merged;
}

// Differences below zero are kept, so noise around the background is not biased upwards. Both
// vectors must reach the end of the last window.
std::vector<double> cutToWindows(const std::vector<double>& counts, const std::vector<double>& background,
                                 const std::vector<ChannelWindow>& windows) {
    std::vector<double> cut(counts.size(), 0.0);
    for (const ChannelWindow& w : windows)
        for (std::size_t i = w.first; i < w.end; ++i) cut[i] = counts[i] - background[i];
    return cut;
}

std::vector<StandardReference> standardReferences(const MeasuredSpectrum& standard, const xpp::Material& material,
                                                  int atomicNumber, const spectrum::Calibration& calibration) {
    const std::size_t channels = standard.counts.size();
    // Every visible family of every element of the standard, the element's own first.
    std::vector<spectrum::FamilyLines> families = visibleFamilies(atomicNumber, standard.beamKv, calibration, channels);
    // Marks the boundary in `families`: indices below it are the element's own families, those
    // from it on belong to the standard's other elements.
    const std::size_t own = families.size();
    if (own == 0)
        throw AnalysisError(standard.label + ": no line of " + xpp::symbolOf(atomicNumber) + " is excited at " +
                            kilovolts(standard.beamKv) + " within the spectrum's energies");
    for (const xpp::Constituent& c : material) {
        // The element's own families are already at the front; adding them again would put
        // identical profiles into the fit.
        if (c.atomicNumber == atomicNumber) continue;
        for (const spectrum::FamilyLines& f : visibleFamilies(c.atomicNumber, standard.beamKv, calibration, channels))
            families.push_back(f);
    }
    const spectrum::Calibration refined = spectrum::refineCalibration(standard.counts, families, calibration);
    const spectrum::FamilyFit synthetic(families, refined, standard.counts);
    const std::vector<spectrum::LineIntensity> fitted = synthetic.intensities(standard.counts);
    std::vector<double> all;
    for (const spectrum::LineIntensity& line : fitted) all.push_back(line.intensity);
    // The continuum: what the fitted lines leave, smoothed over about one FWHM at Mn Ka.
    const std::vector<double> continuum =
        spectrum::continuumEstimate(standard.counts, synthetic.model(all), filterOf(calibration).halfCentre);

    // The standard's own lines alone: the fitted lines of its other elements taken away.
    std::vector<double> others(families.size(), 0.0);
    // The element's own entries stay 0, so the model built from this vector holds the other
    // elements' lines only.
    for (std::size_t f = own; f < families.size(); ++f) others[f] = fitted[f].intensity;
    const std::vector<double> otherLines = synthetic.model(others);
    // These counts still contain the continuum, unlike r.counts, from which it is subtracted
    // inside the windows.
    std::vector<double> ownCounts = standard.counts;
    for (std::size_t i = 0; i < channels; ++i) ownCounts[i] -= otherLines[i];

    std::vector<StandardReference> references;
    for (std::size_t f = 0; f < own; ++f) {
        StandardReference r;
        r.atomicNumber = atomicNumber;
        r.family = families[f].family;
        r.name = spectrum::familyName(families[f]) + " of " + standard.label;
        r.counts = cutToWindows(ownCounts, continuum, lineWindows(families[f], refined, channels));
        r.alphaCounts = fitted[f].intensity;
        // A family fitted at zero or below has no meaningful relative error, and the test also
        // avoids dividing by zero.
        r.relativeSigma = fitted[f].intensity > 0 ? fitted[f].sigma / fitted[f].intensity : 0;
        r.dose = standard.dose;
        r.ownCounts = ownCounts;
        // Without stored variances the raw counts serve, as for Poisson statistics. They are the
        // full counts, not ownCounts, since subtracting the other lines does not remove their
        // noise.
        r.ownVariances = standard.variances.empty() ? standard.counts : standard.variances;
        // An intensity of 900 with a sigma of 310 falls short of 930 and is not shown.
        r.shown = fitted[f].intensity > 3 * fitted[f].sigma;
        references.push_back(std::move(r));
    }
    return references;
}

std::vector<FitReference> syntheticReferences(int atomicNumber, double beamKv, const spectrum::Calibration& calibration,
                                              std::size_t channels) {
    std::vector<FitReference> references;
    for (const spectrum::FamilyLines& f : visibleFamilies(atomicNumber, beamKv, calibration, channels))
        references.push_back({spectrum::familyName(f), spectrum::familyProfile(f, calibration, channels).counts});
    return references;
}

// Component i of the fit is references[i], and callers look up their results by that position.
// Each reference should have as many channels as `weighting`, whose size ends the fitted range.
spectrum::FilterFit referenceFit(const std::vector<double>& weighting, const std::vector<FitReference>& references,
                                 const spectrum::Calibration& calibration) {
    std::vector<spectrum::Reference> list;
    for (const FitReference& r : references) list.push_back({r.name, r.counts});
    return spectrum::FilterFit(list, filterOf(calibration), weighting, firstFittedChannel(calibration), weighting.size());
}

// The same counts both weight the channels and are fitted, so the fit is prepared anew on each
// call.
ReferenceFit fitReferences(const std::vector<double>& unknown, const std::vector<FitReference>& references,
                           const spectrum::Calibration& calibration) {
    const spectrum::FilterFit fit = referenceFit(unknown, references, calibration);
    ReferenceFit result;
    result.values = fit.fit(unknown);
    result.reducedChiSquare = fit.reducedChiSquare(unknown, result.values.values);
    return result;
}

}  // namespace xq::standards
