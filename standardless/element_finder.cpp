// Legend: E energy (eV), F the detector's FWHM at E, Ep a residual peak's energy, r the residual
// (counts less the fit's model), s a window's significance (excess over its counting sigma),
// misfit the fit's own scatter around a peak in units of counting noise (1: as noise would be).
#include "standardless/element_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/checked_math.h"
#include "physics/line_intensity.h"
#include "spectrum/spectrum_fit.h"
#include "standardless/spectrum_analysis.h"
#include "xpp/atomic_data.h"

namespace xq::standardless {

namespace {

// A residual peak must stand this many sigma (counting noise times misfit) to be looked at.
constexpr double peakSigmas = 5.0;
// A peak is searched at most this many times; each search adds an element or leaves the peak.
constexpr int mostSearches = 40;
// Line groups: lines closer than this share of the FWHM are one group; a group this many FWHM
// from the peak is resolvable from it; a line within this share of the FWHM lies on the peak.
constexpr double groupedFwhm = 0.5;
constexpr double resolvedFwhm = 1.5;
constexpr double onPeakFwhm = 0.5;
// The misfit around a peak is taken over this many FWHM either side, outside one FWHM.
constexpr double misfitReachFwhm = 3.0;
// A candidate must take away at least this share of the chi-square within a FWHM of its peak.
constexpr double explainedShare = 0.5;
// The most a sum peak holds of the weaker of its two lines, and an escape peak of its parent's
// escape share (detectors pile up a few per cent at high count rates; the escape peak's model is
// a simple one).
constexpr double maximumSumShare = 0.05;
constexpr double escapeAllowance = 3.0;
// Lines weaker than this (per alpha count) are not checked.
constexpr double checkedWeight = 0.02;

double fwhmAt(const spectrum::Calibration& c, double energyEv) { return spectrum::fwhmAtEv(c, std::max(energyEv, 200.0)); }

struct Channels {
    std::size_t first = 0, end = 0;  // [first, end)
};

class Residual {
public:
    Residual(const std::vector<double>& counts, std::vector<double> model, const spectrum::Calibration& c, Channels range)
        : counts_(&counts), model_(std::move(model)), c_(c), range_(range) {}

    Channels around(double energyEv, double halfWidthEv) const {
        const double low = (energyEv - halfWidthEv - c_.offsetEv) / c_.gainEv;
        const double high = (energyEv + halfWidthEv - c_.offsetEv) / c_.gainEv;
        Channels w;
        w.first = static_cast<std::size_t>(std::clamp(std::ceil(low), double(range_.first), double(range_.end)));
        w.end = static_cast<std::size_t>(std::clamp(std::floor(high) + 1, double(range_.first), double(range_.end)));
        if (w.end < w.first) w.end = w.first;
        return w;
    }
    /// Counts less model over the window, and the counting variance there.
    std::pair<double, double> excess(Channels w) const {
        double e = 0, v = 0;
        for (std::size_t i = w.first; i < w.end; ++i) e += (*counts_)[i] - model_[i], v += std::max(1.0, (*counts_)[i]);
        return {e, v};
    }
    double chiSquare(Channels w) const {
        double sum = 0;
        for (std::size_t i = w.first; i < w.end; ++i) {
            const double r = (*counts_)[i] - model_[i];
            sum += r * r / std::max(1.0, (*counts_)[i]);
        }
        return sum;
    }
    /// The fit's scatter around E, outside one FWHM of it, in units of counting noise; at least 1.
    double misfit(double energyEv) const {
        const double f = fwhmAt(c_, energyEv);
        const Channels outer = around(energyEv, misfitReachFwhm * f), inner = around(energyEv, f);
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = outer.first; i < outer.end; ++i) {
            if (i >= inner.first && i < inner.end) continue;
            const double r = (*counts_)[i] - model_[i];
            sum += r * r / std::max(1.0, (*counts_)[i]), ++n;
        }
        return n == 0 ? 1.0 : std::sqrt(std::max(1.0, sum / double(n)));
    }
    /// Significance of the counts over the model within half a FWHM of each channel.
    std::vector<double> significance() const {
        std::vector<double> s(counts_->size(), 0.0);
        for (std::size_t i = range_.first; i < range_.end; ++i) {
            const double e = c_.channelEnergyEv(double(i));
            const auto [x, v] = excess(around(e, 0.5 * fwhmAt(c_, e)));
            s[i] = x / std::sqrt(v);
        }
        return s;
    }
    const spectrum::Calibration& calibration() const { return c_; }
    Channels range() const { return range_; }

private:
    const std::vector<double>* counts_;
    std::vector<double> model_;
    spectrum::Calibration c_;
    Channels range_;
};

// A smooth baseline under the peaks of a spectrum nothing has been fitted to yet: the counts'
// square roots clipped from wide to narrow windows (each channel at most the mean of its two
// neighbours at the window's reach), squared back.
std::vector<double> clippedBaseline(const std::vector<double>& counts, const spectrum::Calibration& c) {
    std::vector<double> v(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) v[i] = std::sqrt(std::max(0.0, counts[i]));
    // A window whose two ends cannot both lie in the spectrum clips nothing: the reach is held
    // within half the spectrum (a resolution of millions of channels would otherwise clip for hours).
    const double widthChannels = 2.0 * c.fwhmMnKaEv / c.gainEv;
    const std::size_t halfSpectrum = counts.size() / 2 + 1;
    const std::size_t reach = widthChannels >= double(halfSpectrum)
                                  ? halfSpectrum
                                  : std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(widthChannels)));
    std::vector<double> next = v;
    for (std::size_t k = reach; k >= 1; --k) {
        for (std::size_t i = k; i + k < v.size(); ++i) next[i] = std::min(v[i], 0.5 * (v[i - k] + v[i + k]));
        v = next;
    }
    for (double& x : v) x *= x;
    return v;
}

struct Candidate {
    ElementFamilies families;
    bool given = false;
};

std::vector<spectrum::FamilyLines> fittedFamilies(const std::vector<Candidate>& elements) {
    return fittedFamiliesOf(elements);
}

std::string lineText(int z, const std::string& line) { return spectrum::elementSymbol(z) + " " + line; }

// The recorded alpha-group counts of each family of an element per count of one of them, from
// the pure element's physics and the detector; nothing for a family the physics does not cover.
std::optional<double> recordedRatio(const spectrum::FamilyLines& family, const spectrum::FamilyLines& to,
                                    const ElementSearch& search) {
    const auto recorded = [&](const spectrum::FamilyLines& f) -> std::optional<double> {
        try {
            const xpp::XrayLine line{f.atomicNumber, f.family, xpp::LineBranch::alpha};
            const physics::EmissionParameters p = physics::emissionParameters(line);
            const physics::EmittedIntensity e = physics::emittedIntensity(
                xpp::pureElement(f.atomicNumber), p, {search.beamKv, search.takeOffDeg}, xpp::MacTable::heinrich);
            return e.emitted() * detector::efficiency(search.detector, p.energyKeV);
        } catch (const AnalysisError&) {
            return std::nullopt;
        }
    };
    const auto a = recorded(family), b = recorded(to);
    if (!a || !b || !(*b > 0)) return std::nullopt;
    // A family the detector all but stops gives no ratio that could confirm anything.
    const double ratio = *a / *b;
    if (!std::isfinite(ratio)) return std::nullopt;
    return ratio;
}

struct Group {
    double energyEv = 0;
    double weight = 0;  // per alpha count of its family
    std::string name;   // its strongest line
};

std::vector<Group> groupsOf(const spectrum::FamilyLines& family, const spectrum::Calibration& c) {
    std::vector<spectrum::XrayLine> lines;
    for (const spectrum::XrayLine& l : family.lines)
        if (l.weight >= checkedWeight * 0.25) lines.push_back(l);
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.energyEv < b.energyEv; });
    std::vector<Group> groups;
    double strongest = 0;
    for (const spectrum::XrayLine& l : lines) {
        if (!groups.empty() && l.energyEv - groups.back().energyEv < groupedFwhm * fwhmAt(c, l.energyEv)) {
            Group& g = groups.back();
            g.energyEv = (g.energyEv * g.weight + l.energyEv * l.weight) / (g.weight + l.weight);
            g.weight += l.weight;
            if (l.weight > strongest) g.name = l.name, strongest = l.weight;
        } else {
            groups.push_back({l.energyEv, l.weight, l.name});
            strongest = l.weight;
        }
    }
    return groups;
}

class Finder {
public:
    explicit Finder(const ElementSearch& search) : s_(search) {
        const spectrum::Calibration& c = search.calibration;
        if (!(c.fwhmMnKaEv > 0) || !std::isfinite(c.fwhmMnKaEv))
            throw AnalysisError("The resolution at Mn Ka must be a positive number of eV, not " +
                                std::to_string(c.fwhmMnKaEv));
        spectrum::FitOptions o;
        o.beamKv = search.beamKv;
        o.lowLimitEv = search.lowestEv;
        o.refine = false;
        o.fitShape = false;
        options_ = o;
        const spectrum::FitRange range = spectrum::fitRangeOf(search.counts, search.calibration, search.lowestEv, search.beamKv);
        range_ = {range.first, range.end};
        for (int z = 5; z <= 92; ++z) {
            const bool given = std::find(search.given.begin(), search.given.end(), z) != search.given.end();
            if (!given && !searchedElement(z)) continue;
            auto f = elementFamiliesOf(z, search.beamKv, search.lowestEv, search.topEv);
            if (f) pool_.push_back({std::move(*f), given});
        }
    }

    FoundElements find() {
        for (const int z : s_.given)
            for (const Candidate& c : pool_)
                if (c.families.atomicNumber == z) found_.push_back(c);
        Fitted current = fitOf(found_);
        for (int search = 0; search < mostSearches; ++search) {
            const std::optional<Peak> peak = largestPeak(current.residual);
            if (!peak) break;
            std::string reason;
            const std::optional<Candidate> taken = explain(*peak, current, reason);
            if (taken) {
                found_.push_back(*taken);
                current = fitOf(found_);
            } else {
                left_.push_back({peak->energyEv, peak->sigmas, reason});
            }
        }
        FoundElements result;
        for (const Candidate& c : found_) result.elements.push_back(c.families.atomicNumber);
        result.unexplained = left_;
        return result;
    }

private:
    struct Peak {
        double energyEv = 0;
        double sigmas = 0;  // over counting noise and misfit
        double misfit = 1;
    };
    struct Fitted {
        Residual residual;
        std::vector<spectrum::LineIntensity> lines;  // per fitted family
        double total = 0;                            // the measured families' counts
    };

    Fitted fitOf(const std::vector<Candidate>& elements) const {
        if (elements.empty())
            return {Residual(s_.counts, clippedBaseline(s_.counts, s_.calibration), s_.calibration, range_), {}, 0.0};
        const spectrum::SpectrumFit fit = spectrum::fitSpectrum(s_.counts, fittedFamilies(elements), s_.calibration, options_);
        double total = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) total += std::max(0.0, fit.lines[i].intensity);
        return {Residual(s_.counts, fit.model, s_.calibration, range_), fit.lines, total};
    }

    bool excluded(double energyEv) const {
        for (const UnexplainedPeak& p : left_)
            if (std::fabs(p.energyEv - energyEv) < fwhmAt(s_.calibration, p.energyEv)) return true;
        return false;
    }

    std::optional<Peak> largestPeak(const Residual& r) const {
        const std::vector<double> s = r.significance();
        std::optional<Peak> best;
        for (std::size_t i = range_.first + 1; i + 1 < range_.end; ++i) {
            if (!(s[i] > peakSigmas && s[i] >= s[i - 1] && s[i] > s[i + 1])) continue;
            const double e = s_.calibration.channelEnergyEv(double(i));
            if (excluded(e)) continue;
            const double misfit = r.misfit(e);
            const double sigmas = s[i] / misfit;
            if (sigmas >= peakSigmas && (!best || sigmas > best->sigmas)) best = Peak{e, sigmas, misfit};
        }
        return best;
    }

    // A sum peak of two of the strongest fitted lines, or an escape peak of one, at E that could
    // hold the peak's excess counts: a pair of lines piles up into at most maximumSumShare of the
    // weaker one's counts, an escape peak holds a few times the escape fraction of its parent's.
    std::string artefactAt(double energyEv, double excessCounts, const Fitted& current) const {
        const std::vector<spectrum::FamilyLines> families = fittedFamilies(found_);
        struct Strong {
            double energyEv, counts;
            std::string name;
        };
        std::vector<Strong> strong;
        for (std::size_t f = 0; f < families.size() && f < current.lines.size(); ++f)
            if (current.lines[f].intensity > 0)
                strong.push_back({families[f].alphaEnergyEv(), current.lines[f].intensity,
                                  lineText(families[f].atomicNumber, std::string(1, letterOf(families[f].family)) + "a")});
        std::sort(strong.begin(), strong.end(), [](const Strong& a, const Strong& b) { return a.counts > b.counts; });
        if (strong.size() > 6) strong.resize(6);
        const double reach = onPeakFwhm * fwhmAt(s_.calibration, energyEv);
        for (std::size_t a = 0; a < strong.size(); ++a) {
            for (std::size_t b = a; b < strong.size(); ++b)
                if (std::fabs(strong[a].energyEv + strong[b].energyEv - energyEv) <= reach &&
                    excessCounts <= maximumSumShare * std::min(strong[a].counts, strong[b].counts))
                    return "the sum peak of " + strong[a].name + " and " + strong[b].name;
            if (std::fabs(strong[a].energyEv - spectrum::siliconEscapeEv - energyEv) <= reach &&
                excessCounts <= escapeAllowance * spectrum::siliconEscapeFraction(strong[a].energyEv) * strong[a].counts)
                return "the escape peak of " + strong[a].name;
        }
        return {};
    }

    // The candidates with a family's alpha group on the peak, K families first, then L, then M.
    std::vector<std::pair<LineFamily, const Candidate*>> candidatesAt(double energyEv) const {
        std::vector<std::pair<LineFamily, const Candidate*>> at;
        const double reach = std::max(onPeakFwhm * fwhmAt(s_.calibration, energyEv), 1.5 * s_.calibration.gainEv);
        for (const Candidate& c : pool_) {
            if (std::any_of(found_.begin(), found_.end(),
                            [&](const Candidate& f) { return f.families.atomicNumber == c.families.atomicNumber; }))
                continue;
            std::vector<spectrum::FamilyLines> families = c.families.others;
            families.insert(families.begin(), c.families.measured);
            std::optional<LineFamily> matched;
            for (const spectrum::FamilyLines& f : families)
                if (std::fabs(f.alphaEnergyEv() - energyEv) <= reach && (!matched || f.family < *matched)) matched = f.family;
            if (matched) at.push_back({*matched, &c});
        }
        std::stable_sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return at;
    }

    struct Verdict {
        bool accepted = false;
        double localChiSquare = 0;
        std::string reason;
    };

    // Whether the candidate, fitted with the elements found, explains the peak and is confirmed.
    Verdict judge(const Candidate& c, LineFamily matched, const Peak& peak, const Fitted& before, bool artefact) const {
        Verdict v;
        const int z = c.families.atomicNumber;
        std::vector<Candidate> trial = found_;
        trial.push_back(c);
        const spectrum::SpectrumFit fit = spectrum::fitSpectrum(s_.counts, fittedFamilies(trial), s_.calibration, options_);
        const Residual after(s_.counts, fit.model, s_.calibration, range_);
        const double f = fwhmAt(s_.calibration, peak.energyEv);
        v.localChiSquare = after.chiSquare(after.around(peak.energyEv, misfitReachFwhm * f));
        const Channels core = before.residual.around(peak.energyEv, f);
        const std::string name = lineText(z, std::string(1, letterOf(c.families.measured.family)));

        // Its quantified family stands out of noise and misfit, and holds a share of the counts.
        const spectrum::LineIntensity& own = fit.lines[trial.size() - 1];
        const double alphaEv = c.families.measured.alphaEnergyEv();
        const double sigmas = own.sigma > 0 ? own.intensity / own.sigma : 0.0;
        double total = 0;
        for (std::size_t i = 0; i < trial.size(); ++i) total += std::max(0.0, fit.lines[i].intensity);
        if (sigmas < requiredSigmas(c.families.measured.family) * before.residual.misfit(alphaEv) ||
            own.intensity < identificationShare * total) {
            v.reason = name + " too weak (" + fixedText(sigmas) + " sigma)";
            return v;
        }
        if (after.chiSquare(core) > (1.0 - explainedShare) * before.residual.chiSquare(core)) {
            v.reason = name + " does not explain it";
            return v;
        }

        // Its families' line groups where they would be visible and resolvable from the peak.
        std::vector<const spectrum::FamilyLines*> families = {&c.families.measured};
        for (const spectrum::FamilyLines& o : c.families.others) families.push_back(&o);
        const spectrum::FamilyLines* onPeak = families[0];
        for (const spectrum::FamilyLines* fl : families)
            if (fl->family == matched) onPeak = fl;
        std::size_t onPeakIndex = trial.size() - 1;
        if (onPeak != families[0]) {
            const std::vector<spectrum::FamilyLines> all = fittedFamilies(trial);
            for (std::size_t i = trial.size(); i < all.size(); ++i)
                if (all[i].atomicNumber == z && all[i].family == matched) onPeakIndex = i;
        }
        const double alphaOnPeak = fit.lines[onPeakIndex].intensity;
        const std::vector<spectrum::FamilyLines> all = fittedFamilies(trial);
        int confirmed = 0;
        for (const spectrum::FamilyLines* fl : families) {
            // The family on the peak draws its other lines at the ratios of its profile: where the
            // fit then overshoots the counts, they are not there. Another family is fitted with an
            // amount of its own, which must reach what physics makes of the one on the peak; only
            // a family of higher energy is asked, whose lines the matrix, the window and the
            // chemical state change little (Dy M is confirmed by Dy L, Fe K not by Fe L).
            double predictedAlpha = alphaOnPeak, fittedAlpha = alphaOnPeak;
            if (fl != onPeak) {
                if (fl->alphaEnergyEv() < onPeak->alphaEnergyEv()) continue;
                const std::optional<double> ratio = recordedRatio(*fl, *onPeak, s_);
                if (!ratio) continue;
                predictedAlpha *= *ratio;
                for (std::size_t i = 0; i < all.size(); ++i)
                    if (all[i].atomicNumber == z && all[i].family == fl->family) fittedAlpha = fit.lines[i].intensity;
            }
            for (const Group& g : groupsOf(*fl, s_.calibration)) {
                const double width = fwhmAt(s_.calibration, g.energyEv);
                if (g.weight < checkedWeight || (fl == onPeak && std::fabs(g.energyEv - peak.energyEv) < resolvedFwhm * std::max(width, f)))
                    continue;
                if (g.energyEv < s_.lowestEv || g.energyEv > s_.topEv) continue;
                const Channels w = after.around(g.energyEv, width);
                if (w.end <= w.first) continue;
                const double predicted = 0.95 * predictedAlpha * g.weight;
                const auto [excess, variance] = after.excess(w);
                const double sigma = std::sqrt(variance) * before.residual.misfit(g.energyEv);
                if (predicted < confirmationSigmas * sigma) continue;
                const bool missing = fl == onPeak ? -excess > (1.0 - confirmationShare) * predicted && -excess > confirmationSigmas * sigma
                                                  : fittedAlpha < confirmationShare * predictedAlpha;
                if (missing) {
                    v.reason = name + ": its " + g.name + " at " + fixedText(g.energyEv / 1000, 2) + " keV is not there";
                    return v;
                }
                ++confirmed;
            }
        }
        if (artefact && confirmed == 0) {
            v.reason = name + " has no other line to confirm it";
            return v;
        }
        v.accepted = true;
        return v;
    }

    static std::string fixedText(double value, int decimals = 1) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return text;
    }

    std::optional<Candidate> explain(const Peak& peak, const Fitted& current, std::string& reason) const {
        const double f = fwhmAt(s_.calibration, peak.energyEv);
        const std::string artefact =
            artefactAt(peak.energyEv, current.residual.excess(current.residual.around(peak.energyEv, f)).first, current);
        const auto candidates = candidatesAt(peak.energyEv);
        if (candidates.empty()) {
            reason = artefact.empty() ? "no element's line" : artefact;
            return std::nullopt;
        }
        std::string refusals;
        for (std::size_t i = 0; i < candidates.size();) {
            // The candidates of one family letter compete; the best explanation among them wins.
            const LineFamily family = candidates[i].first;
            const Candidate* best = nullptr;
            double bestChiSquare = 0;
            for (; i < candidates.size() && candidates[i].first == family; ++i) {
                const Verdict v = judge(*candidates[i].second, family, peak, current, !artefact.empty());
                if (v.accepted && (!best || v.localChiSquare < bestChiSquare)) best = candidates[i].second, bestChiSquare = v.localChiSquare;
                if (!v.accepted && refusals.size() < 160) refusals += (refusals.empty() ? "" : "; ") + v.reason;
            }
            if (best) return *best;
        }
        reason = (artefact.empty() ? std::string() : artefact + "; ") + refusals;
        return std::nullopt;
    }

    const ElementSearch& s_;
    spectrum::FitOptions options_;
    Channels range_;
    std::vector<Candidate> pool_;
    std::vector<Candidate> found_;
    std::vector<UnexplainedPeak> left_;
};

}  // namespace

bool searchedElement(int z) {
    if (z < 5 || z > 92) return false;
    switch (z) {
        case 10: case 36: case 43: case 54: case 61: case 84: case 85: case 86: case 87: case 88: case 89: case 91:
            return false;
        default:
            return z <= 83 || z == 90 || z == 92;
    }
}

double requiredSigmas(LineFamily family) {
    return family == LineFamily::K ? identificationSigmas : family == LineFamily::L ? identificationSigmasL : identificationSigmasM;
}

std::optional<ElementFamilies> elementFamiliesOf(int z, double beamKv, double lowestEv, double topEv) {
    const auto family = quantifiedFamily(z, beamKv, topEv);
    if (!family) return std::nullopt;
    ElementFamilies e;
    e.atomicNumber = z;
    try {
        e.measured = spectrum::lineFamilyOf(z, *family);
    } catch (const AnalysisError&) {
        return std::nullopt;
    }
    const double alpha = e.measured.alphaEnergyEv();
    if (alpha < lowestEv || alpha > topEv) return std::nullopt;
    for (const LineFamily other : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        if (other == *family) continue;
        try {
            spectrum::FamilyLines f = spectrum::lineFamilyOf(z, other);
            if (f.edgeEv < 1000 * beamKv && f.alphaEnergyEv() >= lowestEv && f.alphaEnergyEv() <= topEv)
                e.others.push_back(std::move(f));
        } catch (const AnalysisError&) {
            // no such family
        }
    }
    return e;
}

FoundElements findElements(const ElementSearch& search) { return Finder(search).find(); }

}  // namespace xq::standardless
