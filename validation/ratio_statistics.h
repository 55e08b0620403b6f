// Distribution of predicted-over-measured k-ratios.
#pragma once

#include <vector>

namespace xq {

struct RatioStatistics {
    int count = 0;
    float mean = 0;
    float standardDeviation = 0;  ///< sample standard deviation (divisor count - 1); 0 below 2 values
    float median = 0;
    float percentile5 = 0;
    float percentile95 = 0;
    int beyondTenPercent = 0;  ///< ratios with |ratio - 1| > 0.1
};

/// Value at `fraction` (0 to 1) of ascending values, interpolated linearly between the two
/// neighbouring order statistics at position fraction x (count - 1). Requires at least one value.
float percentileOf(const std::vector<float>& ascending, double fraction);

/// Statistics of the ratios; all zero for none. Sums run in the order given.
RatioStatistics ratioStatistics(const std::vector<float>& ratios);

}  // namespace xq
