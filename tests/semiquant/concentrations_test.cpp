/*
 * Checks a quantification that only normalises: each line's ratio to its pure element is divided
 * by the sum of the ratios, with no further matrix correction. Tests run whole tables through
 * quantify and look at the pure-element values and the input check separately. Result rows are
 * counted from 1, in the order of the table.
 */
#include "semiquant/concentrations.h"

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "zaf/first_stage.h"
#include "../zaf/zaf_test_support.h"

namespace xq::semiquant {
namespace {

using namespace zaf;
using namespace zaftest;

TEST(SemiquantConcentrations, NormalisedRatiosAreTheResult) {
    const ResultRows rows = quantify(tableOf({feK, niK}), reference, exampleDetector());
    EXPECT_NEAR(rows[1].weightFraction, 0.596, 0.0005);
    EXPECT_NEAR(rows[2].weightFraction, 0.404, 0.0005);
    // Exact equality, as the weight fraction is the ratio itself and not a corrected form of it.
    for (int i : {1, 2}) EXPECT_EQ(rows[static_cast<std::size_t>(i)].kRatio, rows[static_cast<std::size_t>(i)].weightFraction);

    // Silicon is added last, so iron and nickel keep rows 1 and 2.
    const ResultRows three = quantify(tableOf({feK, niK, siK}), reference, exampleDetector());
    EXPECT_LT(three[1].weightFraction, rows[1].weightFraction) << "a third element lowers both";
    EXPECT_NEAR(three[1].weightFraction / three[2].weightFraction, rows[1].weightFraction / rows[2].weightFraction,
                1e-5)
        << "but leaves their ratio";
}

TEST(SemiquantConcentrations, SingleElementAndScaling) {
    EXPECT_EQ(quantify(tableOf({auM}), reference, exampleDetector())[1].weightFraction, 1.0f);
    Analysed feScaled = feK, niScaled = niK;
    // A factor common to all intensities, such as a longer counting time, cancels in the
    // normalisation.
    feScaled.intensity *= 7;
    niScaled.intensity *= 7;
    const ResultRows scaled = quantify(tableOf({feScaled, niScaled}), reference, exampleDetector());
    const ResultRows plain = quantify(tableOf({feK, niK}), reference, exampleDetector());
    EXPECT_NEAR(scaled[1].weightFraction, plain[1].weightFraction, 1e-6);
}

TEST(SemiquantConcentrations, ChangedMLineConstant) {
    const ElementEntry au = entryOf(auM);
    const PureElementValues semi = pureElementValues(au, reference, exampleDetector(), semiquantFirstStage);
    const PureElementValues zaf = pureElementValues(au, reference, exampleDetector(), zafquantFirstStage);
    // The two constants differ by about 9.7e-7 of their size, nearly five times the tolerance, so
    // using one constant for both methods would fail here.
    EXPECT_NEAR(semi.selfAbsorption / zaf.selfAbsorption, 7228670000.0 / 7228677000.0, 2e-7);
    EXPECT_NEAR(semi.absorptionFactor, 0.576, 0.0005);
    EXPECT_NEAR(semi.pureElementIntensity, 0.00815, 0.000005);
}

TEST(SemiquantConcentrations, RefusesAnOvervoltageOfOneOrLess) {
    const AnalysisConditions low = conditionsAt(7);
    // At 7 keV neither K line is excited; the message has to name nickel, which comes first in the
    // table.
    const std::string message = errorOf([&] { checkInput(tableOf({niK, feK}), low); });
    EXPECT_NE(message.find("NI K"), std::string::npos) << message;
    EXPECT_NO_THROW(checkInput(tableOf({feK, niK}), reference));
    EXPECT_THROW(quantify(tableOf({feK}), low, exampleDetector()), AnalysisError);
}

}  // namespace
}  // namespace xq::semiquant
