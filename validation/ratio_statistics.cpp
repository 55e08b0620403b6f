/*
 * Reduces a list of ratios to a count, mean, sample standard deviation, percentiles and a tally of
 * outliers. ratioStatistics sums in float, storing through storeFloat after each addition, then
 * sorts a copy for percentileOf. No ratios give zeros from ratioStatistics, whereas percentileOf
 * throws on an empty list.
 */
#include "validation/ratio_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/checked_math.h"

namespace xq {

float percentileOf(const std::vector<float>& ascending, double fraction) {
    if (ascending.empty()) throw AnalysisError("No values for a percentile");
    const double position = fraction * static_cast<double>(ascending.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    // The last value has no upper neighbour; fraction 1 and a single value end here.
    if (below + 1 >= ascending.size()) return ascending.back();
    const double lower = ascending[below];
    const double upper = ascending[below + 1];
    // For 1, 2, 4, 8 at fraction 0.5 the position is 1.5, so the result is 2 + 0.5 x 2 = 3.
    return storeFloat(lower + (position - static_cast<double>(below)) * (upper - lower), "a percentile");
}

RatioStatistics ratioStatistics(const std::vector<float>& ratios) {
    RatioStatistics s;
    if (ratios.empty()) return s;
    const std::string where = "the ratio statistics";
    s.count = static_cast<int>(ratios.size());
    float sum = 0;
    for (const float r : ratios) sum = storeFloat(static_cast<double>(sum) + r, where);
    s.mean = storeFloat(checkedDivide(sum, s.count, where), where);
    float squares = 0;
    for (const float r : ratios) {
        const double deviation = static_cast<double>(r) - s.mean;
        squares = storeFloat(squares + deviation * deviation, where);
    }
    if (s.count > 1)
        s.standardDeviation =
            storeFloat(checkedSqrt(static_cast<double>(squares) / (s.count - 1), where), where);
    for (const float r : ratios)
        if (std::fabs(static_cast<double>(r) - 1) > 0.1) ++s.beyondTenPercent;

    std::vector<float> ascending = ratios;
    std::sort(ascending.begin(), ascending.end());
    s.median = percentileOf(ascending, 0.5);
    s.percentile5 = percentileOf(ascending, 0.05);
    s.percentile95 = percentileOf(ascending, 0.95);
    return s;
}

}  // namespace xq
