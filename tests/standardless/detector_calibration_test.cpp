#include "standardless/detector_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/checked_math.h"
#include "detector/detector_file.h"
#include "spectrum/simulator.h"
#include "standardless/spectrum_analysis.h"
#include "standardless/standardless_quantifier.h"

namespace xq::standardless {
namespace {

// A standard's spectrum as a detector `truth` into 0.012 sr would record it, 100 s at 2 nA.
CalibrationStandard standardOf(int z, const xpp::Material& material, const detector::DetectorModel& truth, double kv) {
    StandardlessSetup s;
    for (const xpp::Constituent& c : material)
        if (quantifiedFamily(c.atomicNumber, kv))
            s.lines.push_back({{c.atomicNumber, LineFamily::K, xpp::LineBranch::alpha}, std::nullopt});
    s.conditions = {kv, 35.0};
    s.detector = truth;
    s.detector.solidAngleSr = 0.012;
    s.electrons = 200 * physics::electronsPerNanoCoulomb;
    const std::vector<double> counts = predictedValues(StandardlessQuantifier(s), material);
    spectrum::SimulationSettings settings;
    settings.calibration = {-20, 10, 130};
    settings.beamKv = kv;
    std::vector<spectrum::SimulatedFamily> families;
    for (std::size_t i = 0; i < counts.size(); ++i)
        families.push_back({spectrum::lineFamilyOf(s.lines[i].line.atomicNumber, LineFamily::K), counts[i]});
    CalibrationStandard standard;
    standard.atomicNumber = z;
    standard.material = material;
    standard.label = xpp::symbolOf(z) + " standard";
    spectrum::EmsaSpectrum& e = standard.spectrum;
    e.counts = spectrum::expectedSpectrum(settings, families);
    e.offsetEv = -20, e.gainEv = 10, e.beamKv = kv, e.takeOffDeg = 35, e.fwhmMnKaEv = 130, e.liveTimeS = 100;
    e.probeCurrentNa = 2;
    return standard;
}

TEST(DetectorCalibration, CorrectsTheModelToTheDetectorTheStandardsWereMeasuredWith) {
    // The real detector: a polymer window twice as thick as the built-in one.
    detector::DetectorModel truth = detector::namedDetector("polymer-si-grid");
    truth.window[1].thicknessCm *= 2;
    const xpp::Material sio2 = {{8, 0.5326}, {14, 0.4674}};
    const std::vector<CalibrationStandard> standards = {
        standardOf(8, sio2, truth, 15), standardOf(12, {{8, 0.3970}, {12, 0.6030}}, truth, 15),
        standardOf(14, sio2, truth, 15), standardOf(26, xpp::pureElement(26), truth, 15)};
    const DetectorCalibration c = calibrateDetector(detector::namedDetector("polymer-si-grid"), standards, {});
    ASSERT_EQ(c.points.size(), 4u);
    EXPECT_GT(c.rmsBefore, 0.05);
    EXPECT_LT(c.rmsAfter, 0.5 * c.rmsBefore);
    // The solid angle was not known: the fit gives it, with the efficiency.
    ASSERT_TRUE(c.detector.solidAngleSr);
    for (const CalibrationPoint& p : c.points) {
        const double want = detector::efficiency(truth, p.energyKeV) * 0.012;
        const double got = detector::efficiency(c.detector, p.energyKeV) * *c.detector.solidAngleSr;
        EXPECT_NEAR(got / want, 1.0, 0.06) << p.line;
    }
    // The written file gives the same detector back.
    const detector::DetectorModel back = detector::readDetectorFile(detector::detectorFileText(c.detector), "cal.txt");
    EXPECT_DOUBLE_EQ(detector::efficiency(back, 1.74), detector::efficiency(c.detector, 1.74));
}

// What no detector file could hold is refused, not written: the solid angle of standards whose dose
// is understated 1e5 times (a probe current in the wrong unit) lies beyond the whole sphere, and a
// standard whose element is a trace of its material has no predicted counts to compare with.
TEST(DetectorCalibration, RefusesWhatTheStandardsCannotGive) {
    const detector::DetectorModel sdd = detector::namedDetector("polymer-si-grid");
    struct Case {
        const char* name;
        CalibrationStandard standard;
        const char* expected;
    };
    Case understated{"understated dose", standardOf(26, xpp::pureElement(26), sdd, 15), "need a solid angle of"};
    understated.standard.spectrum.probeCurrentNa = 2e-5;
    Case trace{"trace", standardOf(26, xpp::pureElement(26), sdd, 15),
               "Division by zero in the measured over the predicted counts of FE Ka in FE standard"};
    trace.standard.material = {{26, 1e-50}, {14, 1.0}};
    for (const Case& c : {understated, trace}) {
        try {
            calibrateDetector(sdd, {c.standard}, {});
            ADD_FAILURE() << c.name << ": calibrated";
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace xq::standardless
