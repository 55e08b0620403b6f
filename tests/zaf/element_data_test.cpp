#include "zaf/element_data.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "tests/zaf/zaf_test_support.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;

TEST(ElementData, AbsorptionRegions) {
    struct Case {
        float energy;
        float z;
        int region;
        const char* label;
    };
    const Case cases[] = {
        {lineEnergyOf(26, 1), 26, 2, "Fe K line in iron: below the iron K edge"},
        {lineEnergyOf(28, 1), 26, 1, "Ni K line in iron: above the iron K edge"},
        {14, 79, 3, "14 keV in gold: between L1 and L2"},
        {lineEnergyOf(79, 3), 79, 10, "Au M line in gold: below the M5 edge"},
        {lineEnergyOf(6, 1), 6, 1, "C K line in carbon: above its fitted K edge"},
        {lineEnergyOf(8, 1), 8, 1, "O K line in oxygen: above its fitted K edge"},
        {edgeEnergyOf(26, 1), 26, 1, "exactly at the iron K edge: region above it"},
        {std::nextafter(edgeEnergyOf(26, 1), 0.0f), 26, 2, "just below the iron K edge"},
        {edgeEnergyOf(79, 4), 79, 4, "exactly at the gold L3 edge"},
        {0.001f, 79, 10, "below every edge"},
    };
    for (const Case& c : cases) EXPECT_EQ(absorptionRegionOf(c.energy, c.z), c.region) << c.label;
}

TEST(ElementData, RegionSearchGoesByRowOrder) {
    // Iron's fitted M5 edge lies above its M4 edge: an energy at the M5 edge is claimed by the
    // M4 row, which is tested first, so region 9 is never reached for iron.
    const float m4 = edgeEnergyOf(26, 8), m5 = edgeEnergyOf(26, 9);
    ASSERT_LT(m4, m5);
    EXPECT_EQ(absorptionRegionOf(m5, 26), 8);
    EXPECT_EQ(absorptionRegionOf(std::nextafter(m4, 0.0f), 26), 10);
}

TEST(ElementData, MassAbsorptionUsesRegionDivisorAndFamily) {
    // 14 keV in gold: region 3, divisor 1.17, family 2 with the exponent for Z of 42 and more.
    const double x = static_cast<float>(std::log(79.0));
    const AbsorptionFamily& f2 = absorptionFamily[2];
    const double n2 = static_cast<float>(std::exp(-0.113159 * x * x + 0.836883 * x - 0.545969));
    EXPECT_EQ(regionTable[3].divisor, 1.17f);
    EXPECT_EQ(regionTable[3].family, 2);
    expectRelative(std::pow(12.398 / 14, n2) * std::exp(x * f2.p * x + x * f2.q + f2.s) / 1.17,
                   massAbsorptionOf(14, 79), 1e-6, "mu of gold at 14 keV");

    // The family-2 exponent depends on Z from molybdenum (42) on; niobium (41) keeps 2.73.
    EXPECT_NE(absorptionExponents(42)[2], 2.73f);
    EXPECT_NEAR(absorptionExponents(42)[2], 2.72, 0.005);
    EXPECT_EQ(absorptionExponents(41)[2], 2.73f);
    EXPECT_EQ(absorptionRegionOf(10, 42), 2);
    EXPECT_EQ(absorptionRegionOf(10, 41), 2);
    const double x41 = static_cast<float>(std::log(41.0));
    expectRelative(std::pow(12.398 / 10, 2.73f) * std::exp(x41 * f2.p * x41 + x41 * f2.q + f2.s),
                   massAbsorptionOf(10, 41), 1e-6, "mu of niobium at 10 keV");
}

TEST(ElementData, MassAbsorptionMagnitudes) {
    // Absorption of characteristic lines as tabulated for these pairs, within a few per cent.
    struct Case {
        float energy, z;
        double want, tolerance;
        const char* label;
    };
    const Case cases[] = {
        {lineEnergyOf(26, 1), 26, 71, 0.03, "Fe K in iron"},
        {8.0f, 26, 305, 0.05, "8 keV in iron, above the K edge"},
        {8.0f, 79, 208, 0.05, "8 keV in gold"},
        {lineEnergyOf(14, 1), 14, 330, 0.03, "Si K in silicon"},
    };
    for (const Case& c : cases) expectRelative(c.want, massAbsorptionOf(c.energy, c.z), c.tolerance, c.label);
    // Carbon's own line is absorbed above its fitted K edge, far more strongly than below it.
    EXPECT_GT(massAbsorptionOf(lineEnergyOf(6, 1), 6), 50000);
}

TEST(ElementData, LineAndEdgeEnergies) {
    // Every coefficient row against the tabulated energies it fits, where the fit is close.
    struct Case {
        float energy;
        double want;
        const char* label;
    };
    const Case cases[] = {
        {lineEnergyOf(14, 1), 1.740, "Si K line"},   {lineEnergyOf(26, 1), 6.40, "Fe K line"},
        {lineEnergyOf(28, 1), 7.478, "Ni K line"},   {lineEnergyOf(47, 2), 2.984, "Ag L line"},
        {lineEnergyOf(79, 3), 2.123, "Au M line"},   {edgeEnergyOf(26, 1), 7.112, "Fe K edge"},
        {edgeEnergyOf(79, 2), 14.35, "Au L1 edge"},  {edgeEnergyOf(79, 3), 13.73, "Au L2 edge"},
        {edgeEnergyOf(79, 4), 11.92, "Au L3 edge"},  {edgeEnergyOf(79, 5), 3.425, "Au M1 edge"},
        {edgeEnergyOf(79, 6), 3.148, "Au M2 edge"},  {edgeEnergyOf(79, 7), 2.743, "Au M3 edge"},
        {edgeEnergyOf(79, 8), 2.291, "Au M4 edge"},  {edgeEnergyOf(79, 9), 2.206, "Au M5 edge"},
    };
    for (const Case& c : cases) expectRelative(c.want, c.energy, 0.012, c.label);
    // These fits differ from the first stage's: its Fe K line is 6.397 keV, this one 6.407 keV.
    EXPECT_NEAR(lineEnergyOf(26, 1), 6.407, 0.001);
}

TEST(ElementData, AtomicWeightTableStandsAsWritten) {
    struct Case {
        int z;
        float weight;
    };
    const Case cases[] = {{1, 1.008f}, {8, 16},     {18, 39.95f}, {19, 39.1f},   {26, 55.85f}, {27, 58.93f},
                          {28, 58.71f}, {52, 127.6f}, {53, 126.9f}, {79, 196.97f}, {90, 232},    {91, 231},
                          {92, 238}};
    for (const Case& c : cases) {
        EXPECT_EQ(atomicWeightTable[static_cast<std::size_t>(c.z)], c.weight) << "Z " << c.z;
        EXPECT_EQ(tabulatedAtomicWeight(static_cast<float>(c.z)), c.weight) << "Z " << c.z;
    }
    for (int z = 2; z <= heaviestElement; ++z)
        EXPECT_GT(atomicWeightTable[static_cast<std::size_t>(z)], 0.0f) << "Z " << z;
}

TEST(ElementData, NoDataOutsideTheElements) {
    for (float z : {0.0f, -3.0f, 93.0f}) {
        EXPECT_THROW(tabulatedAtomicWeight(z), AnalysisError) << z;
        EXPECT_THROW(massAbsorptionOf(5, z), AnalysisError) << z;
        EXPECT_THROW(lineEnergyOf(z, 1), AnalysisError) << z;
        EXPECT_THROW(edgeEnergyOf(z, 1), AnalysisError) << z;
    }
    EXPECT_THROW(lineEnergyOf(26, 0), AnalysisError);
    EXPECT_THROW(lineEnergyOf(26, 4), AnalysisError);
    EXPECT_THROW(edgeEnergyOf(26, 10), AnalysisError);
    EXPECT_THROW(massAbsorptionOf(0, 26), AnalysisError);
}

}  // namespace
}  // namespace xq::zaf
