/*
 * Tests the top-hat filter and the fit built on it with made-up counts whose true amplitudes are
 * known. Reference peaks are scaled, added to a background and fitted, and the fit must give back
 * the scales. A FilterFit is built once from the references, the filter, the weighting counts and
 * a channel range, and is then applied to counts of several number types. The faster path is held
 * bit for bit against a second fitting call and against a chi-square worked out directly from its
 * definition.
 */
#include "spectrum/filter_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/checked_math.h"

namespace xq::spectrum {
namespace {

// A Gaussian of height 1 at the centre, with width as its standard deviation, so the factor it is
// multiplied by is the peak height the fit should find.
std::vector<double> bump(std::size_t channels, double centre, double width) {
    std::vector<double> counts(channels);
    for (std::size_t i = 0; i < channels; ++i) counts[i] = std::exp(-0.5 * std::pow((double(i) - centre) / width, 2));
    return counts;
}

TEST(TopHatFilter, TakesAwayStraightBackgrounds) {
    const TopHatFilter filter = topHatFilter(13);
    EXPECT_EQ(filter.halfCentre, 7u);
    EXPECT_EQ(filter.kernel.size(), 29u);
    std::vector<double> line(100);
    // A kernel that sums to zero and is symmetric about its middle cancels both the constant and
    // the slope, so the filtered line is zero up to rounding.
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = 500 - 3.5 * double(i);
    // Leaves out halfWidth() channels at either end, where the kernel would reach outside the
    // array.
    for (std::size_t i = filter.halfWidth(); i + filter.halfWidth() < line.size(); ++i)
        EXPECT_NEAR(filteredAt(filter, line.data(), i), 0, 1e-9);
}

TEST(FilterFit, FitsAnyReferenceProfilesExactlyOnNoiselessCounts) {
    // Two measured-looking references (not Gaussians of one width) on a sloping background.
    constexpr std::size_t channels = 400;
    std::vector<Reference> references = {{"A", bump(channels, 150, 6)}, {"B", bump(channels, 162, 9)}};
    // The second, smaller peak makes B a shape that no single Gaussian describes, and A and B
    // overlap, so the fit must separate them by their full profiles.
    for (std::size_t i = 0; i < channels; ++i) references[1].counts[i] += 0.3 * bump(channels, 260, 7)[i];
    std::vector<double> counts(channels);
    for (std::size_t i = 0; i < channels; ++i)
        counts[i] = 2000 - 2 * double(i) + 700 * references[0].counts[i] + 300 * references[1].counts[i];
    const FilterFit fit(references, topHatFilter(12), counts, 0, channels);
    const FitValues values = fit.fit(counts);
    EXPECT_NEAR(values.values[0], 700, 1e-6);
    EXPECT_NEAR(values.values[1], 300, 1e-6);
    // The same fit from counts held as floats and as whole numbers.
    std::vector<float> asFloat(counts.begin(), counts.end());
    std::vector<std::uint32_t> asWhole(channels);
    // Rounding moves a count by up to a half, far more than the step between floats near 2000,
    // hence the wider tolerance for whole numbers below.
    for (std::size_t i = 0; i < channels; ++i) asWhole[i] = static_cast<std::uint32_t>(std::lround(counts[i]));
    // The pointer form of fit writes into these arrays, which need one place per reference.
    double fromFloat[2], fromWhole[2], sigmas[2];
    fit.fit(asFloat.data(), fromFloat, sigmas);
    fit.fit(asWhole.data(), fromWhole, sigmas);
    EXPECT_NEAR(fromFloat[0], 700, 1e-2);
    EXPECT_NEAR(fromWhole[1], 300, 2);
}

// The reduced chi-square as its definition reads, channel after channel.
double plainReducedChiSquare(const std::vector<Reference>& references, const TopHatFilter& filter,
                             const std::vector<double>& weighting, const std::vector<double>& counts,
                             const double* values) {
    const std::size_t h = filter.halfWidth(), first = h, end = counts.size() - h;
    double sum = 0;
    for (std::size_t i = first; i < end; ++i) {
        double residual = filteredAt(filter, counts.data(), i);
        // Filtering is linear, so subtracting each scaled, filtered reference equals filtering the
        // counts less the whole fit.
        for (std::size_t c = 0; c < references.size(); ++c)
            residual -= values[c] * filteredAt(filter, references[c].counts.data(), i);
        double variance = 0;
        // The variance of a weighted sum is the sum of the squared weights times the channel
        // variances. A count serves as its own variance, raised to at least 1 so that empty
        // channels cannot lead to a division by zero.
        for (std::size_t d = 0; d < filter.kernel.size(); ++d)
            variance += filter.kernel[d] * filter.kernel[d] * std::max(1.0, weighting[i - h + d]);
        // The result is compared for exact equality, so the order of these operations matters:
        // another grouping could change the last bit.
        sum += 1 / variance * residual * residual;
    }
    // Degrees of freedom: fitted channels less one for each fitted amplitude.
    return sum / double(end - first - references.size());
}

TEST(FilterFit, AnyNumberOfComponentsGivesTheSameBitsAsTheFitRowByRow) {
    // Components up to and past those fitted in one pass over the channels; a fitted range whose
    // length is no multiple of the channels formed side by side.
    for (const std::size_t k : {1u, 3u, 4u, 8u, 11u, 12u, 24u, 25u}) {
        SCOPED_TRACE(k);
        const std::size_t channels = 700 + 13 * k;
        std::vector<Reference> references;
        for (std::size_t c = 0; c < k; ++c)
            references.push_back({"R" + std::to_string(c), bump(channels, 60 + 23.5 * double(c), 4 + double(c % 3))});
        std::vector<double> counts(channels);
        for (std::size_t i = 0; i < channels; ++i) {
            // Rounding down to whole numbers lets the same counts be held exactly as double, float
            // and 16-bit integers. Only then can the results be asked to agree to the last bit.
            counts[i] = std::floor(40 + 0.01 * double(i) + 3 * std::sin(0.7 * double(i)));
            for (std::size_t c = 0; c < k; ++c) counts[i] += std::floor(200 * references[c].counts[i]);
        }
        const TopHatFilter filter = topHatFilter(9);
        const FilterFit fit(references, filter, counts, 0, channels);
        const FitValues fast = fit.fit(counts);
        // The second argument is the same array the fit was built with, so both calls describe the
        // same problem.
        const FitValues byRows = fit.fit(counts, counts);
        for (std::size_t c = 0; c < k; ++c) {
            EXPECT_EQ(fast.values[c], byRows.values[c]) << c;
            EXPECT_EQ(fast.sigmas[c], byRows.sigmas[c]) << c;
        }
        const std::vector<float> asFloat(counts.begin(), counts.end());
        std::vector<std::uint16_t> asWhole(counts.begin(), counts.end());
        std::vector<double> values(k), sigmas(k);
        fit.fit(asFloat.data(), values.data(), sigmas.data());
        EXPECT_EQ(values, fast.values);
        fit.fit(asWhole.data(), values.data(), sigmas.data());
        EXPECT_EQ(sigmas, fast.sigmas);
        EXPECT_EQ(fit.reducedChiSquare(counts, fast.values),
                  plainReducedChiSquare(references, filter, counts, counts, fast.values.data()));
    }
}

TEST(FilterFit, RefusesReferencesItCannotUse) {
    constexpr std::size_t channels = 300;
    const std::vector<double> weighting(channels, 10.0);
    const TopHatFilter filter = topHatFilter(10);
    // Gives the message of the refusal, or "accepted" if the constructor does not throw. The
    // checks are made on construction, before a fit is asked for.
    const auto refusal = [&](const std::vector<Reference>& references) {
        try {
            FilterFit(references, filter, weighting, 0, channels);
        } catch (const AnalysisError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    // With two equal profiles, any split of the amplitude between them fits equally well, so there
    // is no single answer.
    EXPECT_EQ(refusal({{"A", bump(channels, 100, 5)}, {"B", bump(channels, 100, 5)}}),
              "The references A, B cannot be told apart by the fit");
    EXPECT_EQ(refusal({{"A", bump(channels, 100, 5)}, {"C", std::vector<double>(channels, 0.0)}}),
              "The reference C has nothing in the fitted energy range");
    EXPECT_EQ(refusal({{"A", bump(channels - 1, 100, 5)}}), "The reference A has 299 channels, the spectrum 300");
    EXPECT_EQ(refusal({}), "Nothing to fit: no reference profiles");
}

}  // namespace
}  // namespace xq::spectrum
