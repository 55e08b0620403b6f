/*
 * Tests the thin-film quantification from element table to weight fractions, and the input check
 * that goes with it. Each element gets a P value from its line, the beam and the detector; the
 * first element's P value divided by it is the peak ratio, which is multiplied by the intensity
 * ratio to the first element and normalised to a sum of 1. thinFilmTablesOf exposes these
 * intermediate values, while quantify returns the result rows. Entries count from 1 in both.
 * checkInput is tested separately because it refuses some input that the calculation itself
 * carries through.
 */
#include "thinfilm/quantification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <tuple>

#include "core/checked_math.h"
#include "tests/thinfilm/expect_rounded.h"
#include "tests/thinfilm/thin_film_cases.h"

namespace xq::thinfilm {
namespace {

using namespace thinfilmtest;

const ElementTable ironNickelGold = tableOf({{"FE", 26, 1, 1000}, {"NI", 28, 1, 500}, {"AU", 79, 2, 200}});

// Rows count from 1, so row 0 is left out of the sum.
double sumOfFractions(const ResultRows& rows, int count) {
    double sum = 0;
    for (int i = 1; i <= count; ++i) sum += rows[static_cast<std::size_t>(i)].weightFraction;
    return sum;
}

// Returns a fixed text when nothing is thrown, so a missing error fails the caller's comparison.
// Exceptions of other types pass through and fail the test.
std::string errorOf(const ElementTable& table, const AnalysisConditions& conditions,
                    const DetectorLayers& layers) {
    try {
        quantify(table, conditions, layers);
    } catch (const AnalysisError& e) {
        return e.what();
    }
    return "no error";
}

// Worked through: the P ratios are 5.88 / 5.40 = 1.09 for nickel and 5.88 / 2.04 = 2.88 for gold.
// Multiplied by the intensities 1000, 500 and 200 they give about 1000, 545 and 576, which is
// roughly 47, 26 and 27 per cent of their sum.
TEST(ThinFilmQuantification, WorkedExampleIronNickelGoldAt200kV) {
    const ThinFilmTables t = thinFilmTablesOf(ironNickelGold, conditionsAt(volts200kV), exampleDetector());
    const struct {
        double pValue, peakRatio, weightPercent;
        const char* label;
    } rows[] = {
        {5.88e-25, 1.00, 47.2, "FE"},
        {5.40e-25, 1.09, 25.7, "NI"},
        {2.04e-25, 2.88, 27.1, "AU"},
    };
    for (int i = 1; i <= 3; ++i) {
        // The expected rows count from 0, the computed tables from 1.
        const auto& want = rows[i - 1];
        const std::string label = want.label;
        expectRounded(want.pValue, t.pValue[i], 3, label + " P value");
        expectRounded(want.peakRatio, t.peakRatio[i], 3, label + " P ratio");
        expectRounded(want.weightPercent, 100 * t.weightFraction[i], 3, label + " weight per cent");
    }
    // The first element is its own reference, so its ratio is exactly 1.
    EXPECT_EQ(t.peakRatio[1], 1.0f);

    const ResultRows result = quantify(ironNickelGold, conditionsAt(volts200kV), exampleDetector());
    for (int i = 1; i <= 3; ++i) {
        // Exact equality, as the rows must carry the same numbers as the tables, with no second
        // rounding.
        EXPECT_EQ(result[static_cast<std::size_t>(i)].weightFraction, t.weightFraction[i]);
        EXPECT_EQ(result[static_cast<std::size_t>(i)].peakRatio, t.peakRatio[i]);
    }
    EXPECT_NEAR(sumOfFractions(result, 3), 1.0, 1e-6);
}

// With one element, every ratio is taken to itself, so neither the 42 counts nor the M line's P
// value can affect the result.
TEST(ThinFilmQuantification, OneElementIsTheWholeSpecimen) {
    const ResultRows rows =
        quantify(tableOf({{"AU", 79, 3, 42}}), conditionsAt(volts20kV), exampleDetector());
    EXPECT_EQ(rows[1].peakRatio, 1.0f);
    EXPECT_EQ(rows[1].weightFraction, 1.0f);
}

TEST(ThinFilmQuantification, FractionsDependOnIntensityRatiosNotOnOrderOrScale) {
    const ResultRows base = quantify(ironNickelGold, conditionsAt(volts200kV), exampleDetector());
    const ResultRows reordered =
        quantify(tableOf({{"AU", 79, 2, 200}, {"FE", 26, 1, 1000}, {"NI", 28, 1, 500}}),
                         conditionsAt(volts200kV), exampleDetector());
    const ResultRows scaled =
        quantify(tableOf({{"FE", 26, 1, 3000}, {"NI", 28, 1, 1500}, {"AU", 79, 2, 600}}),
                         conditionsAt(volts200kV), exampleDetector());
    // Gives the place of each base entry in the reordered table: iron moved from 1 to 2, nickel
    // from 2 to 3 and gold from 3 to 1. Slot 0 is padding for the count from 1.
    const int reorderedIndex[] = {0, 2, 3, 1};
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_NEAR(reordered[static_cast<std::size_t>(reorderedIndex[i])].weightFraction,
                    base[i].weightFraction, 1e-6)
            << "entry " << i;
        EXPECT_NEAR(scaled[i].weightFraction, base[i].weightFraction, 1e-6) << "entry " << i;
        // Peak ratios come from P values alone, without the intensities, so scaling all counts by
        // 3 must leave them bit for bit the same.
        EXPECT_EQ(scaled[i].peakRatio, base[i].peakRatio) << "entry " << i;
    }
    EXPECT_NE(reordered[2].peakRatio, base[1].peakRatio);  // iron is no longer the reference element
}

// Zero intensity is harmless in any entry but the first, whose intensity is the divisor of the
// intensity ratios.
TEST(ThinFilmQuantification, SilentElementGetsNothingAndTheOthersShareTheWhole) {
    const ResultRows rows =
        quantify(tableOf({{"FE", 26, 1, 1000}, {"NI", 28, 1, 0}, {"AU", 79, 2, 200}}),
                         conditionsAt(volts200kV), exampleDetector());
    EXPECT_EQ(rows[2].weightFraction, 0.0f);
    EXPECT_NEAR(rows[1].weightFraction + rows[3].weightFraction, 1.0, 1e-6);
}

TEST(ThinFilmQuantification, EdgeAboveTheBeamGivesANegativeFractionAndTheRunGoesOn) {
    // The gold K edge (about 80 keV) lies above a 20 kV beam; its P value is about -1/100 of iron's,
    // so a weak gold line leaves a positive sum of concentration ratios.
    const ElementTable table = tableOf({{"FE", 26, 1, 1000}, {"AU", 79, 1, 2}});
    const ThinFilmTables t = thinFilmTablesOf(table, conditionsAt(volts20kV), exampleDetector());
    EXPECT_GT(t.pValue[1], 0.0f);
    EXPECT_LT(t.pValue[2], 0.0f);
    EXPECT_LT(t.peakRatio[2], 0.0f);
    EXPECT_LT(t.weightFraction[2], 0.0f);
    // A P value of -1/100 of iron's makes the ratio about -100; times 2 / 1000 that is -0.2. The
    // sum is then 0.8, so iron comes to about 1.25 and gold to about -0.25. A stronger gold line
    // could bring the sum to zero or below.
    EXPECT_GT(t.weightFraction[1], 1.0f);
    EXPECT_NEAR(t.weightFraction[1] + t.weightFraction[2], 1.0, 1e-6);
}

TEST(ThinFilmQuantification, ZeroPValueIsANamedError) {
    // A detector without crystal records nothing: said before any P value divides by it.
    DetectorLayers noCrystal = exampleDetector();
    noCrystal.crystalThickness = 0;
    // rfind with position 0 matches only at the start of the message, so the energy and the text
    // after it are left open.
    EXPECT_EQ(errorOf(ironNickelGold, conditionsAt(volts200kV), noCrystal).rfind(
                  "The detector records none of the FE K line (efficiency 0 at ", 0),
              0u);

    // Beam energy on the nickel K edge: ln(U c) = ln 1 = 0.
    const float nickelEdge = edgeEnergyEvOf(LineFamily::K, 28, "NI");
    // Iron's K edge lies below nickel's, so iron still has a positive P value and the first
    // failure is the division by nickel's zero.
    EXPECT_EQ(errorOf(ironNickelGold, conditionsAt(nickelEdge), exampleDetector()),
              "Division by zero in the P ratio of NI");
}

// Calls quantify without checkInput before it, so the calculation's own guards must name the
// culprit. Atomic number 0 is tried with all three line families, since each has its own edge
// formula.
TEST(ThinFilmQuantification, InputTheFrameworkRefusesIsStillANamedError) {
    const AnalysisConditions conditions = conditionsAt(volts200kV);
    const DetectorLayers layers = exampleDetector();
    const struct {
        ElementTable table;
        const char* named;
        const char* label;
    } cases[] = {
        {tableOf({{"FE", 26, 1, 1000}, {"NI", 28, 0, 500}}), "NI", "unknown line"},
        {tableOf({{"FE", 26, 1, 1000}, {"XX", 0, 1, 500}}), "XX", "unknown symbol, K line"},
        {tableOf({{"FE", 26, 1, 1000}, {"XX", 0, 2, 500}}), "XX", "unknown symbol, L line"},
        {tableOf({{"FE", 26, 1, 1000}, {"XX", 0, 3, 500}}), "XX", "unknown symbol, M line"},
        {tableOf({{"FE", 26, 1, 0}, {"NI", 28, 1, 500}}), "intensity ratio of FE", "first intensity 0"},
        {tableOf({}), "normalisation", "empty table"},
    };
    for (const auto& c : cases) {
        const std::string message = errorOf(c.table, conditions, layers);
        EXPECT_NE(message.find(c.named), std::string::npos) << c.label << ": " << message;
    }

    ElementTable overFull = tableOf({{"FE", 26, 1, 1000}});
    // One past the capacity and a negative count: both functions must refuse the count before
    // using it to index the entries.
    for (int count : {maxElements + 1, -1}) {
        overFull.elementCount = count;
        EXPECT_THROW(quantify(overFull, conditions, layers), AnalysisError) << count;
        EXPECT_THROW(checkInput(overFull, conditions), AnalysisError) << count;
    }
}

TEST(ThinFilmInputCheck, RefusesAFirstElementWithoutIntensityAndAnEmptyTable) {
    const AnalysisConditions conditions = conditionsAt(volts200kV);
    try {
        checkInput(tableOf({{"FE", 26, 1, 0}, {"NI", 28, 1, 500}}), conditions);
        ADD_FAILURE() << "first intensity 0 accepted";
    } catch (const AnalysisError& e) {
        // The message gives the entry number counted from 1 along with the symbol.
        EXPECT_NE(std::string(e.what()).find("FE (entry 1)"), std::string::npos) << e.what();
    }
    EXPECT_THROW(checkInput(tableOf({}), conditions), AnalysisError);

    EXPECT_NO_THROW(checkInput(ironNickelGold, conditions));
    // Zero counts after the first entry are valid and must not be refused.
    EXPECT_NO_THROW(checkInput(tableOf({{"FE", 26, 1, 1000}, {"NI", 28, 1, 0}}), conditions));
}

TEST(ThinFilmInputCheck, RefusesALineWithoutAnEdgeOrWithTheEdgeNotBelowTheBeam) {
    // The M-edge fit is negative for iron: there is no M line to excite.
    try {
        // Silicon K comes first and is valid at 20 kV, so the error can only come from the iron M
        // line.
        checkInput(tableOf({{"SI", 14, 1, 1000}, {"FE", 26, 3, 200}}), conditionsAt(volts20kV));
        ADD_FAILURE() << "FE M accepted";
    } catch (const AnalysisError& e) {
        EXPECT_NE(std::string(e.what()).find("The edge energy of FE M is -"), std::string::npos) << e.what();
    }
    // A beam at or below an edge would give a cross-section of 0 or below, hence a P value and a
    // weight per cent of 0 or below: refused, naming the line, its edge and the beam.
    const Element gold{"AU", 79, 1, 200}, iron{"FE", 26, 1, 200};
    // Gold gives 20 keV over about 80 keV, so the text need only start with 0.2. Iron at 7000 V
    // lies just under its edge near 7100 eV. At 0 V the silicon entry, checked first, already
    // fails, which is why that message names SI although iron is the added line.
    for (const auto& [volts, line, expected] :
         {std::tuple{20000.0f, gold, "The overvoltage of AU K is 0.2"},
          std::tuple{7000.0f, iron, "The overvoltage of FE K is 0.986074: the beam energy of 7 keV"},
          std::tuple{0.0f, iron, "The overvoltage of SI K is 0: the beam energy of 0 keV"}}) {
        try {
            checkInput(tableOf({{"SI", 14, 1, 1000}, line}), conditionsAt(volts));
            ADD_FAILURE() << line.symbol << " at " << volts << " V accepted";
        } catch (const AnalysisError& e) {
            // Position 0 means that the message begins with the expected text.
            EXPECT_EQ(std::string(e.what()).find(expected), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("keV must exceed its edge energy"), std::string::npos) << e.what();
        }
    }
    // 7200 V is just above the iron K edge, so together with the 7000 V case it brackets the limit
    // closely.
    EXPECT_NO_THROW(checkInput(tableOf({{"SI", 14, 1, 1000}, {"FE", 26, 1, 200}}), conditionsAt(7200)));
}

}  // namespace
}  // namespace xq::thinfilm
