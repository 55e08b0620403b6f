/*
 * Follows the mass absorption coefficient through its stages: absorptionEdgeRow finds which edge
 * of the absorber governs a line energy, massAbsorptionByEdges computes the coefficient for that
 * energy and absorber, and massAbsorptionTable does this for the pairs in a specimen. The edge
 * energies come from fits that can cross or turn negative for lighter absorbers, so several tests
 * pin the row at which the scan stops.
 */
#include "microquant/mass_absorption.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/checked_math.h"
#include "microquant/absorption_edges.h"
#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

struct AbsorptionCase {
    float energy;
    float absorberZ;
    // The first edge not above the line, in the order K, L1, L2, L3, M1 to M5, or 10 when there is
    // none. For 14.0 keV in gold, K at 81.4 and L1 at 15.3 lie above and L2 at 13.7 does not,
    // which gives row 3.
    int row;
    double mu;
    const char* label;
};

TEST(MassAbsorption, ReferenceValuesAndEdgeRows) {
    // clang-format off
    const AbsorptionCase cases[] = {
        {6.39893f, 26, 2,     72.6, "Fe K in Fe, above the L1 edge"},
        {7.47139f, 26, 1,     377,  "Ni K in Fe, above the K edge"},
        {9.704f,   79, 5,     132,  "Au L in Au, above the M1 edge"},
        {1.46821f, 79, 10,    2380, "Al K in Au, below every edge"},
        {6.39893f, 28, 2,     90.7, "Fe K in Ni"},
        // Au edges: K 81.4, L1 15.3, L2 13.7, L3 11.9, M1 3.43, M2 3.15, M3 2.74, M4 2.29, M5 2.21 keV.
        {14.0f,    79, 3,     182,  "Au, between L2 and L1: L law / 1.16"},
        {12.5f,    79, 4,     175,  "Au, between L3 and L2: L law / (1.41 1.16)"},
        {3.3f,     79, 6,     1860, "Au, between M2 and M1: M law / 1.07"},
        {3.0f,     79, 7,     2130, "Au, between M3 and M2"},
        {2.5f,     79, 8,     2550, "Au, between M4 and M3"},
        {2.25f,    79, 9,     2310, "Au, between M5 and M4"},
        {2.0f,     79, 10,    1120, "Au, below M5"},
    };
    // clang-format on
    for (const AbsorptionCase& c : cases) {
        // The row is checked apart from the coefficient, so a failure tells whether the choice of
        // edge or the law behind it is wrong.
        EXPECT_EQ(absorptionEdgeRow(c.energy, c.absorberZ), c.row) << c.label;
        expectRelative(c.mu, massAbsorptionByEdges(c.energy, c.absorberZ, "the test pair"), 0.003, c.label);
    }
}

TEST(MassAbsorption, AnEnergyExactlyAtAnEdgeTakesThatEdgesRow) {
    // Gold's nine edges lie in scan order, so each one bounds its own row.
    for (int row = 1; row <= absorptionEdgeCount; ++row) {
        const float edge = absorptionEdgeEnergy(row, 79);
        // Equality belongs to the edge's own row, and a single float step below moves to the next,
        // so neither a strict comparison nor a margin would pass. For row 9 that step leads to row
        // 10, below every edge.
        EXPECT_EQ(absorptionEdgeRow(edge, 79), row) << "at edge row " << row;
        EXPECT_EQ(absorptionEdgeRow(std::nextafter(edge, 0.0f), 79), row + 1)
            << "just below edge row " << row;
    }
}

struct RowCase {
    float energy;
    int row;
    const char* label;
};

// A negative edge stops the scan for any positive energy. For Al at 0.3 keV, K (1.84) and L1
// (0.822) lie above the line and L2 (-0.21) does not, so the row is 3 and the later edges are not
// reached.
TEST(MassAbsorption, LightAbsorbersStopAtTheFirstEdgeNotAboveTheLine) {
    // Al: the L2 fit is negative (-0.21), so everything below the L1 edge (0.822 keV) is row 3.
    // clang-format off
    const RowCase aluminium[] = {
        {1.9f,  1, "above the K edge 1.84"},
        {1.0f,  2, "between L1 and K"},
        {0.82f, 3, "just below L1"},
        {0.3f,  3, "well below L1"},
        {0.01f, 3, "any small energy"},
    };
    // clang-format on
    for (const RowCase& c : aluminium) EXPECT_EQ(absorptionEdgeRow(c.energy, 13), c.row) << "Al, " << c.label;

    // Fe: L2 (0.634) lies below L3 (0.668) and M1 is negative.
    // clang-format off
    const RowCase iron[] = {
        {8.0f,  1, "above the K edge"},
        {2.0f,  2, "above the L1 edge 1.69"},
        {1.0f,  3, "between L2 and L1"},
        {0.66f, 3, "between L2 and L3"},
        {0.64f, 3, "just above L2"},
        {0.6f,  5, "below L2: the negative M1 edge"},
        {0.1f,  5, "any small energy"},
    };
    // clang-format on
    for (const RowCase& c : iron) EXPECT_EQ(absorptionEdgeRow(c.energy, 26), c.row) << "Fe, " << c.label;
    // An energy at or above L3 (0.668) is also above L2 (0.634), which is scanned first and wins.
    // ASSERT ends the sweep at the first miss instead of reporting thousands.
    for (float energy = 0.01f; energy < 10.0f; energy += 0.001f)
        ASSERT_NE(absorptionEdgeRow(energy, 26), l3EdgeRow) << "Fe never takes the L3 row, here " << energy;
}

TEST(MassAbsorption, ZeroLineEnergyIsANamedError) {
    try {
        // The description passed in has to come back in the message, since the energy alone would
        // not tell which pair failed.
        massAbsorptionByEdges(0.0f, 26, "the mass absorption coefficient of the XX K line in FE");
        FAIL() << "ln 0 has no value";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("XX K line in FE"), std::string::npos) << error.what();
    }
}

// The first index is the line and the second the absorber. Fe and Ni show it: mu(2, 1) is 377 and
// mu(1, 2) is 90.7, so swapped indices cannot pass.
TEST(MassAbsorption, TableHoldsEveryOrderedPairLineByAbsorber) {
    const ElementConstantsTable elements = elementConstantsTable(
        tableOf({entry("FE", 26, kLine), entry("NI", 28, kLine), entry("AU", 79, lLine)}),
        Spectrometer::energyDispersive);
    const MassAbsorptionTable mu = massAbsorptionTable(elements);
    expectRelative(72.6, mu(1, 1), 0.003, "Fe K in Fe");
    expectRelative(377, mu(2, 1), 0.003, "Ni K in Fe");
    expectRelative(90.7, mu(1, 2), 0.003, "Fe K in Ni");
    expectRelative(132, mu(3, 3), 0.003, "Au L in Au");
}

}  // namespace
}  // namespace xq::microquant
