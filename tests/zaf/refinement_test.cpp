/*
 * Runs small samples through the first stage and the three refinement passes, then checks factors,
 * predictions and fractions. One helper returns the trace of the passes and the other the final
 * rows; for the same table the tests expect the two to agree exactly. Elements and passes are both
 * counted from 1, in list order, so an element's row moves when the list is reordered.
 */
#include "zaf/refinement.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "tests/zaf/zaf_test_support.h"
#include "zaf/first_stage.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;

// Starts from the first-stage k-ratios of the same table and conditions, so a test can look at
// single passes as well as the final rows.
Refinement refinementOf(const ElementTable& table, const AnalysisConditions& conditions = reference) {
    return refineMassFractions(table, firstStageKRatios(table, conditions, exampleDetector(), zafquantFirstStage),
                               conditions);
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions = reference) {
    // The qualifier is needed: inside this namespace the plain name finds this shorter wrapper
    // first.
    return zaf::quantify(table, conditions, exampleDetector());
}

// Weight per cent as the result table prints it: 100 w rounded to three decimals.
long printedWeight(float weightFraction) {
    // The percentage is narrowed to float before it is scaled, so the rounding acts on a float
    // value. The result counts thousandths of a per cent: 0.564 becomes 56.4 and then 56400.
    return std::lround(static_cast<double>(static_cast<float>(100 * static_cast<double>(weightFraction))) * 1000);
}

TEST(Refinement, IronAndNickel) {
    const ElementTable table = tableOf({feK, niK});
    const ResultRows rows = quantify(table);
    EXPECT_NEAR(100 * rows[1].weightFraction, 56.4, 0.05);
    EXPECT_NEAR(100 * rows[2].weightFraction, 43.7, 0.05);
    // The rounded weights, 56.4 and 43.7, add up to 100.1 per cent, so the sum must lie slightly
    // above 1.
    EXPECT_GT(rows[1].weightFraction + rows[2].weightFraction, 1.0f);
    EXPECT_LT(rows[1].weightFraction + rows[2].weightFraction, 1.002f);
    expectRelative(0.596, rows[1].kRatio, 0.002, "Fe k-ratio");
    expectRelative(0.404, rows[2].kRatio, 0.002, "Ni k-ratio");

    const Refinement r = refinementOf(table);
    const ElementPass& fe1 = r.passes[1].elements[1];
    const ElementPass& ni1 = r.passes[1].elements[2];
    // First pass: iron's prediction lies above its k-ratio and nickel's below, so iron falls
    // and nickel rises.
    EXPECT_GT(fe1.calculatedKRatio, rows[1].kRatio);
    EXPECT_LT(ni1.calculatedKRatio, rows[2].kRatio);
    // The k-ratio serves as the starting fraction here, so these two lines check the direction of
    // the first update.
    EXPECT_LT(fe1.massFraction, rows[1].kRatio);
    EXPECT_GT(ni1.massFraction, rows[2].kRatio);
    // Nickel's K line excites iron.
    EXPECT_NEAR(fe1.fFactor, 1.06, 0.005);
    EXPECT_NEAR(r.passes[3].elements[1].fFactor, 1.07, 0.005);
    for (int pass = 1; pass <= passCount; ++pass) {
        const ElementPass& fe = r.passes[pass].elements[1];
        const ElementPass& ni = r.passes[pass].elements[2];
        EXPECT_NEAR(fe.zFactor, 1, 0.01) << "pass " << pass;
        EXPECT_NEAR(ni.zFactor, 1, 0.011) << "pass " << pass;
        EXPECT_GT(fe.aFactor, 0.99) << "pass " << pass;
        EXPECT_NEAR(ni.aFactor, 0.91, 0.006) << "pass " << pass;
        EXPECT_EQ(ni.fFactor, 1.0f) << "pass " << pass;
    }
    // The hand-over takes the third pass's factors and fractions, not renormalised.
    EXPECT_EQ(rows[1].fFactor, r.passes[3].elements[1].fFactor);
    EXPECT_EQ(rows[2].aFactor, r.passes[3].elements[2].aFactor);
    EXPECT_EQ(rows[1].zFactor, r.passes[3].elements[1].zFactor);
    EXPECT_EQ(rows[2].weightFraction, r.passes[3].elements[2].massFraction);
}

TEST(Refinement, ListOrderShowsInTheLastPrintedDecimal) {
    const ResultRows ironFirst = quantify(tableOf({feK, niK}));
    const ResultRows nickelFirst = quantify(tableOf({niK, feK}));
    const long fe[] = {printedWeight(ironFirst[1].weightFraction), printedWeight(nickelFirst[2].weightFraction)};
    const long ni[] = {printedWeight(ironFirst[2].weightFraction), printedWeight(nickelFirst[1].weightFraction)};
    // Iron is row 1 in one list and row 2 in the other. At least one element must print
    // differently, yet by no more than 5 units, which is 0.005 weight per cent.
    EXPECT_TRUE(fe[0] != fe[1] || ni[0] != ni[1]);
    EXPECT_LE(std::abs(fe[0] - fe[1]), 5);
    EXPECT_LE(std::abs(ni[0] - ni[1]), 5);
}

TEST(Refinement, FourElementsAllRise) {
    const ElementTable table = tableOf({siK, feK, agL, auM});
    const Refinement r = refinementOf(table);
    const ResultRows rows = quantify(table);
    // Holds the fraction each element brings into a pass: the k-ratio at first, later the previous
    // result divided by that pass's sum.
    PerElement before = firstStageKRatios(table, reference, exampleDetector(), zafquantFirstStage);
    for (int pass = 1; pass <= passCount; ++pass) {
        const RefinementPass& p = r.passes[pass];
        for (int i = 1; i <= 4; ++i) {
            const ElementPass& e = p.elements[i];
            EXPECT_LT(e.calculatedKRatio, rows[i].kRatio) << table[i].symbol << " pass " << pass;
            EXPECT_GT(e.massFraction, before[i]) << table[i].symbol << " pass " << pass;
            // Without this division the next comparison would use the wrong start. With a pass sum
            // of 1.19, a fraction of 0.238 enters the next pass as 0.2.
            before[i] = e.massFraction / p.passSum;
        }
    }
    double sum = 0;
    for (int i = 1; i <= 4; ++i) sum += 100 * static_cast<double>(rows[i].weightFraction);
    // The final rows are not divided by their sum, so the total stays near 119 instead of 100.
    EXPECT_NEAR(sum, 119, 0.6);
}

TEST(Refinement, CalciumLAloneIsFluorescedByItsOwnKLine) {
    const Refinement r = refinementOf(tableOf({caL}));
    for (int pass = 1; pass <= passCount; ++pass) {
        const ElementPass& ca = r.passes[pass].elements[1];
        EXPECT_GT(ca.fFactor, 1.0f);
        // For a pure element the Z and A factors cancel to 1, which leaves the fluorescence factor
        // as the whole prediction. The fraction still stays at 1 although the prediction exceeds
        // the k-ratio.
        EXPECT_EQ(ca.calculatedKRatio, ca.fFactor);
        EXPECT_EQ(ca.massFraction, 1.0f);
    }
}

TEST(Refinement, UndeterminedUpdatesKeepTheirFraction) {
    // A single element its own lines do not fluoresce: fraction, k-ratio and prediction all 1.
    for (const Analysed& e : {siK, feK, auM}) {
        const ResultRows rows = quantify(tableOf({e}));
        EXPECT_EQ(rows[1].weightFraction, 1.0f) << e.symbol;
        EXPECT_EQ(rows[1].fFactor, 1.0f) << e.symbol;
        // The product of two rounded factors may miss 1 by a few float steps, so this check allows
        // a small tolerance where the others are exact.
        EXPECT_FLOAT_EQ(rows[1].zFactor * rows[1].aFactor, 1.0f) << e.symbol;
    }
    // Calcium analysed by its L line at 3.9 kV: its K line cannot be emitted, so nothing
    // fluoresces it and the update is again zero over zero.
    const ResultRows calcium = quantify(tableOf({caL}), conditionsAt(3.9f));
    EXPECT_EQ(calcium[1].fFactor, 1.0f);
    EXPECT_EQ(calcium[1].weightFraction, 1.0f);

    // An element measured with intensity 0 keeps fraction 0, and the others go on as without it.
    const ResultRows withSilicon = quantify(tableOf({feK, {"SI", 14, "K  ", 1, 0}, niK}));
    const ResultRows without = quantify(tableOf({feK, niK}));
    // Silicon sits between the other two, so nickel is row 3 here and row 2 in the shorter list.
    // Exact equality shows that a zero fraction leaves the sums of the others untouched.
    EXPECT_EQ(withSilicon[2].weightFraction, 0.0f);
    EXPECT_EQ(withSilicon[1].weightFraction, without[1].weightFraction);
    EXPECT_EQ(withSilicon[3].weightFraction, without[2].weightFraction);
    EXPECT_EQ(withSilicon[1].fFactor, without[1].fFactor);
}

TEST(Refinement, HyperbolicUpdate) {
    // The update returns the fraction at which the hyperbola C / K = alpha + (1 - alpha) C through
    // the current pair (C, K) gives the k-ratio.
    struct Case {
        float c, k, predicted;
    };
    const Case cases[] = {{0.6f, 0.596f, 0.63f}, {0.13f, 0.088f, 0.074f}, {0.4f, 0.4f, 0.4f}, {0.9f, 0.95f, 0.97f}};
    for (const Case& t : cases) {
        // Solves the hyperbola for alpha from the fraction and its prediction, then for the
        // fraction at the measured k-ratio. For 0.6, 0.596 and 0.63, alpha is 0.352381 / 0.4 =
        // 0.880952 and the result about 0.5651: the prediction was too high, so the fraction
        // falls.
        const double alpha = (t.c / static_cast<double>(t.predicted) - t.c) / (1 - t.c);
        const double want = alpha * t.k / (1 - (1 - alpha) * t.k);
        EXPECT_NEAR(updatedMassFraction(t.c, t.k, t.predicted, "X"), want, 2e-7) << t.c << " " << t.k;
    }
    // These cases stand outside the loop because the formula there divides zero by zero at
    // fraction 0 and at fraction 1. Where prediction and k-ratio agree, the fraction must come
    // back unchanged to the last bit.
    EXPECT_EQ(updatedMassFraction(0.37f, 0.37f, 0.37f, "X"), 0.37f);
    EXPECT_EQ(updatedMassFraction(0, 0, 0, "X"), 0.0f);
    EXPECT_EQ(updatedMassFraction(1, 1, 1, "X"), 1.0f);
}

TEST(Refinement, InputWithoutValueIsANamedError) {
    struct Case {
        ElementTable table;
        const char* mustName;
    };
    ElementTable overfull = tableOf({feK});
    overfull.elementCount = maxElements + 1;
    const Case cases[] = {
        {tableOf({feK, {"XX", 0, "K  ", 1, 100}}), "XX K"},
        {tableOf({feK, {"NI", 28, "KA ", 0, 100}}), "NI KA"},
        {tableOf({feK, {"NI", 28, "K  ", 1, 0}}), "no error"},
        {tableOf({{"FE", 26, "K  ", 1, 0}, {"NI", 28, "K  ", 1, 0}}), "add up to 0"},
        {ElementTable{}, "empty"},
        {overfull, "Too many"},
    };
    // The tables go to quantify without a call to checkInput first. The wording can differ between
    // the two: zero intensities read "add up to 0" here and "intensities are 0" in the input
    // check.
    for (const Case& c : cases) {
        const std::string message = errorOf([&] { quantify(c.table); });
        EXPECT_NE(message.find(c.mustName), std::string::npos) << message;
    }
    // 5 kV lies below iron's K edge of about 7.12 keV, so the line cannot be excited.
    EXPECT_NE(errorOf([] { quantify(tableOf({feK}), conditionsAt(5)); }).find("FE K"), std::string::npos);
}

}  // namespace
}  // namespace xq::zaf
