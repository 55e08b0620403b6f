#include "standards/composition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checked_math.h"
#include "xpp/atomic_data.h"

namespace xq::standards {
namespace {

// Mass fractions of stoichiometric oxides from the atomic weights the correction uses, so that
// the atomic per cents are the formula's and each cation's oxide per cent is its oxide's share.
TEST(CompositionShares, AtomicAndOxidePercentsOfKnownFormulas) {
    const double si = xpp::atomicWeight(14), al = xpp::atomicWeight(13), o = xpp::atomicWeight(8);
    const double silica = si + 2 * o, alumina = 2 * al + 3 * o;
    // Half silica, half alumina by mass, measured as Si, Al and O.
    const std::vector<int> z{14, 13, 8};
    const std::vector<double> w{0.5 * si / silica, 0.5 * 2 * al / alumina, 0.5 * 2 * o / silica + 0.5 * 3 * o / alumina};
    const std::vector<xpp::OxygenRatio> ratios{{14, 2.0}, {13, 1.5}, {8, 1.0}};
    const std::vector<ElementShares> shares = sharesOf(z, w, ratios);
    ASSERT_EQ(shares.size(), 3u);
    const double atoms = 0.5 / silica * 3 + 0.5 / alumina * 5;
    EXPECT_NEAR(shares[0].atomicPercent, 100 * (0.5 / silica) / atoms, 1e-12);
    EXPECT_NEAR(shares[1].atomicPercent, 100 * (0.5 / alumina * 2) / atoms, 1e-12);
    EXPECT_NEAR(shares[0].atomicPercent + shares[1].atomicPercent + shares[2].atomicPercent, 100.0, 1e-12);
    ASSERT_TRUE(shares[0].oxidePercent && shares[1].oxidePercent);
    EXPECT_NEAR(*shares[0].oxidePercent, 50.0, 1e-12);
    EXPECT_NEAR(*shares[1].oxidePercent, 50.0, 1e-12);
    EXPECT_FALSE(shares[2].oxidePercent) << "oxygen has no oxide of its own";
}

TEST(CompositionShares, AtomicPercentsDoNotDependOnTheTotalAndZeroRatiosGiveNoOxide) {
    const std::vector<int> z{26, 24};
    const std::vector<double> whole{0.7, 0.3}, half{0.35, 0.15};
    const std::vector<xpp::OxygenRatio> ratios{{26, 0.0}};
    const std::vector<ElementShares> a = sharesOf(z, whole, ratios), b = sharesOf(z, half, ratios);
    for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_NEAR(a[i].atomicPercent, b[i].atomicPercent, 1e-12);
        EXPECT_FALSE(a[i].oxidePercent);
    }
}

TEST(CompositionShares, NoMassAtAllIsADivisionByZero) {
    const std::vector<int> z{26};
    const std::vector<double> w{0.0};
    try {
        sharesOf(z, w, {});
        FAIL() << "no error";
    } catch (const AnalysisError& error) {
        EXPECT_EQ(std::string(error.what()), "Division by zero in the atomic per cent of FE");
    }
}

}  // namespace
}  // namespace xq::standards
