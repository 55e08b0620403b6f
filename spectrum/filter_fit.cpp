// F the filter as a matrix (filtered = F y), X the filtered references over the fitted channels,
// W the diagonal weights; A = (X^T W X)^-1 X^T W, G = A F.
#include "spectrum/filter_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "core/checked_math.h"

namespace xq::spectrum {

TopHatFilter topHatFilter(double fwhmChannels) {
    // Wider than any spectrum: a resolution or channel width that cannot be meant.
    constexpr double widest = 100000;
    if (!(fwhmChannels <= widest)) {
        char width[32];
        std::snprintf(width, sizeof width, "%.6g", fwhmChannels);
        throw AnalysisError("A resolution of " + std::string(width) + " channels is wider than any spectrum's lines");
    }
    TopHatFilter filter;
    filter.halfCentre = static_cast<std::size_t>(std::max(1.0, std::round(fwhmChannels / 2)));
    const std::size_t m = filter.halfCentre;
    filter.kernel.assign(4 * m + 1, -1.0 / double(2 * m));
    for (std::size_t d = m; d <= 3 * m; ++d) filter.kernel[d] = 1.0 / double(2 * m + 1);
    return filter;
}

double filteredAt(const TopHatFilter& filter, const double* counts, std::size_t i) {
    const double* window = counts + (i - filter.halfWidth());
    double sum = 0;
    for (std::size_t d = 0; d < filter.kernel.size(); ++d) sum += filter.kernel[d] * window[d];
    return sum;
}

bool invertSymmetric(std::vector<double>& m, std::size_t k) {
    // Factor M = L L^T into the lower triangle.
    for (std::size_t j = 0; j < k; ++j) {
        double diagonal = m[j * k + j];
        for (std::size_t p = 0; p < j; ++p) diagonal -= m[j * k + p] * m[j * k + p];
        if (!(diagonal > 1e-12 * std::fabs(m[j * k + j])) || !(diagonal > 0)) return false;
        const double root = std::sqrt(diagonal);
        m[j * k + j] = root;
        for (std::size_t i = j + 1; i < k; ++i) {
            double sum = m[i * k + j];
            for (std::size_t p = 0; p < j; ++p) sum -= m[i * k + p] * m[j * k + p];
            m[i * k + j] = sum / root;
        }
    }
    // Inverse of L, then M^-1 = L^-T L^-1.
    std::vector<double> inverse(k * k, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        inverse[j * k + j] = 1 / m[j * k + j];
        for (std::size_t i = j + 1; i < k; ++i) {
            double sum = 0;
            for (std::size_t p = j; p < i; ++p) sum -= m[i * k + p] * inverse[p * k + j];
            inverse[i * k + j] = sum / m[i * k + i];
        }
    }
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = 0;
            for (std::size_t p = i; p < k; ++p) sum += inverse[p * k + i] * inverse[p * k + j];
            m[i * k + j] = m[j * k + i] = sum;
        }
    return true;
}

FilterFit::FilterFit(const std::vector<Reference>& references, const TopHatFilter& filter,
                     const std::vector<double>& weighting, std::size_t firstChannel, std::size_t endChannel)
    : channels_(weighting.size()), filter_(filter) {
    const std::size_t k = references.size();
    const std::size_t h = filter.halfWidth();
    if (k == 0) throw AnalysisError("Nothing to fit: no reference profiles");
    for (const Reference& reference : references) {
        if (reference.counts.size() != channels_)
            throw AnalysisError("The reference " + reference.name + " has " + std::to_string(reference.counts.size()) +
                                " channels, the spectrum " + std::to_string(channels_));
        names_.push_back(reference.name);
    }
    fitFirst_ = std::max(firstChannel, h);
    fitEnd_ = std::min(endChannel, channels_ > h ? channels_ - h : 0);
    if (fitEnd_ <= fitFirst_ + k)
        throw AnalysisError("The spectrum has too few channels for the filter fit (" + std::to_string(channels_) + ")");
    const std::size_t n = fitEnd_ - fitFirst_;

    // Filtered references and weights over the fitted channels. A channel's variance is that of
    // its filtered counts, each count at least 1 so that empty channels do not take all weight.
    filteredReferences_.assign(k * n, 0.0);
    weights_.assign(n, 0.0);
    for (std::size_t c = 0; c < k; ++c)
        for (std::size_t i = 0; i < n; ++i)
            filteredReferences_[c * n + i] = filteredAt(filter, references[c].counts.data(), fitFirst_ + i);
    for (std::size_t i = 0; i < n; ++i) {
        double variance = 0;
        for (std::size_t d = 0; d < filter.kernel.size(); ++d)
            variance += filter.kernel[d] * filter.kernel[d] * std::max(1.0, weighting[fitFirst_ + i - h + d]);
        weights_[i] = 1 / variance;
    }

    // Normal matrix X^T W X and its inverse.
    std::vector<double> normal(k * k, 0.0);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b <= a; ++b) {
            double sum = 0;
            for (std::size_t i = 0; i < n; ++i)
                sum += filteredReferences_[a * n + i] * weights_[i] * filteredReferences_[b * n + i];
            normal[a * k + b] = normal[b * k + a] = sum;
        }
    for (std::size_t a = 0; a < k; ++a)
        if (!(normal[a * k + a] > 0))
            throw AnalysisError("The reference " + names_[a] + " has nothing in the fitted energy range");
    if (!invertSymmetric(normal, k)) {
        std::string list;
        for (const std::string& name : names_) list += (list.empty() ? "" : ", ") + name;
        throw AnalysisError("The references " + list + " cannot be told apart by the fit");
    }

    // A = M^-1 X^T W over the fitted channels, then G = A F: each row of A spread by the filter.
    first_ = fitFirst_ - h;
    end_ = fitEnd_ + h;
    const std::size_t width = end_ - first_;
    gain_.assign(k * width, 0.0);
    std::vector<double> rowA(n);
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0;
            for (std::size_t b = 0; b < k; ++b) sum += normal[c * k + b] * filteredReferences_[b * n + i];
            rowA[i] = sum * weights_[i];
        }
        double* row = gain_.data() + c * width;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t d = 0; d < filter.kernel.size(); ++d) row[i + d] += rowA[i] * filter.kernel[d];
    }
    gainSquared_.resize(gain_.size());
    for (std::size_t i = 0; i < gain_.size(); ++i) gainSquared_[i] = gain_[i] * gain_[i];
    // A row of G is 0 away from the lines of its component and of those it overlaps: the fit of a
    // spectrum only visits the channels where it is not.
    rowFirst_.assign(k, 0);
    rowEnd_.assign(k, 0);
    for (std::size_t c = 0; c < k; ++c) {
        const double* row = gain_.data() + c * width;
        std::size_t lo = 0, hi = width;
        while (lo < width && row[lo] == 0) ++lo;
        while (hi > lo && row[hi - 1] == 0) --hi;
        rowFirst_[c] = lo;
        rowEnd_[c] = hi;
    }
    spanFirst_ = *std::min_element(rowFirst_.begin(), rowFirst_.end());
    spanEnd_ = std::max(spanFirst_, *std::max_element(rowEnd_.begin(), rowEnd_.end()));
    // The same values channel by channel, so that one pass over the counts serves every component.
    interleaved_.assign(2 * k * (spanEnd_ - spanFirst_), 0.0);
    for (std::size_t i = spanFirst_; i < spanEnd_; ++i)
        for (std::size_t c = 0; c < k; ++c) {
            interleaved_[(i - spanFirst_) * 2 * k + c] = gain_[c * width + i];
            interleaved_[(i - spanFirst_) * 2 * k + k + c] = gainSquared_[c * width + i];
        }
}

namespace {

// values = G y and variances = G^2 y in one pass over the channels, for K components (0: any).
template <std::size_t K, typename Count>
void applyGain(const double* interleaved, std::size_t k, const Count* y, std::size_t channels, double* values,
               double* variances) {
    constexpr std::size_t most = 16;
    const std::size_t n = K ? K : k;
    double value[most] = {}, variance[most] = {};
    for (std::size_t i = 0; i < channels; ++i) {
        const double count = static_cast<double>(y[i]);
        const double* g = interleaved + i * 2 * n;
        for (std::size_t c = 0; c < n; ++c) {
            value[c] += g[c] * count;
            variance[c] += g[n + c] * count;
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        values[c] = value[c];
        variances[c] = variance[c];
    }
}

}  // namespace

template <typename Count>
void FilterFit::fit(const Count* counts, double* values, double* sigmas) const {
    const std::size_t k = names_.size();
    const std::size_t span = spanEnd_ - spanFirst_;
    const Count* y = counts + first_ + spanFirst_;
    if (k <= 16) {
        double variances[16];
        switch (k) {
            case 1: applyGain<1>(interleaved_.data(), k, y, span, values, variances); break;
            case 2: applyGain<2>(interleaved_.data(), k, y, span, values, variances); break;
            case 4: applyGain<4>(interleaved_.data(), k, y, span, values, variances); break;
            case 8: applyGain<8>(interleaved_.data(), k, y, span, values, variances); break;
            default: applyGain<0>(interleaved_.data(), k, y, span, values, variances); break;
        }
        for (std::size_t c = 0; c < k; ++c) sigmas[c] = std::sqrt(std::max(0.0, variances[c]));
        return;
    }
    const std::size_t width = end_ - first_;
    const Count* row = counts + first_;
    for (std::size_t c = 0; c < k; ++c) {
        const double* g = gain_.data() + c * width;
        const double* g2 = gainSquared_.data() + c * width;
        double value = 0, variance = 0;
        for (std::size_t i = rowFirst_[c]; i < rowEnd_[c]; ++i) {
            const double count = static_cast<double>(row[i]);
            value += g[i] * count;
            variance += g2[i] * count;
        }
        values[c] = value;
        sigmas[c] = std::sqrt(std::max(0.0, variance));
    }
}

template void FilterFit::fit<float>(const float*, double*, double*) const;
template void FilterFit::fit<double>(const double*, double*, double*) const;
template void FilterFit::fit<std::uint16_t>(const std::uint16_t*, double*, double*) const;
template void FilterFit::fit<std::uint32_t>(const std::uint32_t*, double*, double*) const;

FitValues FilterFit::fit(const std::vector<double>& counts) const {
    if (counts.size() != channels_)
        throw AnalysisError("The spectrum has " + std::to_string(counts.size()) + " channels, the references " +
                            std::to_string(channels_));
    FitValues result;
    result.values.resize(names_.size());
    result.sigmas.resize(names_.size());
    fit(counts.data(), result.values.data(), result.sigmas.data());
    return result;
}

FitValues FilterFit::fit(const std::vector<double>& counts, const std::vector<double>& variances) const {
    if (counts.size() != channels_ || variances.size() != channels_)
        throw AnalysisError("The spectrum has " + std::to_string(counts.size()) + " channels, the references " +
                            std::to_string(channels_));
    const std::size_t k = names_.size(), width = end_ - first_;
    FitValues result;
    for (std::size_t c = 0; c < k; ++c) {
        const double* g = gain_.data() + c * width;
        const double* g2 = gainSquared_.data() + c * width;
        double value = 0, variance = 0;
        for (std::size_t i = rowFirst_[c]; i < rowEnd_[c]; ++i) {
            value += g[i] * counts[first_ + i];
            variance += g2[i] * variances[first_ + i];
        }
        result.values.push_back(value);
        result.sigmas.push_back(std::sqrt(std::max(0.0, variance)));
    }
    return result;
}

double FilterFit::reducedChiSquare(const std::vector<double>& counts, const std::vector<double>& values) const {
    return reducedChiSquare(counts.data(), values.data());
}

namespace {

/// Four channels side by side (each lane its own arithmetic, as a double alone).
typedef double ChannelLanes __attribute__((vector_size(32)));

/// The weighted squared filtered residuals of 8 channels from `i` on, added to `sum` in channel
/// order: each channel's filtered count formed as filteredAt forms it, the references then taken
/// off in their order; the channels side by side (two sets of four held in registers), so that
/// their sums overlap. Built also for AVX2, which does the same arithmetic four lanes at a time.
__attribute__((target_clones("avx2", "default")))
void addEightResiduals(const TopHatFilter& filter, const double* window, const double* values, std::size_t k,
                       const double* references, const double* weights, std::size_t n, std::size_t i, double& sum) {
    ChannelLanes low = {}, high = {}, a, b;
    const double* y = window + i;
    for (std::size_t d = 0; d < filter.kernel.size(); ++d, ++y) {
        const double w = filter.kernel[d];
        const ChannelLanes weight = {w, w, w, w};
        std::memcpy(&a, y, sizeof a);
        std::memcpy(&b, y + 4, sizeof b);
        low += weight * a;
        high += weight * b;
    }
    for (std::size_t c = 0; c < k; ++c) {
        const double v = values[c];
        const ChannelLanes value = {v, v, v, v};
        const double* reference = references + c * n + i;
        std::memcpy(&a, reference, sizeof a);
        std::memcpy(&b, reference + 4, sizeof b);
        low -= value * a;
        high -= value * b;
    }
    for (std::size_t j = 0; j < 4; ++j) sum += weights[i + j] * low[j] * low[j];
    for (std::size_t j = 0; j < 4; ++j) sum += weights[i + 4 + j] * high[j] * high[j];
}

}  // namespace

double FilterFit::reducedChiSquare(const double* counts, const double* values) const {
    const std::size_t n = fitEnd_ - fitFirst_, k = names_.size();
    const double* window = counts + (fitFirst_ - filter_.halfWidth());
    double sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        addEightResiduals(filter_, window, values, k, filteredReferences_.data(), weights_.data(), n, i, sum);
    for (; i < n; ++i) {
        double residual = filteredAt(filter_, counts, fitFirst_ + i);
        for (std::size_t c = 0; c < k; ++c) residual -= values[c] * filteredReferences_[c * n + i];
        sum += weights_[i] * residual * residual;
    }
    return sum / double(n - k);
}

}  // namespace xq::spectrum
