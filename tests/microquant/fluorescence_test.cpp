#include "microquant/fluorescence.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

// Fe enhanced by a second element whose line energy and family the tests set; the absorption
// parameters and the coefficient table are held fixed, so only the window and the family act.
class IronEnhancedBy : public ::testing::Test {
protected:
    ElementConstantsTable elements = elementConstantsTable(
        tableOf({entry("FE", 26, kLine), entry("NI", 28, kLine)}), Spectrometer::energyDispersive);
    MassAbsorptionTable mu = massAbsorptionTable(elements);
    PerElement c{0, 0.35f, 0.65f};
    PerElement chi{0, 200, 400};

    float ironFactorWith(float excitingEnergy, LineFamily excitingFamily = LineFamily::K) {
        elements[2].lineEnergy = excitingEnergy;
        elements[2].family = excitingFamily;
        return fluorescenceFactor(1, elements, mu, c, chi, 20);
    }
    static double gammaOf(float factor) { return 1 / double(factor) - 1; }
};

TEST_F(IronEnhancedBy, NickelKLineLowersTheIronFactor) {
    const float nickel = fluorescenceFactor(1, elements, mu, c, chi, 20);
    EXPECT_LT(nickel, 0.9f);
    EXPECT_GT(nickel, 0.7f);
    EXPECT_EQ(fluorescenceFactor(2, elements, mu, c, chi, 20), 1.0f) << "Fe K lies below the Ni K edge";
}

TEST_F(IronEnhancedBy, WindowFromTheEdgeTo5keVAboveIsInclusive) {
    // An edge exactly representable, so that the window's ends can be hit exactly.
    elements[1].criticalEnergy = 7.5f;
    EXPECT_LT(ironFactorWith(7.5f), 1.0f) << "line exactly at the edge";
    EXPECT_LT(ironFactorWith(12.5f), 1.0f) << "line exactly 5 keV above the edge";
    EXPECT_EQ(ironFactorWith(std::nextafter(7.5f, 0.0f)), 1.0f) << "line just below the edge";
    EXPECT_EQ(ironFactorWith(std::nextafter(12.5f, 20.0f)), 1.0f) << "line just over 5 keV above the edge";
}

TEST_F(IronEnhancedBy, FamilyFactorWeighsExcitationAcrossShells) {
    const double byK = gammaOf(ironFactorWith(7.47f, LineFamily::K));
    const double byL = gammaOf(ironFactorWith(7.47f, LineFamily::L));
    expectRelative(0.24, byL / byK, 1e-5, "an L line exciting a K shell");

    // The same pair with the enhanced line taken as an L line.
    elements[1].family = LineFamily::L;
    const double lByL = gammaOf(ironFactorWith(7.47f, LineFamily::L));
    const double lByK = gammaOf(ironFactorWith(7.47f, LineFamily::K));
    expectRelative(4.76, lByK / lByL, 1e-5, "a K line exciting an L shell");
}

TEST(Fluorescence, AnElementNeverExcitesItself) {
    const ElementConstantsTable pure =
        elementConstantsTable(tableOf({entry("NI", 28, kLine)}), Spectrometer::energyDispersive);
    EXPECT_EQ(
        fluorescenceFactor(1, pure, massAbsorptionTable(pure), PerElement{0, 1}, PerElement{0, 140}, 20),
        1.0f);
}

TEST(Fluorescence, JumpRatios) {
    const ElementConstants iron = elementConstantsOf(entry("FE", 26, kLine), Spectrometer::energyDispersive);
    const ElementConstants gold = elementConstantsOf(entry("AU", 79, lLine), Spectrometer::energyDispersive);
    expectRelative(8.27, jumpRatio(iron), 0.002, "Fe K");
    expectRelative(2.51, jumpRatio(gold), 0.002, "Au L");
}

}  // namespace
}  // namespace xq::microquant
