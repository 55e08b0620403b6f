// The film model: geometry, the closed-form absorption factor, both methods recovering a known
// film from the counts the model gives, several detectors, oxygen by stoichiometry, the density
// rule and the warnings.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "physics/line_intensity.h"
#include "films/film_density.h"
#include "films/film_geometry.h"
#include "films/film_quantification.h"
#include "films/film_sensitivities.h"
#include "standards/material_text.h"
#include "xpp/atomic_data.h"

namespace xq::films {
namespace {

// The expected angles are worked out by hand. A tilt along the detector's direction adds to or
// subtracts from the elevation, while one across it acts through the cosine: sin 20 x cos 15 =
// 0.330, or about 19.3 degrees instead of 20.
TEST(FilmGeometry, ExitAngleFollowsTheTiltsAndTheDetectorsPlace) {
    struct Case {
        FilmTilt tilt;
        DetectorPlacement placement;
        double psiDeg;
        const char* label;
    } cases[] = {
        {{0, 0}, {20, 0}, 20, "no tilt: the elevation"},
        {{0, 0}, {20, 123}, 20, "no tilt: any azimuth"},
        {{15, 0}, {20, 0}, 35, "alpha towards the detector adds"},
        {{15, 0}, {20, 180}, 5, "alpha away from it subtracts"},
        {{0, 10}, {20, 90}, 30, "beta towards a detector along the holder's axis"},
        {{15, 0}, {20, 90}, std::asin(std::sin(20 * M_PI / 180) * std::cos(15 * M_PI / 180)) * 180 / M_PI,
         "alpha across the detector's direction lowers it a little"},
    };
    for (const Case& c : cases) {
        const double psi = std::asin(exitSine(c.tilt, c.placement, "detector")) * 180 / M_PI;
        EXPECT_NEAR(psi, c.psiDeg, 1e-9) << c.label;
    }
    // Tilting 30 degrees away from a detector at 20 puts the exit direction 10 degrees below the
    // film's plane. Absorption divides by this sine, so zero or a negative value has to end as an
    // error.
    EXPECT_THROW(exitSine({30, 0}, {20, 180}, "detector"), AnalysisError);
}

TEST(FilmGeometry, AbsorptionFactorIsTheClosedForm) {
    // The values reach from almost no absorption to a film that absorbs nearly everything. The
    // series used for the small ones drops x^3 / 24, about 4e-14 at 1e-4, which is well inside the
    // tolerance of 1e-12.
    for (const double x : {1e-9, 1e-4, 0.01, 0.1, 0.5, 1.0, 3.0, 20.0}) {
        // Below 1e-3 the closed form loses digits to cancellation: its series stands for it.
        const double closed = x < 1e-3 ? 1 - x / 2 + x * x / 6 : (1 - std::exp(-x)) / x;
        // chi rho t split as the film's correction splits it: (mu/rho)/sin psi and the mass thickness.
        EXPECT_NEAR(physics::thinFilmAbsorption(x / 20e-6, 20e-6), closed, 1e-12 * closed + 1e-15) << x;
    }
    // At zero mass thickness the closed form is 0 / 0; its limit must come back as exactly 1.
    EXPECT_EQ(physics::thinFilmAbsorption(5000, 0), 1.0);
    EXPECT_THROW(physics::thinFilmAbsorption(-1, 20e-6), AnalysisError);
}

// A glass film of known composition and the counts the model gives for it.
struct KnownFilm {
    // Oxygen comes last on purpose: tests below read it as index 4 and take it off with pop_back.
    // The fractions and sensitivities follow the same order, and the fractions add up to 1, as the
    // methods normalise their result.
    std::vector<FilmLine> lines{{12, LineFamily::K}, {14, LineFamily::K}, {20, LineFamily::K},
                                {26, LineFamily::K}, {8, LineFamily::K}};
    std::vector<double> fractions{0.0797, 0.2534, 0.1182, 0.1106, 0.4381};
    double rhoT = 23.6e-6;  // g/cm2
    FilmTilt tilt{12, -5};
    std::vector<double> sensitivities{1.1e9, 1.6e9, 2.3e9, 1.9e9, 0.8e9};

    // Built from the current fractions at each call, so a test that edits them before asking for
    // counts gets absorption that fits the edited film.
    xpp::Material material() const {
        xpp::Material m;
        for (std::size_t i = 0; i < lines.size(); ++i) m.push_back({lines[i].atomicNumber, fractions[i]});
        return m;
    }
    // Runs the film model forwards without noise, so the methods should give back the input to
    // about 1e-9. The scale multiplies the counts and the sensitivities alike and must drop out of
    // the result. Counts and sensitivities are appended in the order of the lines, which is how
    // they are matched.
    DetectorMeasurement detector(DetectorPlacement placement, double scale, double dose) const {
        DetectorMeasurement d;
        d.name = "detector";
        d.placement = placement;
        d.dose = dose;
        const double sine = exitSine(tilt, placement, "detector");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Absorption depends on the whole composition, not just on the line's own element. The
            // table of absorption coefficients has to be the one quantifyFilm works with, or the
            // recovery to 1e-9 fails.
            const double a = physics::thinFilmAbsorption(filmMac(lines[i], material(), xpp::MacTable::heinrich) / sine, rhoT);
            const double counts = scale * sensitivities[i] * dose * fractions[i] * rhoT * a;
            d.counts.push_back({counts, std::sqrt(counts)});
            // A sensitivity sigma of 0 leaves the counting statistics as the source of the sigmas
            // the tests look at.
            d.sensitivities.push_back({scale * sensitivities[i], 0});
        }
        return d;
    }
    FilmSetup setup(FilmMethod method) const {
        FilmSetup s;
        s.lines = lines;
        s.method = method;
        s.tilt = tilt;
        return s;
    }
};

TEST(FilmQuantification, ZetaRecoversCompositionAndMassThickness) {
    const KnownFilm film;
    const FilmResult r = quantifyFilm(film.setup(FilmMethod::zeta), {film.detector({20, 30}, 1, 150)});
    for (std::size_t i = 0; i < film.lines.size(); ++i)
        EXPECT_NEAR(r.elements[i].massFraction.value, film.fractions[i], 1e-9) << nameOf(film.lines[i]);
    ASSERT_TRUE(r.massThickness);
    EXPECT_NEAR(r.massThickness->value / film.rhoT, 1, 1e-9);
    // Absorption depends on the composition and mass thickness being sought, so the solution must
    // be iterated; finishing at once would mean the correction was not fed back.
    EXPECT_GT(r.iterations, 2);
    EXPECT_LT(r.elements[4].absorption[0], 0.95);  // oxygen K is absorbed at this thickness
    // Counting sigmas: Poisson counts of about 1e4 to 1e5 give per-mille sigmas.
    for (const FilmElement& e : r.elements) {
        EXPECT_GT(e.massFraction.sigma, 0);
        EXPECT_LT(e.massFraction.sigma / e.massFraction.value, 0.02);
    }
    EXPECT_GT(r.massThickness->sigma, 0);
    ASSERT_TRUE(r.thicknessNm && r.densityGcm3);
    // The setup gives no density, so the result's own is used for the check. With a density near 3
    // g/cm3 the film would be 23.6e-6 / 3 x 1e7 = 79 nm thick.
    EXPECT_NEAR(r.thicknessNm->value, film.rhoT / *r.densityGcm3 * 1e7, 1e-6);
}

TEST(FilmQuantification, RatioMethodWithTheMassThicknessRecoversTheComposition) {
    const KnownFilm film;
    FilmSetup setup = film.setup(FilmMethod::cliffLorimer);
    // Intensity ratios say nothing about the amount of material, so this method needs the mass
    // thickness from outside before it can correct for absorption.
    setup.massThickness = film.rhoT;
    // The ratio method's sensitivities on any common scale: the counts scale cancels too.
    const FilmResult r = quantifyFilm(setup, {film.detector({20, 30}, 3.7, 1)});
    for (std::size_t i = 0; i < film.lines.size(); ++i)
        EXPECT_NEAR(r.elements[i].massFraction.value, film.fractions[i], 1e-9) << nameOf(film.lines[i]);
    // Without the absorption correction oxygen comes out low: what the correction is for.
    const FilmResult unabsorbed = quantifyFilm(film.setup(FilmMethod::cliffLorimer), {film.detector({20, 30}, 3.7, 1)});
    EXPECT_LT(unabsorbed.elements[4].massFraction.value, film.fractions[4] - 0.01);
    // Without a mass thickness nothing in the calculation depends on its own result, so a single
    // pass is enough.
    EXPECT_EQ(unabsorbed.iterations, 1);
}

TEST(FilmQuantification, SeveralDetectorsCombine) {
    const KnownFilm film;
    // Different elevations and azimuths give the tilted film a different exit path to each
    // detector, and the scales 1, 0.6 and 1.3 stand for detectors of different efficiency. The
    // combination must correct each with its own absorption and sensitivity before joining them.
    const std::vector<DetectorMeasurement> detectors = {film.detector({20, 0}, 1, 100), film.detector({25, 150}, 0.6, 100),
                                                        film.detector({18, 270}, 1.3, 100)};
    const FilmResult r = quantifyFilm(film.setup(FilmMethod::zeta), detectors);
    for (std::size_t i = 0; i < film.lines.size(); ++i)
        EXPECT_NEAR(r.elements[i].massFraction.value, film.fractions[i], 1e-9) << nameOf(film.lines[i]);
    EXPECT_NEAR(r.massThickness->value / film.rhoT, 1, 1e-9);
    ASSERT_EQ(r.elements[0].absorption.size(), 3u);
    EXPECT_NE(r.elements[4].absorption[0], r.elements[4].absorption[1]);
    // More counts, smaller sigmas than one detector alone.
    const FilmResult one = quantifyFilm(film.setup(FilmMethod::zeta), {detectors[0]});
    EXPECT_LT(r.massThickness->sigma, one.massThickness->sigma);
}

TEST(FilmQuantification, OxygenByStoichiometryJoinsTheFilm) {
    KnownFilm film;
    // The glass's oxygen as the cations' oxides: MgO, SiO2, CaO, FeO.
    const std::vector<xpp::OxygenRatio> ratios = {{12, 1}, {14, 2}, {20, 1}, {26, 1}};
    // The fractions of the known film do not fit the oxides exactly: MgO, SiO2, CaO and FeO need
    // about 0.052 + 0.289 + 0.047 + 0.032 = 0.420 oxygen, not 0.4381. The sum then falls to 0.982,
    // so the fractions are normalised again; otherwise the result, which adds up to 1, could not
    // match them.
    double oxygen = 0;
    for (std::size_t i = 0; i < 4; ++i)
        oxygen += film.fractions[i] * ratios[i].oxygenPerAtom * xpp::atomicWeight(8) / xpp::atomicWeight(ratios[i].atomicNumber);
    film.fractions[4] = oxygen;
    double sum = 0;
    for (const double f : film.fractions) sum += f;
    for (double& f : film.fractions) f /= sum;
    // The counts are made while oxygen is still among the lines, because it absorbs the cations'
    // radiation even when it is not measured. It is removed from lines, counts and sensitivities
    // afterwards, and from all three, to keep them the same length. The fractions keep their fifth
    // value for the comparison.
    DetectorMeasurement d = film.detector({20, 30}, 1, 150);
    film.lines.pop_back();
    d.counts.pop_back();
    d.sensitivities.pop_back();
    FilmSetup setup = film.setup(FilmMethod::zeta);
    setup.oxygenByStoichiometry = ratios;
    setup.oxideRatios = ratios;
    const FilmResult r = quantifyFilm(setup, {d});
    ASSERT_EQ(r.elements.size(), 5u);
    EXPECT_EQ(r.elements[4].atomicNumber, 8);
    // Oxygen was calculated and not measured, so it has no line family.
    EXPECT_FALSE(r.elements[4].family);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(r.elements[i].massFraction.value, film.fractions[i], 1e-9) << i;
    EXPECT_NEAR(r.massThickness->value / film.rhoT, 1, 1e-9);
    double oxides = 0;
    // An element without an oxide percentage of its own counts as 0.
    for (const FilmElement& e : r.elements) oxides += e.oxidePercent.value_or(0);
    EXPECT_NEAR(oxides, 100, 1e-6);
}

TEST(FilmQuantification, ThickFilmWarnsAndBadInputIsNamed) {
    KnownFilm film;
    film.rhoT = 400e-6;  // over a micrometre of glass: oxygen K mostly absorbed
    const FilmResult r = quantifyFilm(film.setup(FilmMethod::zeta), {film.detector({20, 30}, 1, 150)});
    bool warned = false;
    // A find result of 0 means the warning starts with the line's name, not merely that the text
    // occurs somewhere.
    for (const std::string& w : r.warnings) warned = warned || w.find("O K: absorption factor") == 0;
    EXPECT_TRUE(warned);

    DetectorMeasurement d = film.detector({20, 30}, 1, 150);
    // Index 1 is silicon, so the message has to name its line; dividing by this sensitivity would
    // otherwise give an infinite amount.
    d.sensitivities[1].value = 0;
    try {
        quantifyFilm(film.setup(FilmMethod::zeta), {d});
        FAIL();
    } catch (const AnalysisError& e) {
        EXPECT_NE(std::string(e.what()).find("SI K"), std::string::npos) << e.what();
    }
    // The film's lines already include oxygen K, so asking for oxygen by stoichiometry as well
    // would define it twice.
    FilmSetup both = film.setup(FilmMethod::zeta);
    both.oxygenByStoichiometry = {{14, 2}};
    EXPECT_THROW(quantifyFilm(both, {film.detector({20, 30}, 1, 150)}), AnalysisError);
}

// Values beyond the range of a double, from a caller or a standard, end with the quantity named,
// never as an infinite or undefined sensitivity, factor or sigma.
TEST(FilmQuantification, ValuesBeyondTheRangeOfADoubleAreNamed) {
    const KnownFilm film;
    const double huge = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; the value
        // to insert is passed in.
        void (*spoil)(DetectorMeasurement&, double);
        const char* named;
    };
    const Case cases[] = {
        {"an infinite counting sigma", [](DetectorMeasurement& d, double x) { d.counts[2].sigma = x; }, "CA K"},
        {"an infinite sensitivity sigma", [](DetectorMeasurement& d, double x) { d.sensitivities[3].sigma = x; }, "FE K"},
        {"counts that are not a number", [](DetectorMeasurement& d, double) { d.counts[0].value = std::nan(""); }, "MG K"},
    };
    for (const Case& c : cases) {
        DetectorMeasurement d = film.detector({20, 30}, 1, 150);
        c.spoil(d, huge);
        try {
            quantifyFilm(film.setup(FilmMethod::zeta), {d});
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << c.what;
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.what << ": " << e.what();
        }
    }
    const std::vector<FilmLine> lines{{14, LineFamily::K}, {26, LineFamily::K}};
    // Two lines of one standard under the same dose. Silicon and the dose vary between cases, and
    // iron is set separately so that the ratio of the two can be driven out of range.
    const auto observed = [&](Measured si, double dose, Measured fe) {
        return std::vector<StandardObservation>{{0, "glass.msa", si, 0.3, dose, std::nullopt, 1},
                                                {1, "glass.msa", fe, 0.1, dose, std::nullopt, 1}};
    };
    const Measured fe{5e4, 224};
    // The inputs are finite, but a step in between is not. The square of 1e-170 underflows to 0,
    // which makes a weight of one over the variance infinite. 1e300 / 1e-300 is 1e600, beyond the
    // largest double of about 1.8e308. In the last case the ratio has a logarithm near 1382, while
    // exp overflows above about 709.
    const struct {
        const char* what;
        std::vector<StandardObservation> observations;
    } standards[] = {
        {"a sigma too small to be squared", observed({5e4, 1e-170}, 1, fe)},
        {"counts beyond the range of a double over the dose", observed({1e300, 1e150}, 1e-300, fe)},
        {"lines whose ratio is beyond the exponential's range", observed({1e300, 1e299}, 1, {1e-300, 1e-301})},
    };
    for (const auto& s : standards) {
        try {
            sensitivitiesFromStandards(lines, s.observations, 1);
            ADD_FAILURE() << s.what;
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find("the sensitivity of SI K"), std::string::npos) << s.what << ": " << e.what();
        }
    }
}

TEST(FilmDensity, OxideGlassAndMetals) {
    // 54.2 SiO2, 13.2 MgO, 16.5 CaO, 14.2 FeO wt %: about 3.1 g/cm3 by the oxides' specific volumes.
    const xpp::Material glass = {{8, 0.432}, {12, 0.0797}, {14, 0.2534}, {20, 0.1182}, {26, 0.1106}, {18, 0.004}};
    // The glass also holds a little argon, for which no oxide is given; the estimate must still
    // come out at the oxides' density.
    const DensityEstimate g = densityOf(glass, {{12, 1}, {14, 2}, {20, 1}, {26, 1}});
    EXPECT_NEAR(g.gcm3, 3.1, 0.1);
    EXPECT_NE(g.rule.find("SiO2"), std::string::npos) << g.rule;
    // An alloy: the elements' own densities, by specific volume.
    const DensityEstimate alloy = densityOf({{26, 0.5}, {78, 0.5}}, {});
    // Specific volumes add, not densities: 0.5 / 7.874 + 0.5 / 21.45 = 0.0868 cm3/g, so 11.52
    // g/cm3, where a plain mean would give 14.66.
    EXPECT_NEAR(alloy.gcm3, 1 / (0.5 / 7.874 + 0.5 / 21.45), 1e-3);
    // Argon alone offers neither an oxide nor a solid element to estimate from, so it ends as an
    // error.
    EXPECT_THROW(densityOf({{18, 1}}, {}), AnalysisError);
}

}  // namespace
}  // namespace xq::films
