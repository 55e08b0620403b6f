// The nonlinear parts of the model (line shape, calibration, an unknown resolution) are found by
// a bounded search over the chi-square of the whole model; for each trial the amounts follow from
// the linear filter fit and the continuum from its linear spline fit.
#include "spectrum/spectrum_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/checked_math.h"
#include "spectrum/continuum.h"
#include "core/text.h"

namespace xq::spectrum {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

TopHatFilter filterFor(const Calibration& calibration) {
    return topHatFilter(calibration.fwhmMnKaEv / calibration.gainEv);
}

// The channel whose energies hold `energyEv`, held to [0, channels].
std::size_t channelAt(const Calibration& calibration, double energyEv, std::size_t channels) {
    // Held below 2^52 so that a far offset still gives a whole number of channels.
    const double channel = std::ceil((energyEv - calibration.offsetEv) / calibration.gainEv - 0.5);
    return static_cast<std::size_t>(std::clamp(channel, 0.0, std::min(4e15, double(channels))));
}

std::size_t firstFittedChannel(const Calibration& calibration) {
    const double channel = std::ceil((lowestFittedEv - calibration.offsetEv) / calibration.gainEv);
    if (!std::isfinite(channel)) throw AnalysisError("The calibration's offset and gain give no channel energies");
    return static_cast<std::size_t>(std::clamp(channel, 0.0, 4e15));
}

std::vector<FamilyProfile> profilesOf(const std::vector<FamilyLines>& families, const Calibration& calibration,
                                      std::size_t channels, const FitSetup& setup) {
    std::vector<FamilyProfile> profiles;
    for (const FamilyLines& family : families)
        profiles.push_back(familyProfile(family, calibration, channels, setup.shape, setup.efficiency));
    return profiles;
}

// The families with counts in the fitted channels.
std::vector<std::size_t> familiesInRange(const std::vector<FamilyProfile>& profiles, std::size_t first,
                                         std::size_t end) {
    std::vector<std::size_t> inRange;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        double sum = 0;
        for (std::size_t c = first; c < std::min(end, profiles[i].counts.size()); ++c) sum += profiles[i].counts[c];
        if (sum > 1e-6) inRange.push_back(i);
    }
    return inRange;
}

std::vector<Reference> referencesOf(const std::vector<FamilyLines>& families, const std::vector<FamilyProfile>& profiles,
                                    const std::vector<std::size_t>& fitted, const std::vector<Reference>& extras) {
    std::vector<Reference> references;
    for (const std::size_t i : fitted) references.push_back({familyName(families[i]), profiles[i].counts});
    if (references.empty()) throw AnalysisError("No line family to fit lies in the spectrum's energy range");
    references.insert(references.end(), extras.begin(), extras.end());
    return references;
}

std::size_t setupFirst(const FitSetup& setup, const Calibration& calibration) {
    return setup.firstChannel ? setup.firstChannel : firstFittedChannel(calibration);
}
std::size_t setupEnd(const FitSetup& setup, std::size_t channels) {
    return setup.endChannel ? std::min(setup.endChannel, channels) : channels;
}

// ---- the model at one calibration and line shape ----

struct Trial {
    Calibration calibration;
    LineShape shape;
};

struct Evaluation {
    double chiSquare = infinity;   // sum over the range
    std::size_t channels = 0;      // in the range
    std::size_t parameters = 0;    // amounts and continuum coefficients
    double filteredReducedChiSquare = 0;
    std::vector<LineIntensity> lines;
    double sumPeakAmount = 0;
    std::vector<double> sumPeakProfile;
    std::vector<double> lineModel, continuum;
    std::vector<FamilyProfile> profiles;
    FitSetup setup;  // of the family fit the amounts come from
};

// The sum peaks of the strongest lines, per count: a pair of photons recorded together lands at
// the sum of their energies, at a rate proportional to the product of the lines' count rates.
// The strongest alpha lines of the fitted families (up to six), pairs of them weighted by the
// product of their counts, normalised to 1.
std::vector<double> sumPeakProfile(const std::vector<FamilyLines>& families, const std::vector<LineIntensity>& lines,
                                   const Calibration& calibration, std::size_t channels) {
    struct Strong {
        double energyEv, counts;
    };
    std::vector<Strong> strong;
    for (std::size_t f = 0; f < families.size(); ++f)
        if (lines[f].intensity > 0) strong.push_back({families[f].alphaEnergyEv(), lines[f].intensity});
    std::sort(strong.begin(), strong.end(), [](const Strong& a, const Strong& b) { return a.counts > b.counts; });
    if (strong.size() > 6) strong.resize(6);
    double total = 0;
    for (std::size_t a = 0; a < strong.size(); ++a)
        for (std::size_t b = a; b < strong.size(); ++b) total += strong[a].counts * strong[b].counts * (a == b ? 1 : 2);
    std::vector<double> profile(channels, 0.0);
    if (!(total > 0)) return profile;
    for (std::size_t a = 0; a < strong.size(); ++a)
        for (std::size_t b = a; b < strong.size(); ++b)
            addLine(profile, calibration, strong[a].energyEv + strong[b].energyEv,
                    strong[a].counts * strong[b].counts * (a == b ? 1 : 2) / total);
    return profile;
}

// `final`: the model reported, whose continuum runs under lines drawn higher than the counts show;
// the searches for the line shape and calibration leave it free to follow the counts there, which
// keeps their choice steady against such misfits.
Evaluation evaluate(const std::vector<double>& counts, const std::vector<FamilyLines>& families, const Trial& trial,
                    const FitRange& range, std::size_t filterFirst, const FitOptions& options, bool sumPeaks,
                    bool final = false) {
    Evaluation e;
    FitSetup setup;
    setup.shape = trial.shape;
    setup.efficiency = options.efficiency;
    setup.firstChannel = std::max<std::size_t>(filterFirst, 1);
    setup.endChannel = range.end;
    const FamilyFit fit(families, trial.calibration, counts, setup);
    e.lines = fit.intensities(counts);
    e.profiles = fit.profiles();
    std::vector<double> alpha;
    for (const LineIntensity& line : e.lines) alpha.push_back(line.intensity);
    e.filteredReducedChiSquare = fit.filterFit().reducedChiSquare(counts, alpha);
    e.parameters = fit.fitted().size();
    e.lineModel = fit.model(alpha);
    if (sumPeaks) {
        std::vector<double> profile = sumPeakProfile(families, e.lines, trial.calibration, counts.size());
        double inRange = 0;
        for (std::size_t i = range.first; i < range.end; ++i) inRange += profile[i];
        if (inRange > 0.5) {
            setup.extras = {{"sum peaks", profile}};
            const FamilyFit withSums(families, trial.calibration, counts, setup);
            e.lines = withSums.intensities(counts);
            const FitValues all = withSums.filterFit().fit(counts);
            alpha.clear();
            for (const LineIntensity& line : e.lines) alpha.push_back(line.intensity);
            e.filteredReducedChiSquare = withSums.filterFit().reducedChiSquare(counts, all.values);
            e.sumPeakAmount = all.values.back();
            e.sumPeakProfile = std::move(profile);
            e.lineModel = withSums.model(alpha);
            for (std::size_t i = 0; i < counts.size(); ++i) e.lineModel[i] += e.sumPeakAmount * e.sumPeakProfile[i];
            e.parameters += 1;
        }
    }
    e.setup = std::move(setup);
    const ContinuumFit continuum = fitContinuum(counts, e.lineModel, trial.calibration, range.first, range.end, final);
    e.continuum = continuum.counts;
    e.parameters += continuum.parameters;
    e.channels = range.end - range.first;
    double sum = 0;
    for (std::size_t i = range.first; i < range.end; ++i) {
        const double residual = counts[i] - e.lineModel[i] - e.continuum[i];
        sum += residual * residual / std::max(1.0, counts[i]);
    }
    e.chiSquare = sum;
    return e;
}

// The chi-square sum of a trial, or infinity where the response has no value for it.
double chiSquareOf(const std::vector<double>& counts, const std::vector<FamilyLines>& families, const Trial& trial,
                   const FitRange& range, std::size_t filterFirst, const FitOptions& options) {
    try {
        return evaluate(counts, families, trial, range, filterFirst, options, false).chiSquare;
    } catch (const AnalysisError&) {
        return infinity;
    }
}

// Moves each of the parameters in turn within [low, high] by parabolic steps, a few rounds,
// from `x`; returns the least objective found, `x` set to where.
double minimiseWithin(const std::function<double(const std::vector<double>&)>& objective, std::vector<double>& x,
                      const std::vector<double>& low, const std::vector<double>& high, int rounds) {
    const std::size_t n = x.size();
    const auto bounded = [&](const std::vector<double>& trial) {
        for (std::size_t p = 0; p < n; ++p)
            if (trial[p] < low[p] || trial[p] > high[p]) return infinity;
        return objective(trial);
    };
    double best = bounded(x);
    std::vector<double> steps(n);
    for (std::size_t p = 0; p < n; ++p) steps[p] = (high[p] - low[p]) / 8;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < n; ++p) {
            if (!(steps[p] > 0)) continue;
            const double centre = x[p], s = steps[p];
            const auto at = [&](double value) {
                std::vector<double> trial = x;
                trial[p] = value;
                return bounded(trial);
            };
            const double below = at(centre - s), above = at(centre + s);
            double candidate = centre, candidateValue = best;
            const double curvature = below + above - 2 * best;
            if (std::isfinite(below) && std::isfinite(above) && curvature > 0) {
                const double vertex = centre + std::clamp(0.5 * s * (below - above) / curvature, -2 * s, 2 * s);
                candidateValue = at(vertex);
                candidate = vertex;
            }
            if (below < candidateValue && below <= above) candidate = centre - s, candidateValue = below;
            if (above < candidateValue) candidate = centre + s, candidateValue = above;
            if (candidateValue < best) {
                x[p] = candidate;
                best = candidateValue;
            }
            steps[p] *= 0.6;
        }
    }
    return best;
}

// A chi-square sum `trial` lower than `kept` by more than noise and small misfits would lower it.
bool clearlyBetter(double trial, double kept) {
    return std::isfinite(kept) && kept - trial > std::max(clearImprovementCounts, clearImprovementShare * kept);
}

// The line shape: tail share at 1 keV, its fall with energy, tail length, shelf share; the bounds
// of the search for them.
LineShape shapeOf(const std::vector<double>& p) { return {p[0], p[1], p[2], p[3]}; }
std::vector<double> parametersOf(const LineShape& s) { return {s.tailAt1Kev, s.tailPower, s.tailLengthSigmas, s.shelfAt1Kev}; }
const std::vector<double> shapeLow = {0, 0, 0.2, 0}, shapeHigh = {0.4, 3, 5, 0.05};

LineShape fittedShape(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                      const Calibration& calibration, const FitRange& range, std::size_t filterFirst,
                      const FitOptions& options) {
    std::vector<double> p = {0.05, 1, 1, 0.002};
    const std::vector<double>& low = shapeLow;
    const std::vector<double>& high = shapeHigh;
    const double flat = chiSquareOf(counts, families, {calibration, {}}, range, filterFirst, options);
    const double tailed = minimiseWithin(
        [&](const std::vector<double>& x) {
            return chiSquareOf(counts, families, {calibration, shapeOf(x)}, range, filterFirst, options);
        },
        p, low, high, 5);
    return clearlyBetter(tailed, flat) ? shapeOf(p) : LineShape{};
}

// The fitted line shape's own uncertainty added to the amounts' sigmas: the shape parameters'
// covariance from the curvature (Hessian) of the chi-square sum about the fitted shape, 2 H^-1,
// times the reduced chi-square `misfit` where the model misses by more than noise, carried to
// each amount by its gradient: g^T C g. A parameter at a bound of its search is passed over.
void addShapeUncertainty(std::vector<LineIntensity>& lines, const std::vector<double>& counts,
                         const std::vector<FamilyLines>& families, const Trial& trial, const FitRange& range,
                         std::size_t filterFirst, const FitOptions& options, double chiSquare, double misfit) {
    const std::vector<double> p = parametersOf(trial.shape);
    std::vector<std::size_t> free;
    std::vector<double> step;
    for (std::size_t k = 0; k < p.size(); ++k) {
        // A step of 2 % of the search's span, shorter near a bound; none at the bound itself.
        const double span = shapeHigh[k] - shapeLow[k];
        const double h = std::min({0.02 * span, (p[k] - shapeLow[k]) / 2, (shapeHigh[k] - p[k]) / 2});
        if (h > 1e-4 * span) free.push_back(k), step.push_back(h);
    }
    const std::size_t m = free.size();
    if (m == 0) return;
    // The model at p moved by a and b steps along free parameters i and j.
    const auto at = [&](std::size_t i, double a, std::size_t j, double b) {
        std::vector<double> q = p;
        q[free[i]] += a * step[i];
        q[free[j]] += b * step[j];
        return evaluate(counts, families, {trial.calibration, shapeOf(q)}, range, filterFirst, options, options.sumPeaks, true);
    };
    std::vector<double> hessian(m * m, 0.0);
    std::vector<std::vector<double>> gradient(lines.size(), std::vector<double>(m, 0.0));
    try {
        for (std::size_t i = 0; i < m; ++i) {
            const Evaluation lower = at(i, -1, i, 0), upper = at(i, 1, i, 0);
            hessian[i * m + i] = (lower.chiSquare + upper.chiSquare - 2 * chiSquare) / (step[i] * step[i]);
            for (std::size_t f = 0; f < lines.size(); ++f)
                gradient[f][i] = (upper.lines[f].intensity - lower.lines[f].intensity) / (2 * step[i]);
            for (std::size_t j = 0; j < i; ++j) {
                const double mixed = at(i, 1, j, 1).chiSquare - at(i, 1, j, -1).chiSquare - at(i, -1, j, 1).chiSquare +
                                     at(i, -1, j, -1).chiSquare;
                hessian[i * m + j] = hessian[j * m + i] = mixed / (4 * step[i] * step[j]);
            }
        }
    } catch (const AnalysisError&) {
        return;  // the response has no value so near a bound: the counting sigmas stand
    }
    if (!invertSymmetric(hessian, m)) return;  // not a minimum in every direction
    for (std::size_t f = 0; f < lines.size(); ++f) {
        double variance = 0;
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j) variance += gradient[f][i] * 2 * misfit * hessian[i * m + j] * gradient[f][j];
        if (variance > 0) lines[f].sigma = std::sqrt(lines[f].sigma * lines[f].sigma + variance);
    }
}

// The FWHM at Mn Ka that fits the spectrum's lines best, by golden-section search over 40 to 300 eV.
double estimatedResolution(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                           const Trial& start, const FitRange& range, std::size_t filterFirst,
                           const FitOptions& options) {
    const auto at = [&](double fwhm) {
        Trial t = start;
        t.calibration.fwhmMnKaEv = fwhm;
        return chiSquareOf(counts, families, t, range, filterFirst, options);
    };
    const double ratio = 0.6180339887498949;
    double a = 40, b = 300;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = at(c), fd = at(d);
    while (b - a > 0.5) {
        if (fc < fd) {
            b = d, d = c, fd = fc;
            c = b - ratio * (b - a);
            fc = at(c);
        } else {
            a = c, c = d, fc = fd;
            d = a + ratio * (b - a);
            fd = at(d);
        }
    }
    if (!std::isfinite(std::min(fc, fd)))
        throw AnalysisError("The resolution cannot be estimated from the spectrum: no line fits it");
    return fc < fd ? c : d;
}

// The channels within two FWHM of the families' lines: there a calibration shows itself, and
// peaks the families do not explain elsewhere do not pull it.
std::vector<char> nearLines(const std::vector<FamilyLines>& families, const Calibration& c, std::size_t channels) {
    std::vector<char> near(channels, 0);
    for (const FamilyLines& family : families)
        for (const XrayLine& line : family.lines) {
            if (line.weight < 0.01) continue;
            double reach = 0;
            try {
                reach = 2 * fwhmAtEv(c, line.energyEv);
            } catch (const AnalysisError&) {
                continue;  // below the energies the resolution law holds for
            }
            const std::size_t a = channelAt(c, line.energyEv - reach, channels);
            const std::size_t b = channelAt(c, line.energyEv + reach, channels);
            for (std::size_t i = a; i < b; ++i) near[i] = 1;
        }
    return near;
}

// The file's calibration, or a refined one within the bounds where it lowers the chi-square near
// the lines clearly. Moved are the energy shifts at the lowest and the highest fitted alpha group
// (offset and gain are strongly correlated over a few lines, those shifts nearly independent) and
// the FWHM; the offset and gain they imply must stay within offsetReachEv and gainReach.
Calibration bestCalibration(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                            const Trial& start, const FitRange& range, std::size_t filterFirst,
                            const FitOptions& options, bool moveResolution, bool& refined) {
    refined = false;
    const Calibration& c = start.calibration;
    double lowEv = infinity, highEv = -infinity;
    for (const FamilyLines& family : families) {
        const double e = family.alphaEnergyEv();
        if (e < range.lowEv || e > range.highEv) continue;
        lowEv = std::min(lowEv, e);
        highEv = std::max(highEv, e);
    }
    if (!(lowEv <= highEv)) return c;
    const double low = (lowEv - c.offsetEv) / c.gainEv, high = (highEv - c.offsetEv) / c.gainEv;
    const bool twoAnchors = high - low > 50;
    bool inBounds = true;
    const auto trialAt = [&](const std::vector<double>& x) {
        Trial t = start;
        const double slope = twoAnchors ? (x[1] - x[0]) / (high - low) : 0;
        t.calibration.gainEv = c.gainEv + slope;
        t.calibration.offsetEv = c.offsetEv + x[0] - slope * low;
        t.calibration.fwhmMnKaEv = c.fwhmMnKaEv * (1 + x[2]);
        inBounds = std::fabs(slope) <= gainReach * c.gainEv &&
                   std::fabs(t.calibration.offsetEv - c.offsetEv) <= offsetReachEv;
        return t;
    };
    const std::vector<char> near = nearLines(families, c, counts.size());
    const auto chiSquareNearLines = [&](const Trial& t) {
        try {
            const Evaluation e = evaluate(counts, families, t, range, filterFirst, options, false);
            double sum = 0;
            for (std::size_t i = range.first; i < range.end; ++i) {
                if (!near[i]) continue;
                const double residual = counts[i] - e.lineModel[i] - e.continuum[i];
                sum += residual * residual / std::max(1.0, counts[i]);
            }
            return sum;
        } catch (const AnalysisError&) {
            return infinity;
        }
    };
    const double kept = chiSquareNearLines(start);
    std::vector<double> x = {0, 0, 0};
    const double reachLow = offsetReachEv + gainReach * c.gainEv * low;
    const double reachHigh = offsetReachEv + gainReach * c.gainEv * high;
    const double best = minimiseWithin(
        [&](const std::vector<double>& v) {
            const Trial t = trialAt(v);
            return inBounds ? chiSquareNearLines(t) : infinity;
        },
        x, {-reachLow, twoAnchors ? -reachHigh : 0, moveResolution ? -resolutionReach : 0},
        {reachLow, twoAnchors ? reachHigh : 0, moveResolution ? resolutionReach : 0}, 6);
    if (clearlyBetter(best, kept)) {
        refined = true;
        return trialAt(x).calibration;
    }
    return c;
}

}  // namespace

std::string familyName(const FamilyLines& family) {
    return upperCased(elementSymbol(family.atomicNumber)) + " " + letterOf(family.family);
}

FitRange fitRangeOf(const std::vector<double>& counts, const Calibration& calibration, double lowLimitEv,
                    double beamKv) {
    FitRange range;
    const std::size_t n = counts.size();
    if (!std::isfinite(calibration.offsetEv) || !std::isfinite(calibration.gainEv) || !(calibration.gainEv > 0))
        throw AnalysisError("The calibration's offset and gain give no channel energies");
    // A noise peak: counts at 0 eV well above those where they stop falling away from it.
    const double zero = -calibration.offsetEv / calibration.gainEv;
    if (zero >= 0 && zero < double(n) - 3) {
        const std::size_t z = static_cast<std::size_t>(std::lround(zero));
        const auto smoothed = [&](std::size_t i) {
            const std::size_t a = i > 0 ? i - 1 : 0, b = std::min(n - 1, i + 1);
            double sum = 0;
            for (std::size_t j = a; j <= b; ++j) sum += counts[j];
            return sum / double(b - a + 1);
        };
        std::size_t i = z;
        while (i + 2 < n && smoothed(i + 1) < smoothed(i)) ++i;
        const double peak = std::max(counts[z], smoothed(z));
        if (i > z && peak > 3 * smoothed(i) + 10) range.noisePeakEndEv = calibration.channelEnergyEv(double(i) + 0.5);
    }
    range.lowEv = std::max(lowLimitEv, range.noisePeakEndEv);
    range.first = channelAt(calibration, range.lowEv, n);
    range.end = n;
    if (beamKv > 0) range.end = std::max(range.first, std::min(n, channelAt(calibration, 1000 * beamKv, n)));
    if (range.end <= range.first + 16)
        throw AnalysisError("The spectrum has too few channels above " + std::to_string(int(std::lround(range.lowEv))) +
                            " eV to be fitted");
    range.lowEv = calibration.channelEnergyEv(double(range.first) - 0.5);
    range.highEv = calibration.channelEnergyEv(double(range.end) - 0.5);
    return range;
}

FamilyFit::FamilyFit(const std::vector<FamilyLines>& families, const Calibration& calibration,
                     const std::vector<double>& weighting, const FitSetup& setup)
    : profiles_(profilesOf(families, calibration, weighting.size(), setup)),
      fitted_(familiesInRange(profiles_, setupFirst(setup, calibration), setupEnd(setup, weighting.size()))),
      fit_(referencesOf(families, profiles_, fitted_, setup.extras), filterFor(calibration), weighting,
           setupFirst(setup, calibration), setupEnd(setup, weighting.size())) {}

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

SpectrumFit fitSpectrum(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                        const Calibration& calibration, const FitOptions& options) {
    if (families.empty()) throw AnalysisError("No line family to fit");
    SpectrumFit result;
    result.range = fitRangeOf(counts, calibration, options.lowLimitEv, options.beamKv);
    // Where a noise peak lies below the range, the filter must not reach into it.
    const std::size_t filterFirst =
        result.range.first + (result.range.noisePeakEndEv > 0 ? filterFor(calibration).halfWidth() : 0);
    Trial trial{calibration, options.shape.value_or(LineShape{})};
    std::size_t nonlinear = 0;
    if (!options.resolutionKnown) {
        trial.calibration.fwhmMnKaEv = estimatedResolution(counts, families, trial, result.range, filterFirst, options);
        result.resolutionEstimated = true;
        ++nonlinear;
    }
    // The shape at the file's calibration, then the calibration with that shape; where the
    // calibration moved, the shape once more at the new one and the calibration again from the
    // file's, so that neither takes up what the other should (a tail shifts a peak's centroid, a
    // misplaced peak looks like a tail).
    // `given`: the file's calibration with the resolution given or estimated; a refinement that is
    // not kept falls back to it, not to the one a previous pass refined.
    Calibration given = trial.calibration;
    const bool fitShape = !options.shape && options.fitShape;
    for (int pass = 0; pass < 2; ++pass) {
        if (fitShape) {
            trial.shape = fittedShape(counts, families, trial.calibration, result.range, filterFirst, options);
            if (!options.resolutionKnown) {
                Trial estimate{given, trial.shape};
                given.fwhmMnKaEv = estimatedResolution(counts, families, estimate, result.range, filterFirst, options);
                trial.calibration.fwhmMnKaEv = given.fwhmMnKaEv;
            }
        }
        if (!options.refine) break;
        const Trial fromFile{given, trial.shape};
        trial.calibration = bestCalibration(counts, families, fromFile, result.range, filterFirst, options, true,
                                            result.calibrationRefined);
        if (!result.calibrationRefined || !fitShape) break;
    }
    if (trial.shape.tailAt1Kev > 0 || trial.shape.shelfAt1Kev > 0) nonlinear += 4;
    if (result.calibrationRefined) nonlinear += 3;
    Evaluation e = evaluate(counts, families, trial, result.range, filterFirst, options, options.sumPeaks, true);
    result.calibration = trial.calibration;
    result.shape = trial.shape;
    result.setup = std::move(e.setup);
    result.lines = std::move(e.lines);
    result.filteredReducedChiSquare = e.filteredReducedChiSquare;
    result.parameters = e.parameters + nonlinear;
    if (e.channels <= result.parameters)
        throw AnalysisError("The spectrum has fewer fitted channels (" + std::to_string(e.channels) +
                            ") than the model has parameters (" + std::to_string(result.parameters) + ")");
    result.reducedChiSquare = e.chiSquare / double(e.channels - result.parameters);
    if (fitShape && (trial.shape.tailAt1Kev > 0 || trial.shape.shelfAt1Kev > 0))
        addShapeUncertainty(result.lines, counts, families, trial, result.range, filterFirst, options, e.chiSquare,
                            std::max(1.0, result.reducedChiSquare));
    result.lineModel = std::move(e.lineModel);
    result.continuum = std::move(e.continuum);
    result.model.resize(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) result.model[i] = result.lineModel[i] + result.continuum[i];
    for (std::size_t f = 0; f < families.size(); ++f) {
        std::vector<double> family(counts.size());
        for (std::size_t i = 0; i < counts.size(); ++i) family[i] = result.lines[f].intensity * e.profiles[f].counts[i];
        result.familyModels.push_back(std::move(family));
    }
    result.sumPeakModel.assign(counts.size(), 0.0);
    if (!e.sumPeakProfile.empty()) {
        for (std::size_t i = 0; i < counts.size(); ++i) result.sumPeakModel[i] = e.sumPeakAmount * e.sumPeakProfile[i];
        for (std::size_t i = result.range.first; i < result.range.end; ++i) result.sumPeakCounts += result.sumPeakModel[i];
    }
    return result;
}

SpectrumFit fitSpectrum(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                        const Calibration& calibration, bool refine) {
    FitOptions options;
    options.refine = refine;
    return fitSpectrum(counts, families, calibration, options);
}

Calibration refineCalibration(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                              const Calibration& start) {
    FitOptions options;
    options.sumPeaks = false;
    options.fitShape = false;
    return fitSpectrum(counts, families, start, options).calibration;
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

std::vector<FamilyLines> excitedFamilies(int atomicNumber, double beamKv, double lowEv, double highEv) {
    std::vector<FamilyLines> families;
    for (FamilyLines& family : emittedFamilies(atomicNumber)) {
        const double alphaEv = family.alphaEnergyEv();
        if ((beamKv > 0 && family.edgeEv >= 1000 * beamKv) || alphaEv < lowEv || alphaEv > highEv) continue;
        families.push_back(std::move(family));
    }
    return families;
}

std::vector<FamilyLines> familiesToFit(const std::vector<FamilyLines>& requested, const std::vector<int>& strip,
                                      double beamKv, double lowEv, double highEv) {
    std::vector<FamilyLines> families = requested;
    std::vector<int> elements;
    for (const FamilyLines& f : requested) elements.push_back(f.atomicNumber);
    elements.insert(elements.end(), strip.begin(), strip.end());
    const auto present = [&](const FamilyLines& f) {
        return std::any_of(families.begin(), families.end(), [&](const FamilyLines& g) {
            return g.atomicNumber == f.atomicNumber && g.family == f.family;
        });
    };
    for (const int z : elements)
        for (const FamilyLines& f : excitedFamilies(z, beamKv, lowEv, highEv))
            if (!present(f)) families.push_back(f);
    return families;
}

std::vector<ResidualPeak> residualPeaks(const std::vector<double>& counts, const SpectrumFit& fit, double beamKv,
                                        std::size_t most) {
    const Calibration& c = fit.calibration;
    const std::size_t first = fit.range.first, end = fit.range.end;
    std::vector<double> significance(counts.size(), 0.0);
    for (std::size_t i = first; i < end; ++i) {
        const double energy = c.channelEnergyEv(double(i));
        double half = 0;
        try {
            half = 0.5 * fwhmAtEv(c, energy) / c.gainEv;
        } catch (const AnalysisError&) {
            half = 1;
        }
        const std::size_t reach = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(half)));
        const std::size_t a = std::max(first, i > reach ? i - reach : 0), b = std::min(end - 1, i + reach);
        double excess = 0, variance = 0;
        for (std::size_t j = a; j <= b; ++j) {
            excess += counts[j] - fit.model[j];
            variance += std::max(1.0, counts[j]);
        }
        significance[i] = excess / std::sqrt(variance);
    }
    std::vector<ResidualPeak> peaks;
    for (std::size_t i = first + 1; i + 1 < end; ++i)
        if (significance[i] > 5 && significance[i] >= significance[i - 1] && significance[i] > significance[i + 1])
            peaks.push_back({c.channelEnergyEv(double(i)), significance[i], {}, 0, false});
    // A peak whose excess counts (over a FWHM) are at most a quarter of the fitted lines' counts
    // within 1.5 FWHM of it is theirs: a tail or a weight drawn a little off, not a line missing.
    for (ResidualPeak& p : peaks) {
        const double fwhm = fwhmAtEv(c, std::max(p.energyEv, 200.0));
        const auto sumOver = [&](double halfWidthEv, bool excess) {
            const std::size_t a = std::max(first, channelAt(c, p.energyEv - halfWidthEv, counts.size()));
            const std::size_t b = std::min(end, channelAt(c, p.energyEv + halfWidthEv, counts.size()) + 1);
            double sum = 0;
            for (std::size_t j = a; j < b; ++j) sum += excess ? counts[j] - fit.model[j] : fit.lineModel[j];
            return sum;
        };
        p.excessCounts = sumOver(fwhm / 2, true);
        p.atFittedLines = p.excessCounts <= 0.25 * sumOver(1.5 * fwhm, false);
    }
    std::sort(peaks.begin(), peaks.end(),
              [](const ResidualPeak& a, const ResidualPeak& b) { return a.significance > b.significance; });
    // Peaks closer than a FWHM to a larger one are its shoulders.
    std::vector<ResidualPeak> kept;
    for (const ResidualPeak& p : peaks) {
        const double width = fwhmAtEv(c, std::max(p.energyEv, 200.0));
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const ResidualPeak& k) { return std::fabs(k.energyEv - p.energyEv) < width; }))
            kept.push_back(p);
        if (kept.size() == most) break;
    }
    for (ResidualPeak& p : kept) {
        const double reach = 0.5 * fwhmAtEv(c, std::max(p.energyEv, 200.0));
        for (int z = 4; z <= 95; ++z)
            for (const FamilyLines& family : excitedFamilies(z, beamKv, 0, 1e9))
                for (const XrayLine& line : family.lines) {
                    // "Si Ka" for Ka1 and Ka2: the group an analyst names.
                    const std::string name = elementSymbol(z) + " " + line.name.substr(0, 2);
                    if (line.weight >= 0.05 && std::fabs(line.energyEv - p.energyEv) <= reach &&
                        std::find(p.lines.begin(), p.lines.end(), name) == p.lines.end())
                        p.lines.push_back(name);
                }
    }
    return kept;
}

bool poorFit(const SpectrumFit& fit, const std::vector<ResidualPeak>& peaks) {
    double lineCounts = 0;
    for (std::size_t i = fit.range.first; i < fit.range.end; ++i) lineCounts += fit.lineModel[i];
    return fit.reducedChiSquare > poorFitReducedChiSquare &&
           std::any_of(peaks.begin(), peaks.end(), [&](const ResidualPeak& p) {
               return !p.atFittedLines && p.excessCounts >= poorFitShare * lineCounts;
           });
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
