// Net intensities by a linear fit of reference profiles to a spectrum, both passed through a
// top-hat filter, which takes away the slowly varying continuum. The references are any profiles
// (synthetic line families, measured standard spectra): each is one component whose amount is
// fitted. Prepared once for a set of references and a channel weighting, the fit of a spectrum is
// then two passes over its channels, so that whole spectrum images can be fitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xq::spectrum {

/// The top-hat filter: a centre of 2m+1 channels of 1/(2m+1), and on each side m channels of
/// -1/(2m). It adds up to 0, so a constant or straight background filters to 0.
struct TopHatFilter {
    std::size_t halfCentre = 0;  ///< m
    std::vector<double> kernel;  ///< 4m+1 values, channel offsets -2m to 2m

    std::size_t halfWidth() const { return kernel.size() / 2; }
};

/// The filter for a resolution of `fwhmChannels` channels: the centre spans about one FWHM.
TopHatFilter topHatFilter(double fwhmChannels);

/// The filtered value of channel i (halfWidth <= i < channels - halfWidth).
double filteredAt(const TopHatFilter& filter, const double* counts, std::size_t i);

/// Inverts the symmetric positive definite k x k matrix `m` (row by row) in place by its
/// Cholesky factors; false, `m` spoilt, when it is singular or nearly so.
bool invertSymmetric(std::vector<double>& m, std::size_t k);

/// One component to fit: its expected counts per channel per unit of its value.
struct Reference {
    std::string name;  ///< for messages ("FE K")
    std::vector<double> counts;
};

/// Fitted amounts with their one-sigma uncertainties.
struct FitValues {
    std::vector<double> values;
    std::vector<double> sigmas;
};

/// The linear fit over the channels [firstChannel, endChannel) that the filter fits in entirely.
///
/// The channels are weighted by the inverse variance of the filtered counts of `weighting` (the
/// spectrum itself, or for many spectra of one kind their sum); the weighting fixes the linear
/// estimate values = G y. Its covariance is formed from the full covariance of the filtered
/// counts, F diag(y) F^T, not from its diagonal alone (neighbouring filtered channels share
/// counts): cov(values) = G diag(y) G^T, the counts y being Poisson. (Weighting the estimate itself
/// by the inverse of the full covariance would undo the filter: it weights most the slowly varying
/// part the filter takes away, so the continuum's curvature would bias every value.)
class FilterFit {
public:
    FilterFit(const std::vector<Reference>& references, const TopHatFilter& filter, const std::vector<double>& weighting,
              std::size_t firstChannel, std::size_t endChannel);

    std::size_t componentCount() const { return names_.size(); }
    std::size_t channelCount() const { return channels_; }
    const std::vector<std::string>& names() const { return names_; }

    /// The amounts and sigmas of the components in `counts` (channelCount() values).
    template <typename Count>
    void fit(const Count* counts, double* values, double* sigmas) const;
    FitValues fit(const std::vector<double>& counts) const;
    /// The same for counts whose variances are not the counts themselves (resampled counts).
    FitValues fit(const std::vector<double>& counts, const std::vector<double>& variances) const;

    /// The weighted sum of squared filtered residuals per degree of freedom, for the fitted values.
    double reducedChiSquare(const std::vector<double>& counts, const std::vector<double>& values) const;
    /// The same of channelCount() counts and componentCount() values.
    double reducedChiSquare(const double* counts, const double* values) const;

    /// Eight doubles on one cache line, as the fit's vector arithmetic reads them.
    struct alignas(64) Lanes {
        double lane[8];
    };
    /// Up to 24 components (G and G^2 in six Lanes a channel) are fitted in one pass over the counts.
    static constexpr std::size_t mostGainLanes = 6;
    /// Taps first to end - 1 of the filter, all of its distinct value number `value`.
    struct TapRun {
        std::size_t value = 0, first = 0, end = 0;
    };

private:
    std::vector<std::string> names_;
    std::size_t channels_ = 0;
    std::size_t first_ = 0, end_ = 0;       ///< channels where G is not 0
    std::vector<double> gain_;              ///< G, componentCount() rows of end_ - first_
    std::vector<double> gainSquared_;       ///< G elementwise squared
    std::vector<std::size_t> rowFirst_, rowEnd_;  ///< where each row of G is not 0, from first_
    std::size_t spanFirst_ = 0, spanEnd_ = 0;     ///< where any row is not 0
    /// G and G squared per channel of the span: k values of each, then 0 up to whole Lanes.
    std::vector<Lanes> interleaved_;
    std::size_t lanesPerChannel_ = 0;  ///< 0: too many components, G is applied row by row
    // For the residuals: the filtered references (a row of referenceStride_ values each, from a
    // cache line on) and the weights of the fitted channels; the filter's distinct values and its
    // runs of taps of one value.
    TopHatFilter filter_;
    std::size_t fitFirst_ = 0, fitEnd_ = 0;
    std::vector<Lanes> filteredReferences_;
    std::size_t referenceStride_ = 0;
    std::vector<double> weights_;
    std::vector<double> tapValues_;
    std::vector<TapRun> tapRuns_;
};

extern template void FilterFit::fit<float>(const float*, double*, double*) const;
extern template void FilterFit::fit<double>(const double*, double*, double*) const;
extern template void FilterFit::fit<std::uint16_t>(const std::uint16_t*, double*, double*) const;
extern template void FilterFit::fit<std::uint32_t>(const std::uint32_t*, double*, double*) const;

}  // namespace xq::spectrum
