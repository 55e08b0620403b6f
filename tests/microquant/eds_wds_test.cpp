/*
 * Checks two things about the choice of spectrometer: which answer strings select which type, and
 * what efficiency each type gives at a line energy. The efficiencies run from a table whose rows
 * sit on and beside the points where one curve hands over to another, so a moved limit or a < in
 * place of <= shows up as a wrong value.
 */
#include "microquant/eds_wds.h"

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

TEST(Spectrometer, AnswersNameEitherTypeInBothCasesAndNothingElse) {
    EXPECT_EQ(spectrometerFromAnswer("E"), Spectrometer::energyDispersive);
    EXPECT_EQ(spectrometerFromAnswer("e"), Spectrometer::energyDispersive);
    EXPECT_EQ(spectrometerFromAnswer("W"), Spectrometer::wavelengthDispersive);
    EXPECT_EQ(spectrometerFromAnswer("w"), Spectrometer::wavelengthDispersive);
    // The whole string has to match: a blank before or after the letter, or a longer word that
    // begins with it, gives an empty optional.
    for (const char* other : {"", " ", "E ", " e", "EDS", "WDS", "x", "0"})
        EXPECT_FALSE(spectrometerFromAnswer(other).has_value()) << '"' << other << '"';
}

struct EfficiencyCase {
    float energy;
    Spectrometer type;
    double expected;
    // 0 asks for exact equality, used in the flat EDS range where the result must be 1 itself.
    double tolerance;  // relative
    const char* label;
};

// The WDS rows at 3.65 and 3.6501 keV straddle a jump from 2.3584 to 0.077248, so the side the
// limit belongs to changes the result by a factor of about 30.
TEST(Spectrometer, EfficiencyCurvesAndTheirRangeEdges) {
            // clang-format off
    const EfficiencyCase cases[] = {
        {2.5f,     eds, 1.0,        0,     "EDS at exactly 2.5 keV is flat"},
        {15.0f,    eds, 1.0,        0,     "EDS at exactly 15 keV is flat"},
        {6.4f,     eds, 1.0,        0,     "EDS inside the flat range"},
        {2.4f,     eds, 0.986668,   1e-5,  "EDS below 2.5 keV, rising curve"},
        {1.0f,     eds, 0.450003,   1e-5,  "EDS at 1 keV"},
        {20.0f,    eds, 0.899860,   1e-5,  "EDS above 15 keV, falling curve"},
        {0.3f,     eds, -0.0633300, 1e-4,  "EDS below 0.376 keV is negative, kept as computed"},
        {6.39893f, wds, 1.10,       0.005, "WDS at the Fe K line"},
        {9.704f,   wds, 3.65,       0.005, "WDS at the Au L line"},
        {3.65f,    wds, 2.3584,     1e-4,  "WDS at exactly 3.65 keV takes the low-energy curve"},
        {3.6501f,  wds, 0.077248,   1e-4,  "WDS just above 3.65 keV takes the high-energy curve"},
    };
    // clang-format on
    for (const EfficiencyCase& c : cases) {
        const float got = spectrometerEfficiency(c.energy, c.type, "the test line");
        if (c.tolerance == 0)
            EXPECT_EQ(got, c.expected) << c.label;
        else
            expectRelative(c.expected, got, c.tolerance, c.label);
    }
}

TEST(Spectrometer, WavelengthDispersiveCurveNeedsAPositiveEnergy) {
    // Zero is tried as well as a negative energy, so a check that refused only energies below 0
    // would fail here.
    EXPECT_THROW(spectrometerEfficiency(0.0f, Spectrometer::wavelengthDispersive, "the test line"),
                 AnalysisError);
    EXPECT_THROW(spectrometerEfficiency(-1.0f, Spectrometer::wavelengthDispersive, "the test line"),
                 AnalysisError);
}

}  // namespace
}  // namespace xq::microquant
