// F the filter as a matrix (filtered = F y), X the filtered references over the fitted channels,
// W the diagonal weights; A = (X^T W X)^-1 X^T W, G = A F.
#include "spectrum/filter_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "core/checked_math.h"
#include "core/processor_clones.h"
#include "spectrum/eight_lanes.h"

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
    std::vector<double> filtered(k * n, 0.0);
    weights_.assign(n, 0.0);
    for (std::size_t c = 0; c < k; ++c)
        for (std::size_t i = 0; i < n; ++i)
            filtered[c * n + i] = filteredAt(filter, references[c].counts.data(), fitFirst_ + i);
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
                sum += filtered[a * n + i] * weights_[i] * filtered[b * n + i];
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
            for (std::size_t b = 0; b < k; ++b) sum += normal[c * k + b] * filtered[b * n + i];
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
    // The same values channel by channel, so that one pass over the counts serves every component:
    // each component's sums are then lanes of a few vectors.
    const std::size_t lanes = (2 * k + 7) / 8;
    lanesPerChannel_ = lanes <= mostGainLanes ? lanes : 0;
    if (lanesPerChannel_ > 0) {
        interleaved_.assign(lanes * (spanEnd_ - spanFirst_), Lanes{});
        for (std::size_t i = spanFirst_; i < spanEnd_; ++i) {
            Lanes* channel = interleaved_.data() + (i - spanFirst_) * lanes;
            for (std::size_t c = 0; c < 2 * k; ++c)
                channel[c / 8].lane[c % 8] = c < k ? gain_[c * width + i] : gainSquared_[(c - k) * width + i];
        }
    }
    referenceStride_ = (n + 7) / 8 * 8;
    filteredReferences_.assign(k * referenceStride_ / 8, Lanes{});
    for (std::size_t c = 0; c < k; ++c)
        for (std::size_t i = 0; i < n; ++i)
            filteredReferences_[(c * referenceStride_ + i) / 8].lane[i % 8] = filtered[c * n + i];
    for (std::size_t d = 0; d < filter.kernel.size(); ++d) {
        const double value = filter.kernel[d];
        const auto at = std::find(tapValues_.begin(), tapValues_.end(), value);
        const std::size_t index = static_cast<std::size_t>(at - tapValues_.begin());
        if (at == tapValues_.end()) tapValues_.push_back(value);
        if (tapRuns_.empty() || tapRuns_.back().value != index) tapRuns_.push_back({index, d, d});
        tapRuns_.back().end = d + 1;
    }
}

namespace {

// sums = the interleaved G and G^2 applied to y over `channels` channels of L Lanes each: every
// lane adds its products channel after channel, as one double would.
template <std::size_t L, typename Count>
[[gnu::always_inline]] inline void addGainLanes(const FilterFit::Lanes* gain, const Count* y, std::size_t channels,
                                                double* sums) {
    Eight sum[L] = {};
    for (std::size_t i = 0; i < channels; ++i) {
        const double count = static_cast<double>(y[i]);
#pragma GCC unroll 8
        for (std::size_t l = 0; l < L; ++l) sum[l] += eightAt(gain[i * L + l].lane) * count;
    }
    std::memcpy(sums, sum, sizeof sum);
}

template <typename Count>
[[gnu::always_inline]] inline void gainLanesOf(std::size_t lanes, const FilterFit::Lanes* gain, const Count* y,
                                               std::size_t channels, double* sums) {
    static_assert(FilterFit::mostGainLanes == 6);
    switch (lanes) {
        case 1: addGainLanes<1>(gain, y, channels, sums); break;
        case 2: addGainLanes<2>(gain, y, channels, sums); break;
        case 3: addGainLanes<3>(gain, y, channels, sums); break;
        case 4: addGainLanes<4>(gain, y, channels, sums); break;
        case 5: addGainLanes<5>(gain, y, channels, sums); break;
        default: addGainLanes<6>(gain, y, channels, sums); break;
    }
}

XQ_FOR_EACH_PROCESSOR void applyGainLanes(std::size_t lanes, const FilterFit::Lanes* gain, const float* y,
                                          std::size_t channels, double* sums) {
    gainLanesOf(lanes, gain, y, channels, sums);
}
XQ_FOR_EACH_PROCESSOR void applyGainLanes(std::size_t lanes, const FilterFit::Lanes* gain, const double* y,
                                          std::size_t channels, double* sums) {
    gainLanesOf(lanes, gain, y, channels, sums);
}
XQ_FOR_EACH_PROCESSOR void applyGainLanes(std::size_t lanes, const FilterFit::Lanes* gain, const std::uint16_t* y,
                                          std::size_t channels, double* sums) {
    gainLanesOf(lanes, gain, y, channels, sums);
}
XQ_FOR_EACH_PROCESSOR void applyGainLanes(std::size_t lanes, const FilterFit::Lanes* gain, const std::uint32_t* y,
                                          std::size_t channels, double* sums) {
    gainLanesOf(lanes, gain, y, channels, sums);
}

}  // namespace

template <typename Count>
void FilterFit::fit(const Count* counts, double* values, double* sigmas) const {
    const std::size_t k = names_.size();
    if (lanesPerChannel_ > 0) {
        // values = G y and variances = G^2 y in one pass over the channels where G is not 0.
        double sums[8 * mostGainLanes];
        applyGainLanes(lanesPerChannel_, interleaved_.data(), counts + first_ + spanFirst_, spanEnd_ - spanFirst_,
                       sums);
        for (std::size_t c = 0; c < k; ++c) {
            values[c] = sums[c];
            sigmas[c] = std::sqrt(std::max(0.0, sums[k + c]));
        }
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


// products = each of `count` tap values times each of `length` counts, a row per tap value.
XQ_FOR_EACH_PROCESSOR void formProducts(const double* tapValues, std::size_t count, const double* counts,
                                        std::size_t length, double* products) {
    for (std::size_t t = 0; t < count; ++t) {
        const double value = tapValues[t];
        double* row = products + t * length;
        std::size_t j = 0;
        for (; j + 8 <= length; j += 8) {
            putEight(row + j, value * eightAt(counts + j));
        }
        for (; j < length; ++j) row[j] = value * counts[j];
    }
}

// The weighted squared filtered residuals of the fitted channels 0 to n - 1, added in channel
// order. Each channel's filtered count is formed as filteredAt forms it: the products of the taps
// with the counts (`products`, a row of `stride` per distinct tap value, from the filter's first
// channel on), added tap after tap from 0; the references (rows of `referenceStride`) are then
// taken off in their order. Thirty-two channels are formed side by side, each in its own lane, so
// that their sums overlap.
XQ_FOR_EACH_PROCESSOR double weightedResiduals(const double* products, std::size_t stride,
                                               const FilterFit::TapRun* runs, std::size_t runCount,
                                               const double* values, std::size_t k,
                                               const FilterFit::Lanes* references, std::size_t referenceStride,
                                               const double* weights, std::size_t n) {
    constexpr std::size_t vectors = 4, step = 8 * vectors;
    double sum = 0;
    std::size_t i = 0;
    for (; i + step <= n; i += step) {
        Eight residual[vectors] = {};
        for (std::size_t r = 0; r < runCount; ++r) {
            const double* product = products + runs[r].value * stride + i + runs[r].first;
            for (std::size_t d = runs[r].first; d < runs[r].end; ++d, ++product)
#pragma GCC unroll 8
                for (std::size_t v = 0; v < vectors; ++v) residual[v] += eightAt(product + 8 * v);
        }
        for (std::size_t c = 0; c < k; ++c) {
            const double value = values[c];
            const FilterFit::Lanes* reference = references + (c * referenceStride + i) / 8;
#pragma GCC unroll 8
            for (std::size_t v = 0; v < vectors; ++v) residual[v] -= value * eightAt(reference[v].lane);
        }
#pragma GCC unroll 8
        for (std::size_t v = 0; v < vectors; ++v)
#pragma GCC unroll 8
            for (std::size_t j = 0; j < 8; ++j)
                sum += weights[i + 8 * v + j] * residual[v][j] * residual[v][j];
    }
    for (; i < n; ++i) {
        double residual = 0;
        for (std::size_t r = 0; r < runCount; ++r)
            for (std::size_t d = runs[r].first; d < runs[r].end; ++d) residual += products[runs[r].value * stride + i + d];
        for (std::size_t c = 0; c < k; ++c)
            residual -= values[c] * references[(c * referenceStride + i) / 8].lane[i % 8];
        sum += weights[i] * residual * residual;
    }
    return sum;
}

}  // namespace

double FilterFit::reducedChiSquare(const double* counts, const double* values) const {
    const std::size_t n = fitEnd_ - fitFirst_, k = names_.size(), taps = filter_.kernel.size();
    // Every product of a tap with a count, formed once per distinct tap value and channel.
    const std::size_t stride = n + taps - 1;
    const double* window = counts + (fitFirst_ - filter_.halfWidth());
    thread_local std::vector<double> products;
    products.resize(tapValues_.size() * stride);
    formProducts(tapValues_.data(), tapValues_.size(), window, stride, products.data());
    const double sum =
        weightedResiduals(products.data(), stride, tapRuns_.data(), tapRuns_.size(), values, k,
                          filteredReferences_.data(), referenceStride_, weights_.data(), n);
    return sum / double(n - k);
}

}  // namespace xq::spectrum
