#include "spectrum/spectrum_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/checked_math.h"
#include "core/text.h"

namespace xq::spectrum {

namespace {

TopHatFilter filterFor(const Calibration& calibration) {
    return topHatFilter(calibration.fwhmMnKaEv / calibration.gainEv);
}

std::size_t firstFittedChannel(const Calibration& calibration) {
    // Held below 2^52 so that a far offset still gives a whole number of channels.
    const double channel = std::ceil((lowestFittedEv - calibration.offsetEv) / calibration.gainEv);
    if (!std::isfinite(channel)) throw AnalysisError("The calibration's offset and gain give no channel energies");
    return static_cast<std::size_t>(std::clamp(channel, 0.0, 4e15));
}

std::vector<FamilyProfile> profilesOf(const std::vector<FamilyLines>& families, const Calibration& calibration,
                                      std::size_t channels) {
    std::vector<FamilyProfile> profiles;
    for (const FamilyLines& family : families) profiles.push_back(familyProfile(family, calibration, channels));
    return profiles;
}

// The families with counts in the fitted channels.
std::vector<std::size_t> familiesInRange(const std::vector<FamilyProfile>& profiles, std::size_t first) {
    std::vector<std::size_t> inRange;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        double sum = 0;
        for (std::size_t c = first; c < profiles[i].counts.size(); ++c) sum += profiles[i].counts[c];
        if (sum > 1e-6) inRange.push_back(i);
    }
    return inRange;
}

std::vector<Reference> referencesOf(const std::vector<FamilyLines>& families, const std::vector<FamilyProfile>& profiles,
                                    const std::vector<std::size_t>& fitted) {
    std::vector<Reference> references;
    for (const std::size_t i : fitted) references.push_back({familyName(families[i]), profiles[i].counts});
    if (references.empty()) throw AnalysisError("No line family to fit lies in the spectrum's energy range");
    return references;
}

// The weighted filtered residual of the fit at a calibration, the filter held at `filter`.
double residualAt(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                  const Calibration& calibration, const TopHatFilter& filter, std::size_t first) {
    const std::vector<FamilyProfile> profiles = profilesOf(families, calibration, counts.size());
    const FilterFit fit(referencesOf(families, profiles, familiesInRange(profiles, first)), filter, counts, first,
                        counts.size());
    return fit.reducedChiSquare(counts, fit.fit(counts).values);
}

}  // namespace

std::string familyName(const FamilyLines& family) {
    return upperCased(elementSymbol(family.atomicNumber)) + " " + letterOf(family.family);
}

FamilyFit::FamilyFit(const std::vector<FamilyLines>& families, const Calibration& calibration,
                     const std::vector<double>& weighting)
    : profiles_(profilesOf(families, calibration, weighting.size())),
      fitted_(familiesInRange(profiles_, firstFittedChannel(calibration))),
      fit_(referencesOf(families, profiles_, fitted_), filterFor(calibration), weighting,
           firstFittedChannel(calibration), weighting.size()) {}

std::vector<LineIntensity> FamilyFit::intensities(const std::vector<double>& counts) const {
    const FitValues values = fit_.fit(counts);
    std::vector<LineIntensity> lines(profiles_.size());
    for (std::size_t c = 0; c < fitted_.size(); ++c) {
        const std::size_t i = fitted_[c];
        lines[i] = {values.values[c], values.sigmas[c], values.values[c] * profiles_[i].familyPerAlpha};
    }
    return lines;
}

std::vector<double> FamilyFit::model(const std::vector<double>& alphaCounts) const {
    std::vector<double> counts(fit_.channelCount(), 0.0);
    for (std::size_t f = 0; f < profiles_.size(); ++f)
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += alphaCounts[f] * profiles_[f].counts[i];
    return counts;
}

Calibration refineCalibration(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                              const Calibration& start) {
    const TopHatFilter filter = filterFor(start);
    const std::size_t first = firstFittedChannel(start);
    // Offset and gain are strongly correlated over a few lines; the energy shifts at the lowest and
    // the highest alpha group are nearly independent, so those are what is moved.
    double lowEv = families.front().alphaEnergyEv(), highEv = lowEv;
    for (const FamilyLines& family : families) {
        lowEv = std::min(lowEv, family.alphaEnergyEv());
        highEv = std::max(highEv, family.alphaEnergyEv());
    }
    const double low = (lowEv - start.offsetEv) / start.gainEv, high = (highEv - start.offsetEv) / start.gainEv;
    const bool twoAnchors = high - low > 50;
    const auto calibrationAt = [&](const double shift[3]) {
        Calibration c = start;
        const double slope = twoAnchors ? (shift[1] - shift[0]) / (high - low) : 0;
        c.gainEv = start.gainEv + slope;
        c.offsetEv = start.offsetEv + shift[0] - slope * low;
        c.fwhmMnKaEv = start.fwhmMnKaEv + shift[2];
        return c;
    };
    const double reach[3] = {std::max(5 * start.gainEv, 0.01 * lowEv), std::max(5 * start.gainEv, 0.01 * highEv),
                             start.fwhmMnKaEv / 3};
    const auto residual = [&](const double shift[3]) {
        for (int p = 0; p < 3; ++p)
            if (std::fabs(shift[p]) > reach[p]) return std::numeric_limits<double>::infinity();
        try {
            return residualAt(counts, families, calibrationAt(shift), filter, first);
        } catch (const AnalysisError&) {
            return std::numeric_limits<double>::infinity();  // a calibration the response has no value for
        }
    };
    double best[3] = {0, 0, 0};
    double bestResidual = residual(best);
    double steps[3] = {reach[0] / 4, reach[1] / 4, reach[2] / 4};
    for (int round = 0; round < 6; ++round) {
        for (int p = 0; p < 3; ++p) {
            if (p == 1 && !twoAnchors) continue;
            const double centre = best[p], s = steps[p];
            const auto at = [&](double value) {
                double trial[3] = {best[0], best[1], best[2]};
                trial[p] = value;
                return residual(trial);
            };
            const double below = at(centre - s), above = at(centre + s);
            const double curvature = below + above - 2 * bestResidual;
            double candidate = centre, candidateResidual = bestResidual;
            if (std::isfinite(below) && std::isfinite(above) && curvature > 0) {
                const double vertex = centre + std::clamp(0.5 * s * (below - above) / curvature, -2 * s, 2 * s);
                candidateResidual = at(vertex);
                candidate = vertex;
            }
            if (below < candidateResidual && below <= above) candidate = centre - s, candidateResidual = below;
            if (above < candidateResidual) candidate = centre + s, candidateResidual = above;
            if (candidateResidual < bestResidual) {
                best[p] = candidate;
                bestResidual = candidateResidual;
            }
            steps[p] *= 0.6;
        }
    }
    return calibrationAt(best);
}

SpectrumFit fitSpectrum(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                        const Calibration& calibration, bool refine) {
    SpectrumFit result;
    result.calibration = refine ? refineCalibration(counts, families, calibration) : calibration;
    const FamilyFit fit(families, result.calibration, counts);
    result.lines = fit.intensities(counts);
    std::vector<double> alpha;
    for (const LineIntensity& line : result.lines) alpha.push_back(line.intensity);
    result.reducedChiSquare = fit.filterFit().reducedChiSquare(counts, alpha);
    result.model = fit.model(alpha);
    return result;
}

std::vector<double> continuumEstimate(const std::vector<double>& counts, const std::vector<double>& model,
                                      std::size_t halfWindow) {
    const std::size_t n = counts.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + counts[i] - model[i];
    std::vector<double> continuum(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i > halfWindow ? i - halfWindow : 0;
        const std::size_t to = std::min(n, i + halfWindow + 1);
        continuum[i] = std::max(0.0, (prefix[to] - prefix[from]) / double(to - from));
    }
    return continuum;
}

std::vector<std::string> familyWarnings(const std::vector<FamilyLines>& families, const Calibration& calibration,
                                        std::size_t channels, double beamKv) {
    std::vector<std::string> warnings;
    const double topEv = calibration.channelEnergyEv(double(channels) - 0.5);
    for (const FamilyLines& family : families) {
        const double energy = family.alphaEnergyEv();
        const std::string name = familyName(family);
        if (energy < std::max(lowestFittedEv, calibration.offsetEv) + calibration.fwhmMnKaEv / 2)
            warnings.push_back(name + " (" + std::to_string(int(std::lround(energy))) +
                               " eV) lies below the detector's useful range");
        else if (energy > topEv)
            warnings.push_back(name + " (" + std::to_string(int(std::lround(energy))) +
                               " eV) lies above the last channel of the spectrum");
        if (beamKv > 0 && family.edgeEv >= 1000 * beamKv)
            warnings.push_back(name + " is not excited: its edge at " + std::to_string(int(std::lround(family.edgeEv))) +
                               " eV is not below the beam energy");
    }
    return warnings;
}

}  // namespace xq::spectrum
