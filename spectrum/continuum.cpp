// B-splines by the Cox-de Boor recursion on knots t; the basis functions B_j, j = 0 .. knots - 5,
// each nonzero on [t_j, t_{j+4}), add up to 1 across the range.
#include "spectrum/continuum.h"

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"
#include "spectrum/filter_fit.h"

namespace xq::spectrum {

namespace {

constexpr int degree = 3;

// The share of a line's counts its drawn shape may miss by, channel by channel, on real spectra
// (tails, line weights within an L or M family).
constexpr double lineShapeShare = 0.3;

// The FWHM at an energy, held at two channels where the resolution law has no value.
double knotWidthAt(const Calibration& c, double energyEv) {
    const double squared = c.fwhmMnKaEv * c.fwhmMnKaEv + fanoSlopeEv * (energyEv - mnKaEv);
    return std::max(2 * c.gainEv, std::sqrt(std::max(0.0, squared)));
}

std::vector<double> knotsOver(const Calibration& c, double lowEv, double highEv) {
    std::vector<double> inner = {lowEv};
    for (double e = lowEv + continuumKnotFwhms * knotWidthAt(c, lowEv); e < highEv;
         e += continuumKnotFwhms * knotWidthAt(c, e))
        inner.push_back(e);
    // The last interval at least half a spacing long.
    if (inner.size() > 1 && highEv - inner.back() < 0.5 * continuumKnotFwhms * knotWidthAt(c, inner.back()))
        inner.pop_back();
    inner.push_back(highEv);
    std::vector<double> knots;
    const double before = inner.size() > 1 ? inner[1] - inner[0] : highEv - lowEv;
    const double after = inner.size() > 1 ? inner[inner.size() - 1] - inner[inner.size() - 2] : highEv - lowEv;
    for (int k = degree; k > 0; --k) knots.push_back(lowEv - k * before);
    knots.insert(knots.end(), inner.begin(), inner.end());
    for (int k = 1; k <= degree; ++k) knots.push_back(highEv + k * after);
    return knots;
}

// The degree + 1 basis functions nonzero at x, from index `span` - degree, into `values`.
std::size_t basisAt(const std::vector<double>& t, double x, double values[degree + 1]) {
    std::size_t span = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin()) - 1;
    span = std::clamp<std::size_t>(span, degree, t.size() - degree - 2);
    double left[degree + 1], right[degree + 1];
    values[0] = 1;
    for (int j = 1; j <= degree; ++j) {
        left[j] = x - t[span + 1 - j];
        right[j] = t[span + j] - x;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            const double term = values[r] / (right[r + 1] + left[j - r]);
            values[r] = saved + right[r + 1] * term;
            saved = left[j - r] * term;
        }
        values[j] = saved;
    }
    return span - degree;
}

}  // namespace

namespace {

// The spline's coefficients that meet `targets` (one per channel of [first, end)) with weights
// `weights`, the basis at each channel given.
std::vector<double> coefficientsOf(const std::vector<double>& targets, const std::vector<double>& weights,
                                   const std::vector<std::size_t>& startOf, const std::vector<double>& basis,
                                   std::size_t first, std::size_t end, std::size_t k) {
    std::vector<double> normal(k * k, 0.0), right(k, 0.0);
    for (std::size_t i = first; i < end; ++i) {
        const double w = weights[i - first];
        const double* b = basis.data() + (i - first) * (degree + 1);
        const std::size_t s = startOf[i - first];
        const double r = targets[i - first];
        for (int a = 0; a <= degree; ++a) {
            right[s + a] += w * b[a] * r;
            for (int c = 0; c <= degree; ++c) normal[(s + a) * k + s + c] += w * b[a] * b[c];
        }
    }
    if (!invertSymmetric(normal, k)) return {};
    std::vector<double> coefficient(k, 0.0);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t c = 0; c < k; ++c) coefficient[a] += normal[a * k + c] * right[c];
    return coefficient;
}

}  // namespace

ContinuumFit fitContinuum(const std::vector<double>& counts, const std::vector<double>& lines,
                          const Calibration& calibration, std::size_t first, std::size_t end, bool underOvershoots) {
    end = std::min(end, counts.size());
    if (end <= first + 8) throw AnalysisError("The fitted range is too short for the continuum (" +
                                              std::to_string(end > first ? end - first : 0) + " channels)");
    const double lowEv = calibration.channelEnergyEv(double(first) - 0.5);
    const double highEv = calibration.channelEnergyEv(double(end) - 0.5);
    const std::vector<double> knots = knotsOver(calibration, lowEv, highEv);
    const std::size_t k = knots.size() - degree - 1;
    const std::size_t n = end - first;
    std::vector<std::size_t> startOf(n);
    std::vector<double> basis(n * (degree + 1)), weights(n);
    for (std::size_t i = first; i < end; ++i) {
        startOf[i - first] = basisAt(knots, calibration.channelEnergyEv(double(i)), basis.data() + (i - first) * (degree + 1));
        weights[i - first] = 1 / std::max(1.0, counts[i]);
    }
    const auto curveOf = [&](const std::vector<double>& coefficient) {
        std::vector<double> curve(counts.size(), 0.0);
        for (std::size_t i = first; i < end; ++i) {
            const double* b = basis.data() + (i - first) * (degree + 1);
            double sum = 0;
            for (int a = 0; a <= degree; ++a) sum += coefficient[startOf[i - first] + a] * b[a];
            curve[i] = sum;
        }
        return curve;
    };
    std::vector<double> targets(n);
    for (std::size_t i = 0; i < n; ++i) targets[i] = counts[first + i] - lines[first + i];
    std::vector<double> coefficient = coefficientsOf(targets, weights, startOf, basis, first, end, k);
    if (coefficient.empty()) throw AnalysisError("The continuum cannot be fitted over the spectrum's range");
    ContinuumFit fit;
    fit.parameters = k;
    fit.counts = curveOf(coefficient);
    // Peaks the lines do not explain would lift the curve under them and about them: the channels
    // more than 3 sigma above it, and a FWHM either side, weigh a hundredth in a second fit (not
    // nothing, so that every spline coefficient stays determined).
    constexpr double clippedWeight = 0.01;
    std::vector<double> clipped = weights;
    for (std::size_t i = first; i < end; ++i) {
        if (counts[i] - lines[i] - fit.counts[i] <= 3 * std::sqrt(std::max(1.0, counts[i]))) continue;
        const double reach = knotWidthAt(calibration, calibration.channelEnergyEv(double(i))) / calibration.gainEv;
        const std::size_t r = static_cast<std::size_t>(std::ceil(reach));
        for (std::size_t j = (i - first > r ? i - first - r : 0); j < std::min(n, i - first + r + 1); ++j)
            clipped[j] = clippedWeight * weights[j];
    }
    const std::vector<double> second = coefficientsOf(targets, clipped, startOf, basis, first, end, k);
    if (!second.empty()) fit.counts = curveOf(second);
    if (!underOvershoots) return fit;
    // Under a line drawn higher than the counts show, the curve dips below the continuum the counts
    // on either side show, to make up for it; under one drawn lower, it rises. Where the lines are
    // the counts' larger part their shape decides the residual, not the counts' noise: each channel
    // weighs as the counts' variance together with a lineShapeShare of the lines' counts as a
    // further uncertainty, 1 / (max(counts, 1) + (lineShapeShare lines)^2), so that the curve there
    // runs as the channels about the lines show.
    std::vector<double> shaped = clipped;
    for (std::size_t i = 0; i < n; ++i) {
        const double shapeError = lineShapeShare * lines[first + i];
        shaped[i] = clipped[i] * std::max(1.0, counts[first + i]) / (std::max(1.0, counts[first + i]) + shapeError * shapeError);
    }
    const std::vector<double> third = coefficientsOf(targets, shaped, startOf, basis, first, end, k);
    if (!third.empty()) fit.counts = curveOf(third);
    return fit;
}

}  // namespace xq::spectrum
