/*
 * Pins the summary statistics of a list of ratios, and the percentile function beneath them, on
 * short lists whose figures can be worked by hand, down to a single value and an empty list.
 */
#include "validation/ratio_statistics.h"

#include <gtest/gtest.h>

namespace xq {
namespace {

TEST(RatioStatistics, TableOfDistributions) {
    const struct {
        std::vector<float> ratios;
        int count;
        double mean, standardDeviation, median, percentile5, percentile95;
        int beyond;
        const char* label;
    } cases[] = {
        // clang-format off
        {{1.0f, 1.2f, 0.8f, 1.05f, 0.95f}, 5, 1.0, 0.145774, 1.0, 0.83, 1.17, 2, "five, two beyond 10 %"},
        {{0.91f, 1.09f, 1.0f, 1.0f}, 4, 1.0, 0.0734847, 1.0, 0.9235, 1.0765, 0, "even count: median between"},
        {{1.1001f, 0.8999f, 1.0999f, 0.9001f}, 4, 1.0, 0.115470, 1.0, 0.89993, 1.10007, 2, "just beyond 10 %"},
        {{1.02f}, 1, 1.02, 0, 1.02, 1.02, 1.02, 0, "one value: no spread"},
        {{}, 0, 0, 0, 0, 0, 0, 0, "none"},
        {{3.0f, 0.5f}, 2, 1.75, 1.767767, 1.75, 0.625, 2.875, 2, "far off both ways"},
        // clang-format on
    };
    // The first case shows the conventions. Its squared deviations add to 0.085 and are divided by
    // n - 1 = 4, whose root is 0.145774. The 5th percentile lies at position 0.05 * 4 = 0.2 in
    // ascending order, so it is 0.8 + 0.2 * 0.15 = 0.83. For one value n - 1 is 0, and the spread
    // is defined as 0.
    for (const auto& c : cases) {
        const RatioStatistics s = ratioStatistics(c.ratios);
        EXPECT_EQ(s.count, c.count) << c.label;
        EXPECT_NEAR(s.mean, c.mean, 1e-6) << c.label << ": want " << c.mean << " got " << s.mean;
        EXPECT_NEAR(s.standardDeviation, c.standardDeviation, 1e-6)
            << c.label << ": want " << c.standardDeviation << " got " << s.standardDeviation;
        EXPECT_NEAR(s.median, c.median, 1e-6) << c.label << ": median";
        EXPECT_NEAR(s.percentile5, c.percentile5, 1e-6)
            << c.label << ": want " << c.percentile5 << " got " << s.percentile5;
        EXPECT_NEAR(s.percentile95, c.percentile95, 1e-6)
            << c.label << ": want " << c.percentile95 << " got " << s.percentile95;
        EXPECT_EQ(s.beyondTenPercent, c.beyond) << c.label;
    }
}

TEST(RatioStatistics, PercentileEndsAreTheExtremes) {
    const std::vector<float> ascending{0.7f, 0.9f, 1.3f};
    EXPECT_EQ(percentileOf(ascending, 0), 0.7f);
    EXPECT_EQ(percentileOf(ascending, 1), 1.3f);
    // Position 0.75 * 2 = 1.5 lies halfway between 0.9 and 1.3. The fraction runs from 0 to 1, not
    // to 100.
    EXPECT_NEAR(percentileOf(ascending, 0.75), 1.1, 1e-6);
}

}  // namespace
}  // namespace xq
