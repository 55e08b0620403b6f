// The analysis of simulated film spectra: sensitivities from thin standards and from a k-factor
// table, the composition, mass thickness and tilt of a known film recovered by each method, and
// the refusals.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "detector/detector_model.h"
#include "films/computed_sensitivities.h"
#include "films/film_analysis.h"
#include "simulated_films.h"
#include "standards/material_text.h"

namespace xq::films {
namespace {

using testing::FilmSample;

// The glass film: O 43.81 (the rest), Mg 7.97, Si 25.34, Ca 11.82, Fe 11.06 wt %, 23.6 ug/cm2,
// tilted 15 and -8 degrees, seen by a detector at 18 degrees elevation, 45 degrees azimuth.
FilmSample glassFilm() {
    FilmSample s;
    s.material = {{8, 0.4381}, {12, 0.0797}, {14, 0.2534}, {20, 0.1182}, {26, 0.1106}};
    s.massThickness = 23.6e-6;
    s.tilt = {15, -8};
    s.placement = {18, 45};
    s.liveTimeS = 200;
    return s;
}

// A thin standard of the same detector, at no tilt.
FilmSample standardFilm(const std::string& formula, double massThickness) {
    FilmSample s;
    s.material = standards::parseMaterial(formula);
    s.massThickness = massThickness;
    s.placement = {18, 45};
    s.liveTimeS = 300;
    s.drawNumber = 7;
    return s;
}

FilmStandard standardOf(int z, const std::string& formula, double massThickness, bool known) {
    // Standards of unknown thickness must be thin enough to leave their lines unabsorbed.
    if (!known) massThickness /= 8;
    FilmStandard st;
    st.atomicNumber = z;
    st.spectra = {testing::sampleFilmSpectrum(standardFilm(formula, massThickness), formula + ".msa")};
    st.material = standards::parseMaterial(formula);
    st.materialText = formula;
    if (known) st.massThickness = massThickness;
    return st;
}

FilmRecipe glassRecipe(FilmMethod method, bool knownThicknesses) {
    FilmRecipe r;
    r.method = method;
    r.source = SensitivitySource::standards;
    r.standards = {standardOf(8, "SiO2", 30e-6, knownThicknesses), standardOf(12, "MgO", 20e-6, knownThicknesses),
                   standardOf(14, "SiO2", 30e-6, knownThicknesses), standardOf(20, "CaSiO3", 25e-6, knownThicknesses),
                   standardOf(26, "Fe2SiO4", 28e-6, knownThicknesses)};
    return r;
}

void expectGlass(const FilmReport& report, double tolerance) {
    const FilmSample truth = glassFilm();
    ASSERT_EQ(report.result.elements.size(), truth.material.size());
    for (std::size_t i = 0; i < truth.material.size(); ++i) {
        const FilmElement& e = report.result.elements[i];
        EXPECT_EQ(e.atomicNumber, truth.material[i].atomicNumber);
        EXPECT_NEAR(e.massFraction.value / truth.material[i].massFraction, 1, tolerance)
            << nameOf(report.lines[i]) << " sigma " << e.massFraction.sigma;
    }
}

TEST(FilmAnalysis, ZetaFactorsFromStandardsRecoverCompositionAndThickness) {
    const FilmSpectrum unknown = testing::sampleFilmSpectrum(glassFilm(), "glass.msa");
    const FilmAnalysis analysis(glassRecipe(FilmMethod::zeta, true), {unknown});
    const FilmReport report = analysis.analyse({unknown});
    expectGlass(report, 0.02);
    ASSERT_TRUE(report.result.massThickness);
    EXPECT_NEAR(report.result.massThickness->value / glassFilm().massThickness, 1, 0.02);
    EXPECT_GT(report.result.massThickness->sigma, 0);
    ASSERT_TRUE(report.result.thicknessNm);
    // The zeta factors are the reciprocal sensitivities of the detector that made the spectra.
    for (std::size_t i = 0; i < report.lines.size(); ++i)
        EXPECT_NEAR(report.zetaFactors[i].value * testing::madeUpSensitivity(report.lines[i]), 1, 0.02)
            << nameOf(report.lines[i]);
}

TEST(FilmAnalysis, KFactorsFromStandardsAreTheSensitivityRatios) {
    const FilmSpectrum unknown = testing::sampleFilmSpectrum(glassFilm(), "glass.msa");
    // Standards of unknown thickness: the k-factors are tied through the elements they share
    // (O in SiO2 and MgO, Si in SiO2, CaSiO3 and Fe2SiO4).
    FilmRecipe recipe = glassRecipe(FilmMethod::cliffLorimer, false);
    recipe.reference = 14;
    recipe.massThickness = glassFilm().massThickness;
    const FilmAnalysis analysis(recipe, {unknown});
    const FilmReport report = analysis.analyse({unknown});
    EXPECT_EQ(report.lines[report.reference].atomicNumber, 14);
    const double reference = testing::madeUpSensitivity(report.lines[report.reference]);
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        // The standards' own absorption is not corrected without their thicknesses: O K by a per cent.
        const double tolerance = 0.03;
        EXPECT_NEAR(report.kFactors[i].value * testing::madeUpSensitivity(report.lines[i]) / reference, 1, tolerance)
            << nameOf(report.lines[i]);
    }
    EXPECT_FALSE(report.notes.empty());
    // With the standards' thicknesses the standards are corrected as well.
    FilmRecipe known = glassRecipe(FilmMethod::cliffLorimer, true);
    known.massThickness = glassFilm().massThickness;
    expectGlass(FilmAnalysis(known, {unknown}).analyse({unknown}), 0.02);
}

TEST(FilmAnalysis, KFactorTableGivesTheComposition) {
    FilmSample film = glassFilm();
    film.drawNumber.reset();
    const FilmSpectrum unknown = testing::sampleFilmSpectrum(film, "glass.msa", false);
    FilmRecipe recipe;
    recipe.source = SensitivitySource::kFactorTable;
    recipe.elements = {8, 12, 14, 20, 26};
    recipe.massThickness = film.massThickness;
    std::string table = "# k-factors of the made-up detector\nreference Si K\n";
    for (const int z : recipe.elements) {
        const double k = testing::madeUpSensitivity({14, LineFamily::K}) / testing::madeUpSensitivity({z, LineFamily::K});
        table += xpp::symbolOf(z) + " K " + std::to_string(k) + "\n";
    }
    recipe.kFactors = readKFactorFile(table, "k.txt");
    const FilmReport report = FilmAnalysis(recipe, {unknown}).analyse({unknown});
    expectGlass(report, 0.005);
    // A table without one of the elements names it.
    recipe.kFactors = readKFactorFile("reference SI\nFE K 1.2\nO K 1.9\nCA,K,1.0\n", "k.txt");
    try {
        FilmAnalysis(recipe, {unknown});
        FAIL();
    } catch (const AnalysisError& e) {
        EXPECT_EQ(std::string(e.what()), "k.txt holds no k-factor of MG K") << e.what();
    }
}

TEST(KFactorFile, RefusesItemsThatAreNoKFactorNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"reference SI\nFE K inf\n", "k.txt, line 2: the k-factor \"inf\" is not a number above 0"},
        {"reference SI\nFE K nan\n", "k.txt, line 2: the k-factor \"nan\" is not a number above 0"},
        {"reference SI\nFE K 0x1p1\n", "k.txt, line 2: the k-factor \"0x1p1\" is not a number above 0"},
        {"reference SI\nFE K 1.5x\n", "k.txt, line 2: the k-factor \"1.5x\" is not a number above 0"},
        {"reference SI\nFE K 1e39\n", "k.txt, line 2: the k-factor \"1e39\" is not a number above 0"},
        {"reference SI\n\nFE K -1\n", "k.txt, line 3: the k-factor \"-1\" is not a number above 0"},
        {"reference SI\nFE K 0\n", "k.txt, line 2: the k-factor \"0\" is not a number above 0"},
        {"reference SI\nFE K 1.2\nFE KA 1.3\n", "k.txt, line 3: FE K is listed twice"},
        {"reference SI\nSI K 1.1\n", "k.txt, line 2: the reference SI K has the k-factor 1, not 1.1"},
        {"FE K 1.2\n", "k.txt, line 1: the first line names the reference line: \"reference SYMBOL [LINE]\""},
    };
    for (const Case& c : cases) {
        try {
            readKFactorFile(c.text, "k.txt");
            ADD_FAILURE() << c.text;
        } catch (const AnalysisError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    const KFactorTable table = readKFactorFile("reference si k\nFe Ka 1.52e0 # from the vendor\nPT,L,3.1\n", "k.txt");
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].k, 1.52);
    EXPECT_EQ(table.entries[1].k, 3.1);
}

TEST(FilmAnalysis, RefusesWhatCannotHold) {
    const FilmSpectrum unknown = testing::sampleFilmSpectrum(glassFilm(), "glass.msa");
    // A standard at another beam energy.
    FilmRecipe recipe = glassRecipe(FilmMethod::zeta, true);
    FilmSample at120 = standardFilm("MgO", 20e-6);
    at120.beamKv = 120;
    recipe.standards[1].spectra = {testing::sampleFilmSpectrum(at120, "mgo120.msa")};
    try {
        FilmAnalysis(recipe, {unknown});
        FAIL();
    } catch (const AnalysisError& e) {
        EXPECT_NE(std::string(e.what()).find("mgo120.msa was measured at 120 kV"), std::string::npos) << e.what();
    }
    // Zeta without a standard's mass thickness.
    recipe = glassRecipe(FilmMethod::zeta, true);
    recipe.standards[3].massThickness.reset();
    EXPECT_THROW(FilmAnalysis(recipe, {unknown}), AnalysisError);
    // A ratio-method standard tied to nothing: pure Fe shares no element with the others.
    recipe = glassRecipe(FilmMethod::cliffLorimer, false);
    recipe.standards[4] = standardOf(26, "Fe", 28e-6, false);
    try {
        FilmAnalysis(recipe, {unknown});
        FAIL();
    } catch (const AnalysisError& e) {
        EXPECT_NE(std::string(e.what()).find("No standard ties FE K to the reference O K"), std::string::npos) << e.what();
    }
    // A standard that does not hold its element.
    recipe = glassRecipe(FilmMethod::cliffLorimer, false);
    recipe.standards[1].material = standards::parseMaterial("SiO2");
    EXPECT_THROW(FilmAnalysis(recipe, {unknown}), AnalysisError);
}

TEST(FilmAnalysis, FactorsFromStandardsMadeByPhysicsAreThePhysicsFactors) {
    // Standards and film recorded as physics says: the standards give back physics' own factors.
    FilmSample film = glassFilm();
    film.sensitivity = testing::physicsSensitivity;
    const FilmSpectrum unknown = testing::sampleFilmSpectrum(film, "glass.msa");
    FilmRecipe recipe = glassRecipe(FilmMethod::zeta, true);
    for (FilmStandard& st : recipe.standards) {
        FilmSample s = standardFilm(st.materialText, *st.massThickness);
        s.sensitivity = testing::physicsSensitivity;
        st.spectra = {testing::sampleFilmSpectrum(s, st.materialText + ".msa")};
    }
    const FilmAnalysis analysis(recipe, {unknown});
    const std::vector<Measured> computed = computedSensitivities(
        analysis.lines(), 200, detector::namedDetector("polymer-si-grid"), testing::physicsSolidAngleSr);
    const std::vector<Measured> computedK = kFactorsOf(computed, analysis.reference());
    const FilmReport report = analysis.analyse({unknown});
    for (std::size_t i = 0; i < analysis.lines().size(); ++i) {
        EXPECT_NEAR(analysis.sensitivities()[0][i].value / computed[i].value, 1, 0.02) << nameOf(analysis.lines()[i]);
        EXPECT_NEAR(report.kFactors[i].value / computedK[i].value, 1, 0.02) << nameOf(analysis.lines()[i]);
        // The sigmas of the measured factors are the standards' counting statistics: per mille to per cent.
        EXPECT_GT(report.zetaFactors[i].sigma, 0);
        EXPECT_LT(report.zetaFactors[i].sigma / report.zetaFactors[i].value, 0.03);
    }
    expectGlass(report, 0.02);
}

TEST(FilmAnalysis, TwoDetectorsOfTheirOwnGeometry) {
    FilmSample a = glassFilm(), b = glassFilm();
    b.placement = {22, 225};
    b.drawNumber = 3;
    b.sensitivity = [](const FilmLine& line) { return 0.7 * testing::madeUpSensitivity(line); };
    const std::vector<FilmSpectrum> unknown = {testing::sampleFilmSpectrum(a, "glass_a.msa"),
                                               testing::sampleFilmSpectrum(b, "glass_b.msa")};
    FilmRecipe recipe = glassRecipe(FilmMethod::zeta, true);
    for (FilmStandard& st : recipe.standards) {
        FilmSample other = standardFilm(st.materialText, *st.massThickness);
        other.placement = b.placement;
        other.sensitivity = b.sensitivity;
        st.spectra.push_back(testing::sampleFilmSpectrum(other, st.materialText + "_b.msa"));
    }
    const FilmReport report = FilmAnalysis(recipe, unknown).analyse(unknown);
    expectGlass(report, 0.02);
    EXPECT_NEAR(report.result.massThickness->value / a.massThickness, 1, 0.02);
    ASSERT_EQ(report.sinePsi.size(), 2u);
    EXPECT_NE(report.result.elements[0].absorption[0], report.result.elements[0].absorption[1]);
}

}  // namespace
}  // namespace xq::films
