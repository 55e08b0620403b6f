#include "standards/measured_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"

namespace xq::standards {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

double positiveKeyword(const std::optional<double>& value, const std::string& label, const char* keyword, const char* meaning) {
    if (!value) throw AnalysisError(label + ": no #" + std::string(keyword) + " (" + meaning + ")");
    if (!std::isfinite(*value) || !(*value > 0))
        throw AnalysisError(label + ": #" + std::string(keyword) + " is " + number(*value) + "; it must be above 0");
    return *value;
}

void checkSameConditions(const MeasuredSpectrum& a, const MeasuredSpectrum& b, const std::string& what) {
    if (std::fabs(a.beamKv - b.beamKv) > beamEnergyTolerance * std::max(a.beamKv, b.beamKv))
        throw AnalysisError(what + " at different beam energies: " + a.label + " at " + number(a.beamKv) + " kV, " +
                            b.label + " at " + number(b.beamKv) + " kV");
    if (a.takeOffDeg && b.takeOffDeg && std::fabs(*a.takeOffDeg - *b.takeOffDeg) > takeOffToleranceDeg)
        throw AnalysisError(what + " at different take-off angles: " + a.label + " at " + number(*a.takeOffDeg) +
                            " degrees, " + b.label + " at " + number(*b.takeOffDeg) + " degrees");
}

// The energies a spectrum's channels span (eV).
double lowestEv(const MeasuredSpectrum& s) { return s.channelEnergyEv(-0.5); }
double highestEv(const MeasuredSpectrum& s) { return s.channelEnergyEv(static_cast<double>(s.counts.size()) - 0.5); }

}  // namespace

MeasuredSpectrum measuredSpectrum(const spectrum::EmsaSpectrum& file, const std::string& label, DoseRule rule) {
    MeasuredSpectrum s;
    s.label = label;
    s.counts = file.counts;
    s.offsetEv = file.offsetEv;
    s.gainEv = file.gainEv;
    s.beamKv = positiveKeyword(file.beamKv, label, "BEAMKV", "beam energy, kV");
    s.takeOffDeg = file.takeOffDeg;
    s.fwhmMnKaEv = file.fwhmMnKaEv;
    s.liveTimeS = positiveKeyword(file.liveTimeS, label, "LIVETIME", "live time, s, needed for the dose");
    if (rule == DoseRule::liveTimeOnly) {
        s.dose = s.liveTimeS;
    } else {
        const std::optional<double> current = file.probeCurrentNa;
        if (!current)
            throw AnalysisError(label +
                                ": no #PROBECUR (probe current, nA, needed for the dose = live time x probe "
                                "current); --dose-from-counts normalises to the live time alone");
        s.dose = s.liveTimeS * positiveKeyword(current, label, "PROBECUR", "probe current, nA");
    }
    return s;
}

MeasuredSpectrum summedSpectrum(const std::vector<MeasuredSpectrum>& parts) {
    if (parts.empty()) throw AnalysisError("No spectrum to sum");
    MeasuredSpectrum sum = parts.front();
    for (std::size_t p = 1; p < parts.size(); ++p) {
        checkSameConditions(parts.front(), parts[p], "Spectra of one standard measured");
        // A part on other channels is resampled onto the first's; one that does not reach over all
        // of the first's fitted energies would leave counts out of the sum while its dose is added.
        const double slack = std::min(parts.front().gainEv, parts[p].gainEv);
        const double fittedFromEv = std::max(lowestEv(parts.front()), spectrum::lowestFittedEv);
        if (!sameChannels(parts.front(), parts[p]) &&
            (lowestEv(parts[p]) > fittedFromEv + slack || highestEv(parts[p]) < highestEv(parts.front()) - slack))
            throw AnalysisError("Spectra of one standard that cover different energies: " + parts.front().label + " " +
                                number(lowestEv(parts.front())) + " to " + number(highestEv(parts.front())) + " eV, " +
                                parts[p].label + " " + number(lowestEv(parts[p])) + " to " + number(highestEv(parts[p])) +
                                " eV; sum spectra of the same energies");
        const MeasuredSpectrum part = sameChannels(parts.front(), parts[p]) ? parts[p] : onChannelsOf(parts[p], parts.front());
        if (!part.variances.empty() && sum.variances.empty()) sum.variances = sum.counts;
        for (std::size_t i = 0; i < sum.counts.size(); ++i) {
            if (!sum.variances.empty()) sum.variances[i] += part.variances.empty() ? part.counts[i] : part.variances[i];
            sum.counts[i] += part.counts[i];
        }
        sum.liveTimeS += part.liveTimeS;
        sum.dose += part.dose;
        sum.label += "+" + part.label;
        if (!sum.takeOffDeg) sum.takeOffDeg = part.takeOffDeg;
        if (!sum.fwhmMnKaEv) sum.fwhmMnKaEv = part.fwhmMnKaEv;
    }
    return sum;
}

bool sameChannels(const MeasuredSpectrum& a, const MeasuredSpectrum& b) {
    if (a.counts.size() != b.counts.size()) return false;
    const double last = static_cast<double>(a.counts.size()) - 1;
    const double atFirst = a.offsetEv - b.offsetEv, atLast = atFirst + (a.gainEv - b.gainEv) * last;
    return std::max(std::fabs(atFirst), std::fabs(atLast)) <= 1e-6 * std::min(a.gainEv, b.gainEv);
}

namespace {

// The cumulative count C at the old channels' edges (C_k: counts below edge k, edge k at
// offset + gain (k - 1/2)) drawn between edges by the cubic Hermite curve whose slopes are the
// central differences (Catmull-Rom): C(x) = sum over four edges of w_k(x) C_k, the weights adding
// up to 1. The new channel between energies a and b holds C(b) - C(a): every count is kept, a peak
// a few channels wide keeps its shape, and each new count is a fixed combination of old ones, so
// its variance follows from theirs.
struct EdgeWeights {
    long first = 0;   // the first of the four edges
    double w[4] = {0, 0, 0, 0};
};

EdgeWeights edgeWeightsAt(double edge, long edges) {
    EdgeWeights e;
    const double floorEdge = std::floor(edge);
    const long k = static_cast<long>(floorEdge);
    const double t = edge - floorEdge, t2 = t * t, t3 = t2 * t;
    e.first = k - 1;
    e.w[0] = 0.5 * (-t3 + 2 * t2 - t);
    e.w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    e.w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
    e.w[3] = 0.5 * (t3 - t2);
    (void)edges;
    return e;
}

}  // namespace

MeasuredSpectrum onChannelsOf(const MeasuredSpectrum& spectrum, const MeasuredSpectrum& target) {
    MeasuredSpectrum moved = spectrum;
    moved.offsetEv = target.offsetEv;
    moved.gainEv = target.gainEv;
    moved.counts.assign(target.counts.size(), 0.0);
    moved.variances.assign(target.counts.size(), 0.0);
    const auto n = static_cast<long>(spectrum.counts.size());
    // C at the old edges 0 .. n, held flat beyond them.
    std::vector<double> cumulative(static_cast<std::size_t>(n + 1), 0.0);
    for (long i = 0; i < n; ++i) cumulative[std::size_t(i + 1)] = cumulative[std::size_t(i)] + spectrum.counts[std::size_t(i)];
    const auto edgeOf = [&](double energyEv) {
        return std::clamp((energyEv - spectrum.offsetEv) / spectrum.gainEv + 0.5, 0.0, static_cast<double>(n));
    };
    const auto at = [&](long k) { return cumulative[std::size_t(std::clamp(k, 0L, n))]; };
    const auto varianceOf = [&](long i) {
        if (i < 0 || i >= n) return 0.0;
        return spectrum.variances.empty() ? std::max(0.0, spectrum.counts[std::size_t(i)]) : spectrum.variances[std::size_t(i)];
    };
    for (std::size_t j = 0; j < moved.counts.size(); ++j) {
        const EdgeWeights a = edgeWeightsAt(edgeOf(target.channelEnergyEv(double(j) - 0.5)), n);
        const EdgeWeights b = edgeWeightsAt(edgeOf(target.channelEnergyEv(double(j) + 0.5)), n);
        double value = 0;
        for (int q = 0; q < 4; ++q) value += b.w[q] * at(b.first + q) - a.w[q] * at(a.first + q);
        moved.counts[j] = value;
        // d value / d y_i = sum over the edges k > i of the weight difference (edges held to [0, n]).
        double variance = 0;
        for (long i = a.first - 1; i < b.first + 4; ++i) {
            double derivative = 0;
            for (int q = 0; q < 4; ++q) {
                if (std::clamp(b.first + q, 0L, n) > i) derivative += b.w[q];
                if (std::clamp(a.first + q, 0L, n) > i) derivative -= a.w[q];
            }
            variance += derivative * derivative * varianceOf(i);
        }
        moved.variances[j] = variance;
    }
    return moved;
}

void checkComparable(const MeasuredSpectrum& unknown, const MeasuredSpectrum& standard) {
    checkSameConditions(unknown, standard, "Unknown and standard measured");
}

}  // namespace xq::standards
