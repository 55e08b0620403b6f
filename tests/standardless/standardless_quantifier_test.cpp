/*
 * Quantification from line counts to composition is checked here against its own physics. Tests
 * build a setup, construct the quantifier from it, then feed quantify counts that were calculated
 * from a pure element or a known material, so the right answer is known beforehand. Agreement
 * therefore shows that the forward and inverse calculations match, not that either fits a real
 * spectrum. The dose and solid angle must be in the setup before the quantifier is constructed.
 * The later tests cover warnings, which leave a result, and refusals, which throw.
 */
#include "standardless/standardless_quantifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/checked_math.h"

namespace xq::standardless {
namespace {

using xpp::LineBranch;

// The nullopt says that the line has no standard, so its pure element is computed.
StandardlessLine line(int z, LineFamily family = LineFamily::K) {
    return {{z, family, LineBranch::alpha}, std::nullopt};
}

// Leaves the dose and the solid angle alone; tests that need absolute k-ratios or an analytical
// total set both themselves.
StandardlessSetup setupOf(std::vector<StandardlessLine> lines, const char* detector = "polymer-si-grid") {
    StandardlessSetup s;
    s.lines = std::move(lines);
    s.conditions = {15.0, 35.0};
    s.detector = detector::namedDetector(detector);
    return s;
}

// Looks for a part of a warning, so a test need not fix the whole wording.
bool mentions(const StandardlessResult& r, const std::string& text) {
    return std::any_of(r.warnings.begin(), r.warnings.end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

TEST(StandardlessQuantifier, PureElementComputesKOne) {
    StandardlessSetup s = setupOf({line(26)});
    s.electrons = 60 * 1.0 * physics::electronsPerNanoCoulomb;  // 60 s at 1 nA
    s.detector.solidAngleSr = 0.02;
    const StandardlessQuantifier q(s);
    // Counts per electron and steradian, times electrons, times 0.02 sr: what pure iron itself
    // would record, hence a k-ratio of 1.
    const double counts = q.pureElements()[0].countsPerElectronSr() * *s.electrons * 0.02;
    const StandardlessResult r = q.quantify(std::vector<double>{counts}, {});
    ASSERT_EQ(r.elements.size(), 1u);
    EXPECT_NEAR(r.elements[0].kRatio, 1.0, 1e-6);
    EXPECT_NEAR(r.elements[0].massFraction, 1.0, 1e-6);
    ASSERT_TRUE(r.analyticalTotal);
    EXPECT_NEAR(*r.analyticalTotal, 1.0, 1e-5);
    // A total near 100 % and a sole element that really is alone must not set off the warnings
    // tested further down.
    EXPECT_TRUE(r.warnings.empty());
}

// A glass made with the same physics: the intensities that composition gives are turned back into
// it, with oxygen by stoichiometry, whatever the scale of the counts.
TEST(StandardlessQuantifier, RecoversASpecimenMadeWithTheSamePhysics) {
    const xpp::Material glass = {{8, 0.4276}, {12, 0.1166}, {13, 0.0491}, {14, 0.2120}, {20, 0.1090}, {26, 0.0774}};
    // Oxygen has no line here: five lines go in and six elements come out, the sixth from the
    // oxygen ratios.
    StandardlessSetup s = setupOf({line(12), line(13), line(14), line(20), line(26)});
    s.oxygenRatios = {{12, 1.0}, {13, 1.5}, {14, 2.0}, {20, 1.0}, {26, 1.0}};
    const StandardlessQuantifier q(s);
    std::vector<double> counts = predictedValues(q, glass);
    // Without a dose only the ratios between lines count, so a common factor must cancel.
    for (double& c : counts) c *= 3.7e9;  // any dose
    const StandardlessResult r = q.quantify(counts, {});
    ASSERT_EQ(r.elements.size(), 6u);
    // The listed fractions add up to 0.9917 while the result is normalised to 1, so iron is
    // expected at 0.0774 / 0.9917 = 0.0780.
    double total = 0;
    for (const xpp::Constituent& c : glass) total += c.massFraction;
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const int z = r.elements[i].atomicNumber;
        const double want = std::find_if(glass.begin(), glass.end(), [&](auto& c) { return c.atomicNumber == z; })->massFraction / total;
        EXPECT_NEAR(r.elements[i].massFraction / want, 1.0, 2e-4) << xpp::symbolOf(z);
    }
    EXPECT_EQ(r.elements.back().origin, xpp::ElementOrigin::byStoichiometry);
    EXPECT_GT(r.elements[0].errorBand, 0.0f);
}

TEST(StandardlessQuantifier, MixesLinesMeasuredAgainstStandards) {
    const xpp::Material alloy = {{26, 0.70}, {24, 0.18}, {28, 0.12}};
    // Nickel's optional holds a material, though an empty one. That is enough for the line to
    // count as measured against a standard, as the last check of this test shows.
    StandardlessSetup s = setupOf({line(26), line(24), {{28, LineFamily::K, LineBranch::alpha}, xpp::Material{}}});
    const StandardlessQuantifier q(s);
    const std::vector<double> values = predictedValues(q, alloy);
    const StandardlessResult r = q.quantify(values, {});
    // The alloy's fractions add up to 1, so they can be compared without scaling.
    EXPECT_NEAR(r.elements[0].massFraction, 0.70, 2e-4);
    EXPECT_NEAR(r.elements[1].massFraction, 0.18, 2e-4);
    EXPECT_NEAR(r.elements[2].massFraction, 0.12, 2e-4);
    EXPECT_FALSE(r.elements[2].standardless);
}

TEST(StandardlessQuantifier, WarnsOfAHiddenLineASoleElementAndAnImplausibleTotal) {
    // O K behind 8 um of beryllium.
    StandardlessSetup be = setupOf({line(8), line(14)}, "beryllium-8um");
    const StandardlessQuantifier beryllium(be);
    // One count of oxygen against a million of silicon: a single input that sets off both warnings
    // checked below.
    const StandardlessResult hidden = beryllium.quantify(std::vector<double>{1.0, 1e6}, {});
    EXPECT_TRUE(mentions(hidden, "of O Ka photons")) << (hidden.warnings.empty() ? "" : hidden.warnings[0]);
    // Silicon at 100 % beside oxygen.
    EXPECT_TRUE(mentions(hidden, "SI comes out at 100 % with 1 other elements present"));

    // With dose and solid angle known the total is absolute: half of pure iron's counts give about
    // 50 % and a warning, while 95 % is near enough to 100 % to pass.
    StandardlessSetup s = setupOf({line(26)});
    s.electrons = 1e12;
    s.detector.solidAngleSr = 0.02;
    const StandardlessQuantifier q(s);
    const double pure = q.pureElements()[0].countsPerElectronSr() * 1e12 * 0.02;
    EXPECT_TRUE(mentions(q.quantify(std::vector<double>{0.5 * pure}, {}), "the analytical total 50 %"));
    EXPECT_FALSE(mentions(q.quantify(std::vector<double>{0.95 * pure}, {}), "analytical total"));
}

TEST(StandardlessQuantifier, RefusesWhatItCannotDo) {
    // No dose is set, so the k-ratios are only relative and nothing can be left over to assign to
    // element 28.
    StandardlessSetup d = setupOf({line(26), line(24)});
    d.byDifference = 28;  // needs absolute k-ratios
    EXPECT_THROW(StandardlessQuantifier{d}, AnalysisError);
    const StandardlessQuantifier q(setupOf({line(26), line(24)}));
    // Two refusals: no line with any counts, then one value for two lines.
    EXPECT_THROW(q.quantify(std::vector<double>{0.0, 0.0}, {}), AnalysisError);
    EXPECT_THROW(q.quantify(std::vector<double>{1.0}, {}), AnalysisError);
    // A negative value beside a positive one is no refusal: the element is set to 0 and a warning
    // tells of it.
    const StandardlessResult negative = q.quantify(std::vector<double>{1000.0, -3.0}, {});
    EXPECT_EQ(negative.elements[1].massFraction, 0.0f);
    EXPECT_TRUE(mentions(negative, "negative"));
}

// A solid angle or a sigma without meaning is refused by name: a negative solid angle once made
// every k-ratio negative ("no line has counts"), and an undefined one every k-ratio undefined.
TEST(StandardlessQuantifier, RefusesAMeaninglessSolidAngleOrSigma) {
    // Returns the message, or "no fault" when nothing is thrown, so that a missing refusal fails
    // the comparison instead of passing unnoticed.
    const auto refusal = [](const auto& run) {
        try {
            run();
        } catch (const AnalysisError& e) {
            return std::string(e.what());
        }
        return std::string("no fault");
    };
    // The undefined value needs its own case, since every ordering comparison with it is false and
    // a plain test for "0 or below" would let it through.
    for (const double sr : {0.0, -0.01, std::nan("")}) {
        StandardlessSetup s = setupOf({line(26), line(24)});
        s.electrons = 1e12;
        s.detector.solidAngleSr = sr;
        EXPECT_EQ(refusal([&] { StandardlessQuantifier{s}; }),
                  "The solid angle of the detector polymer-si-grid must be a positive number of sr")
            << sr;
    }
    const StandardlessQuantifier q(setupOf({line(26), line(24)}));
    // Sigmas pair with lines by position: the undefined one is second, so the message must name
    // chromium.
    EXPECT_EQ(refusal([&] { q.quantify(std::vector<double>{1000.0, 500.0}, std::vector<double>{30.0, std::nan("")}); }),
              "The counting sigma of CR Ka is not a finite number");
}

}  // namespace
}  // namespace xq::standardless
