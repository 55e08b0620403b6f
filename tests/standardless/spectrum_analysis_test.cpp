#include "standardless/spectrum_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/checked_math.h"
#include "spectrum/emsa_file.h"
#include "spectrum/simulator.h"

namespace xq::standardless {
namespace {

// A spectrum of a glass simulated with the analysis's own physics and detector: the counts each
// line would have for 60 s at 1 nA into 0.01 sr.
spectrum::EmsaSpectrum simulatedGlass(const char* detectorName, double kv) {
    const xpp::Material glass = {{8, 0.4276}, {12, 0.1166}, {13, 0.0491}, {14, 0.2120}, {20, 0.1090}, {26, 0.0774}};
    StandardlessSetup s;
    for (const int z : {8, 12, 13, 14, 20, 26}) s.lines.push_back({{z, LineFamily::K, xpp::LineBranch::alpha}, std::nullopt});
    s.conditions = {kv, 35.0};
    s.detector = detector::namedDetector(detectorName);
    s.detector.solidAngleSr = 0.01;
    s.electrons = 60 * physics::electronsPerNanoCoulomb;
    const std::vector<double> counts = predictedValues(StandardlessQuantifier(s), glass);
    spectrum::SimulationSettings settings;
    settings.calibration = {-20, 10, 130};
    settings.beamKv = kv;
    std::vector<spectrum::SimulatedFamily> families;
    for (std::size_t i = 0; i < counts.size(); ++i)
        families.push_back({spectrum::lineFamilyOf(s.lines[i].line.atomicNumber, LineFamily::K), counts[i]});
    spectrum::EmsaSpectrum e;
    e.title = "glass";
    e.counts = spectrum::poissonDraw(spectrum::expectedSpectrum(settings, families), 7);
    e.offsetEv = -20;
    e.gainEv = 10;
    e.beamKv = kv;
    e.takeOffDeg = 35;
    e.fwhmMnKaEv = 130;
    e.liveTimeS = 60;
    e.probeCurrentNa = 1;
    e.solidAngleSr = 0.01;
    return e;
}

TEST(SpectrumAnalysis, FindsTheElementsOfASimulatedGlassAndQuantifiesIt) {
    SpectrumAnalysisOptions o;
    o.oxides = true;
    o.oxygenRatios = {{12, 1.0}, {13, 1.5}, {14, 2.0}, {20, 1.0}, {26, 1.0}};
    const SpectrumAnalysis a = analyseSpectrum(simulatedGlass("polymer-si-grid", 15), o);
    std::vector<int> found;
    for (const FittedLine& l : a.lines) found.push_back(l.atomicNumber);
    EXPECT_EQ(found, (std::vector<int>{12, 13, 14, 20, 26}));
    const double want[] = {0.1166, 0.0491, 0.2120, 0.1090, 0.0774, 0.4276};
    ASSERT_EQ(a.result.elements.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(a.result.elements[i].massFraction / (want[i] / 0.9917), 1.0, 0.03) << a.result.elements[i].atomicNumber;
    ASSERT_TRUE(a.result.analyticalTotal);
    EXPECT_NEAR(*a.result.analyticalTotal, 0.9917, 0.03);
    // No detector named nor described: the default, and the notes say so.
    EXPECT_TRUE(std::any_of(a.notes.begin(), a.notes.end(),
                            [](const std::string& n) { return n.find("the default") != std::string::npos; }));
}

// The example glass of the analysis against standards (50 SiO2, 15 Al2O3, 10 MgO, 15 CaO, 10 FeO wt
// %), whose lines hold what each pure element records in the default detector times its k-ratio,
// comes back without its standards, and its raw total from the file's dose and solid angle is 100 %.
TEST(SpectrumAnalysis, TheExampleGlassComesBackWithoutItsStandards) {
    const std::string path = std::string(XQ_STANDARDS_EXAMPLES) + "/glass_1.msa";
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    SpectrumAnalysisOptions o;
    o.oxides = true;
    o.oxygenRatios = {{12, 1.0}, {13, 1.5}, {14, 2.0}, {20, 1.0}, {26, 1.0}};
    const SpectrumAnalysis a = analyseSpectrum(spectrum::readEmsa(bytes.str(), path), o);
    const std::pair<int, double> known[] = {{12, 0.0603}, {13, 0.0794}, {14, 0.2337}, {20, 0.1072}, {26, 0.0777}, {8, 0.4416}};
    ASSERT_EQ(a.result.elements.size(), std::size(known));
    for (std::size_t i = 0; i < std::size(known); ++i) {
        EXPECT_EQ(a.result.elements[i].atomicNumber, known[i].first);
        EXPECT_NEAR(a.result.elements[i].massFraction / known[i].second, 1.0, 0.03) << known[i].first;
    }
    ASSERT_TRUE(a.result.analyticalTotal);
    EXPECT_NEAR(*a.result.analyticalTotal, 1.0, 0.02);
}

spectrum::EmsaSpectrum exampleSpectrum(const std::string& name) {
    const std::string path = std::string(XQ_STANDARDS_EXAMPLES) + "/" + name;
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return spectrum::readEmsa(bytes.str(), name);
}

// Iron measured against its standard, the other cations against the computed pure elements: the
// mixed result holds iron's measured k-ratio and the glass's composition.
TEST(SpectrumAnalysis, MixesAMeasuredStandardWithComputedPureElements) {
    standards::StandardUse iron;
    iron.atomicNumber = 26;
    iron.spectrum = standards::measuredSpectrum(exampleSpectrum("fe_1.msa"), "fe_1.msa",
                                                standards::DoseRule::liveTimeTimesProbeCurrent);
    SpectrumAnalysisOptions o;
    o.elements = {12, 13, 14, 20};
    o.standards = {iron};
    o.oxides = true;
    o.oxygenRatios = {{12, 1.0}, {13, 1.5}, {14, 2.0}, {20, 1.0}, {26, 1.0}};
    const SpectrumAnalysis a = analyseSpectrum(exampleSpectrum("glass_1.msa"), o);
    const std::pair<int, double> known[] = {{12, 0.0603}, {13, 0.0794}, {14, 0.2337}, {20, 0.1072}, {26, 0.0777}, {8, 0.4416}};
    ASSERT_EQ(a.result.elements.size(), std::size(known));
    for (std::size_t i = 0; i < std::size(known); ++i) {
        EXPECT_EQ(a.result.elements[i].atomicNumber, known[i].first);
        EXPECT_NEAR(a.result.elements[i].massFraction / known[i].second, 1.0, 0.03) << known[i].first;
    }
    const StandardlessElement& fe = a.result.elements[4];
    EXPECT_FALSE(fe.standardless);
    EXPECT_EQ(fe.errorBand, 0.0f);
    EXPECT_EQ(a.lines[4].standard, "fe_1.msa");
    // The k-ratio the analysis against standards finds for this glass and standard (0.0644).
    EXPECT_NEAR(fe.kRatio / 0.0644, 1.0, 0.02);
    EXPECT_TRUE(a.result.elements[0].standardless);

    // A standard of another beam energy is refused.
    o.standards[0].spectrum.beamKv = 20;
    EXPECT_THROW(analyseSpectrum(exampleSpectrum("glass_1.msa"), o), AnalysisError);
}

// A file that does not know its solid angle writes 0: with detector keywords as without them, the
// analysis is then normalised (it was a division by zero with them).
TEST(SpectrumAnalysis, ASolidAngleOfZeroIsUnknownWithOrWithoutDetectorKeywords) {
    spectrum::EmsaSpectrum e = simulatedGlass("beryllium-8um", 15);
    e.solidAngleSr = 0.0;
    SpectrumAnalysisOptions o;
    o.elements = {8, 12, 13, 14, 20, 26};
    EXPECT_FALSE(analyseSpectrum(e, o).result.analyticalTotal);
    e.detectorType = "SIBEW";
    e.berylliumWindowCm = 0.0008;
    const SpectrumAnalysis a = analyseSpectrum(e, o);
    EXPECT_EQ(a.detectorName, "the spectrum's detector keywords");
    EXPECT_FALSE(a.result.analyticalTotal);
}

// The resolution is checked before the element finder clips a baseline with it: one below 0 or
// undefined is refused by name, and one far wider than the spectrum is refused promptly (the
// clipping once ran over 2e11 channels, for hours).
TEST(SpectrumAnalysis, RefusesAResolutionWithoutMeaning) {
    const spectrum::EmsaSpectrum e = simulatedGlass("polymer-si-grid", 15);
    struct Case {
        double fwhmEv;
        const char* expected;
    };
    const Case cases[] = {{-130, "The resolution at Mn Ka must be a positive number of eV"},
                          {0, "The resolution at Mn Ka must be a positive number of eV"},
                          {std::nan(""), "The resolution at Mn Ka must be a positive number of eV"},
                          {1e12, ""}};
    for (const Case& c : cases) {
        SpectrumAnalysisOptions o;
        o.resolutionEv = c.fwhmEv;
        try {
            analyseSpectrum(e, o);
            ADD_FAILURE() << c.fwhmEv << " eV: analysed";
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

TEST(SpectrumAnalysis, ImplausibleKeywordsGiveTheDefaultAndSaySo) {
    spectrum::EmsaSpectrum e = simulatedGlass("polymer-si-grid", 15);
    e.aluminiumWindowCm = 0.003;
    const ChosenDetector chosen = chooseDetector(e, std::nullopt);
    EXPECT_EQ(chosen.model.name, "polymer-si-grid");
    EXPECT_TRUE(std::any_of(chosen.notes.begin(), chosen.notes.end(),
                            [](const std::string& n) { return n.find("#TALWIND 30 um") != std::string::npos; }));
    EXPECT_EQ(chosen.model.solidAngleSr, 0.01);
    e.berylliumWindowCm = 0.0008;
    e.aluminiumWindowCm.reset();
    EXPECT_EQ(chooseDetector(e, std::nullopt).model.window.size(), 1u);
    EXPECT_EQ(chooseDetector(e, detector::namedDetector("windowless")).model.name, "windowless");
}

}  // namespace
}  // namespace xq::standardless
