// Counting uncertainty: I counts with sigma_I = sqrt(I) (or as given); r a result (weight or atomic per cent);
// h the difference step. dr/dI_j = (r(I_j + h) - r(I_j - h)) / (2 h), and
// sigma_r^2 = sum over j of (dr/dI_j sigma_I_j)^2, the intensities being independent.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/checked_math.h"
#include "xquant/xquant.h"

namespace xq {

namespace {

/// Halvings of a difference step that lost an analysis its value, before the fault is taken as its own.
constexpr int maxStepHalvings = 60;

float weightPercentOf(const ResultRow& row) {
    return storeFloat(100.0 * row.weightFraction, "the weight per cent");
}

// sigmas: the intensities' standard deviations, or null for sqrt(I).
CountingUncertainty uncertaintyWith(const MethodOptions& options, const Analysis& analysis,
                                    const PerElement* sigmas) {
    if (options.kRatioInput)
        throw AnalysisError("Counting uncertainties need counts: measured k-ratios carry none");
    refuseUnusableAnalysis(options, analysis);
    const int n = analysis.table.elementCount;
    std::array<double, maxElements + 1> weightVariance{}, atomicVariance{};

    for (int j = 1; j <= n; ++j) {
        const double counts = analysis.table[j].intensity;
        if (counts < 0)
            throw AnalysisError("The intensity of " + analysis.table[j].symbol +
                                " is negative: counts have no counting uncertainty");
        if (counts == 0) continue;  // no counts, no spread (and no step below 0)
        const double sigma = sigmas ? double((*sigmas)[static_cast<std::size_t>(j)]) : std::sqrt(counts);
        const double variance = sigma * sigma;
        // One standard deviation either side, but never down to 0 or below (fewer than 1 count).
        // An analysis that has a value can lose it by the step alone (a tiny first thinfilm intensity
        // halved makes its ratios overflow): the step is then halved until both sides have values,
        // as long as it does not round away; only then is the fault the analysis's own.
        double step = std::min(sigma, counts / 2);
        Analysis raised = analysis, lowered = analysis;
        MethodResult up, down;
        double actualStep = 0;
        for (int halvings = 0;; ++halvings, step /= 2) {
            raised.table[j].intensity = storeFloat(counts + step, "the raised intensity");
            // Among the smallest (subnormal) floats the lowered intensity can round to 0, which is
            // no longer the analysis: the difference is then taken on the raised side alone.
            const float lowest = storeFloat(counts - step, "the lowered intensity");
            lowered.table[j].intensity = lowest > 0 ? lowest : analysis.table[j].intensity;
            actualStep = double(raised.table[j].intensity) - lowered.table[j].intensity;
            const bool lastStep = halvings == maxStepHalvings ||
                                  storeFloat(counts + step / 2, "the raised intensity") ==
                                      storeFloat(counts - step / 2, "the lowered intensity");
            try {
                up = computeAnalysis(options, raised);
                down = computeAnalysis(options, lowered);
                break;
            } catch (const AnalysisError&) {
                if (lastStep) throw;
            }
        }
        for (int i = 1; i <= n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            const double weightSlope =
                (double(weightPercentOf(up.rows[k])) - weightPercentOf(down.rows[k])) / actualStep;
            const double atomicSlope =
                (double(up.rows[k].atomicPercent) - down.rows[k].atomicPercent) / actualStep;
            weightVariance[k] += weightSlope * weightSlope * variance;
            atomicVariance[k] += atomicSlope * atomicSlope * variance;
        }
    }

    CountingUncertainty uncertainty;
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        uncertainty.weightPercent[k] =
            storeFloat(std::sqrt(weightVariance[k]), "the weight per cent uncertainty");
        uncertainty.atomicPercent[k] =
            storeFloat(std::sqrt(atomicVariance[k]), "the atomic per cent uncertainty");
    }
    return uncertainty;
}

}  // namespace

CountingUncertainty countingUncertainty(const MethodOptions& options, const Analysis& analysis) {
    return uncertaintyWith(options, analysis, nullptr);
}

CountingUncertainty countingUncertainty(const MethodOptions& options, const Analysis& analysis,
                                        const PerElement& intensitySigmas) {
    return uncertaintyWith(options, analysis, &intensitySigmas);
}

}  // namespace xq
