/*
 * Measured spectra are followed from file to use: how a dose is derived, how repeated spectra of
 * one standard are summed, which pairs may be compared, and how counts move onto other channels.
 * Inputs come from the simulator, and tests change a condition of a Measurement before simulating.
 * Only the dose test goes through EMSA text and its reader; the others use the simulated spectrum
 * directly.
 */
#include "standards/measured_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>

#include "core/checked_math.h"
#include "standards/simulated_standards.h"

namespace xq::standards {
namespace {

using testing::Measurement;
using testing::simulatedEmsaText;
using testing::simulatedSpectrum;

// Acceptance gets a text of its own, so accepted and refused cases can share one table. Exceptions
// other than AnalysisError pass through and fail the test.
std::string messageOf(const auto& action) {
    try {
        action();
    } catch (const AnalysisError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(MeasuredSpectrum, DoseIsLiveTimeTimesProbeCurrent) {
    Measurement m;
    m.liveTimeS = 50;
    const MeasuredSpectrum s = simulatedSpectrum("si.msa", xpp::pureElement(14), m);
    const std::string text = simulatedEmsaText(s, 2.5);
    const spectrum::EmsaSpectrum file = spectrum::readEmsa(text, "si.msa");
    // 50 s x 2.5 nA = 125; under the other rule the dose is the 50 s alone.
    EXPECT_DOUBLE_EQ(measuredSpectrum(file, "si.msa", DoseRule::liveTimeTimesProbeCurrent).dose, 125);
    EXPECT_DOUBLE_EQ(measuredSpectrum(file, "si.msa", DoseRule::liveTimeOnly).dose, 50);

    // Each fault is made in a fresh copy of the good file, so no refusal can stem from an earlier
    // one.
    spectrum::EmsaSpectrum withoutCurrent = file;
    withoutCurrent.probeCurrentNa.reset();
    EXPECT_NE(messageOf([&] { measuredSpectrum(withoutCurrent, "si.msa", DoseRule::liveTimeTimesProbeCurrent); })
                  .find("si.msa: no #PROBECUR"),
              std::string::npos);
    spectrum::EmsaSpectrum withoutLiveTime = file;
    withoutLiveTime.liveTimeS.reset();
    // The live time is required even under the rule that leaves the current out.
    EXPECT_NE(messageOf([&] { measuredSpectrum(withoutLiveTime, "si.msa", DoseRule::liveTimeOnly); }).find("#LIVETIME"),
              std::string::npos);
    spectrum::EmsaSpectrum badCurrent = file;
    // A current that is present but 0 would give a dose of 0, and is refused with another message
    // than a missing one.
    badCurrent.probeCurrentNa = 0;
    EXPECT_NE(messageOf([&] { measuredSpectrum(badCurrent, "si.msa", DoseRule::liveTimeTimesProbeCurrent); })
                  .find("above 0"),
              std::string::npos);
}

TEST(MeasuredSpectrum, SpectraOfOneStandardAreSummed) {
    Measurement m;
    const MeasuredSpectrum a = simulatedSpectrum("a.msa", xpp::pureElement(26), m);
    // Another draw number gives the second spectrum counting noise of its own.
    m.drawNumber = 2;
    m.liveTimeS = 30;
    const MeasuredSpectrum b = simulatedSpectrum("b.msa", xpp::pureElement(26), m);
    const MeasuredSpectrum sum = summedSpectrum({a, b});
    EXPECT_EQ(sum.label, "a.msa+b.msa");
    // 60 s and 30 s at the same current: doses and live times both add up.
    EXPECT_DOUBLE_EQ(sum.dose, 90);
    EXPECT_DOUBLE_EQ(sum.liveTimeS, 90);
    // Both spectra share one calibration, so the counts add channel by channel without
    // interpolation.
    EXPECT_DOUBLE_EQ(sum.counts[640], a.counts[640] + b.counts[640]);
}

TEST(MeasuredSpectrum, RefusesSpectraMeasuredOtherwise) {
    Measurement m;
    const MeasuredSpectrum unknown = simulatedSpectrum("unknown.msa", xpp::pureElement(26), m);
    struct Case {
        const char* what;
        Measurement measurement;
        const char* message;
    };
    // Each copy departs from the unknown in a single condition, so the message can only come from
    // that one.
    Measurement at20 = m, tilted = m, shifted = m, stretched = m, nearly = m;
    at20.beamKv = 20;
    tilted.takeOffDeg = 40;
    shifted.calibration.offsetEv += 12;       // more than a channel
    // A gain error grows with the channel number: 0.1 % is 1 channel at channel 1000, so comparing
    // offsets alone would miss it.
    stretched.calibration.gainEv *= 1.001;    // two channels apart at the end
    nearly.calibration.offsetEv += 6;         // within a channel: redistributed
    for (const Case& c : {Case{"beam energy", at20, "unknown.msa at 15 kV, fe.msa at 20 kV"},
                          Case{"take-off", tilted, "different take-off angles"},
                          Case{"offset", shifted, "different energy calibrations"},
                          Case{"gain", stretched, "different energy calibrations"},
                          Case{"within tolerance", nearly, "(accepted)"}}) {
        SCOPED_TRACE(c.what);
        const MeasuredSpectrum standard = simulatedSpectrum("fe.msa", xpp::pureElement(26), c.measurement);
        EXPECT_NE(messageOf([&] { checkComparable(unknown, standard); }).find(c.message), std::string::npos)
            << messageOf([&] { checkComparable(unknown, standard); });
        // Summing must refuse and accept the same pairs as comparing, with the same messages.
        EXPECT_NE(messageOf([&] { summedSpectrum({unknown, standard}); }).find(c.message), std::string::npos);
    }
}

TEST(MeasuredSpectrum, CountsAreInterpolatedOntoOtherChannels) {
    Measurement m;
    // Without a draw there is no counting noise, which would hide the small interpolation error
    // measured here.
    m.drawNumber.reset();
    m.calibration.offsetEv += 4;
    const MeasuredSpectrum standard = simulatedSpectrum("fe.msa", xpp::pureElement(26), m);
    MeasuredSpectrum target = standard;
    target.offsetEv -= 4;
    // The target's counts are all 0, so whatever appears in the result must come from the
    // standard.
    target.counts.assign(1024, 0.0);  // fewer channels, 0.4 of a channel apart
    const MeasuredSpectrum moved = onChannelsOf(standard, target);
    ASSERT_EQ(moved.counts.size(), 1024u);
    // The same spectrum simulated on the target's channels.
    Measurement t = m;
    // Undoes the shift of 4 eV, which puts the reference on the target's channels; the same index
    // then means the same energy in both.
    t.calibration.offsetEv -= 4;
    const MeasuredSpectrum truth = simulatedSpectrum("fe.msa", xpp::pureElement(26), t);
    double peak = 0, worst = 0;
    // Leaves out the channels at both ends, so the check says nothing of how the edges are
    // handled.
    for (std::size_t i = 100; i < 1000; ++i) {
        peak = std::max(peak, truth.counts[i]);
        worst = std::max(worst, std::fabs(moved.counts[i] - truth.counts[i]));
    }
    // The worst error is held against the highest channel, not its own, where few counts would
    // make a tiny difference look large.
    EXPECT_LT(worst, 2e-3 * peak);
    EXPECT_TRUE(sameChannels(standard, standard));
    // These two differ in offset as well as in number of channels.
    EXPECT_FALSE(sameChannels(standard, target));
}

}  // namespace
}  // namespace xq::standards
