#include "detector/detector_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/checked_math.h"
#include "detector/detector_file.h"
#include "detector/detector_keywords.h"

namespace xq::detector {
namespace {

// The reference figure is 0.197; xraylib's total attenuation coefficients, which the model uses,
// give 0.2012 (2 % more), the spread between attenuation tables at 300 eV.
TEST(DetectorModel, PolymerWindowOnSiliconGridTransmitsTheReferenceFigureAt300Ev) {
    EXPECT_NEAR(windowTransmission(namedDetector("polymer-si-grid"), 0.3) / 0.197, 1.0, 0.03);
}

TEST(DetectorModel, CommonWindowsRankAsTheirPhysicsDemands) {
    const DetectorModel polymer = namedDetector("polymer-si-grid");
    const DetectorModel carbonGrid = namedDetector("polymer-c-grid");
    const DetectorModel be8 = namedDetector("beryllium-8um");
    const DetectorModel be5 = namedDetector("beryllium-5um");
    const DetectorModel none = namedDetector("windowless");
    // O K (0.525 keV): a Be window stops nearly all of it, the polymer window passes a good share.
    EXPECT_LT(efficiency(be8, 0.525), 0.05);
    EXPECT_LT(efficiency(be8, 0.525), efficiency(be5, 0.525));
    EXPECT_GT(efficiency(polymer, 0.525), 0.3);
    EXPECT_NEAR(efficiency(carbonGrid, 0.525) / efficiency(polymer, 0.525), 0.78 / 0.77, 0.01);
    EXPECT_GT(efficiency(none, 0.525), efficiency(polymer, 0.525));
    // Fe K (6.4 keV): every window passes it and the 450 um crystal stops it.
    for (const DetectorModel* d : {&polymer, &be8, &none}) EXPECT_GT(efficiency(*d, 6.4), 0.7) << d->name;
    // At 20 keV photons cross the crystal.
    EXPECT_LT(efficiency(none, 20.0), 0.5);
    EXPECT_THROW(namedDetector("lithium-drifted"), AnalysisError);
    EXPECT_THROW(efficiency(polymer, 0.0), AnalysisError);
    // xraylib gives an undefined attenuation, not an error, at an undefined energy.
    EXPECT_THROW(windowTransmission(polymer, std::nan("")), AnalysisError);
}

TEST(DetectorFile, WritesAndReadsBackTheSameModel) {
    DetectorModel d = namedDetector("polymer-si-grid");
    d.name = "calibrated sdd";
    d.solidAngleSr = 0.0123;
    d.contact.push_back(layerOf("Au", 19.3, 2e-6));
    d.correction = {{0.05, -0.02, 0.003}, 0.28, 6.4};
    const DetectorModel back = readDetectorFile(detectorFileText(d), "sdd.txt");
    EXPECT_EQ(back.name, "calibrated sdd");
    for (const double e : {0.2, 0.525, 1.5, 6.4, 12.0}) EXPECT_DOUBLE_EQ(efficiency(back, e), efficiency(d, e)) << e;
    EXPECT_EQ(back.solidAngleSr, d.solidAngleSr);
    // The correction is held at its end values beyond the fitted energies.
    EXPECT_DOUBLE_EQ(back.correction.factor(20.0), back.correction.factor(6.4));
}

// The name is the rest of the line after the item word, even where it repeats part of that word,
// without the comment and the blanks at its end; a layer of extreme density gives an efficiency of
// 0, not a number from infinity times 0.
TEST(DetectorFile, ReadsNamesAndExtremeLayersSoundly) {
    EXPECT_EQ(readDetectorFile("detector tor \r\ncrystal Si 2.33 450\n", "d.txt").name, "tor");
    EXPECT_EQ(readDetectorFile("detector  ct sdd # mine\ncrystal Si 2.33 450\n", "d.txt").name, "ct sdd");
    const DetectorModel dense = readDetectorFile("crystal Si 1e308 450\n", "d.txt");
    EXPECT_EQ(modelledEfficiency(dense, 1.0), 1.0);
    EXPECT_EQ(modelledEfficiency(readDetectorFile("dead-layer 1\ncrystal Si 1e308 450\n", "d.txt"), 1.0), 0.0);
}

TEST(DetectorFile, RefusesBrokenLinesNamingFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"window Be 1.848\ncrystal Si 2.33 450\n", "d.txt, line 1: window takes"},
        {"crystal Si 2.33 450\nwindow Be 1.848 five\n", "line 2: window takes numbers"},
        {"window Xx 1 1\ncrystal Si 2.33 450\n", "line 1: window Cannot read the layer material"},
        {"grid Si 2.33 380 1.5\ncrystal Si 2.33 450\n", "open fraction"},
        {"colour blue\n", "unknown item \"colour\""},
        {"window Be 1.848 8\n", "no crystal line"},
        // Formulas xraylib's parser would refuse (and keep memory of) are refused before it: a
        // decimal point not between digits, a count of 0, empty or unbalanced brackets.
        {"window C10H8O.N 1.39 0.3\ncrystal Si 2.33 450\n", "Cannot read the layer material \"C10H8O.N\""},
        {"window (C10)8 1.39 0.3\ncrystal Si 2.33 450\n", "Cannot read the layer material \"(C10)8\""},
        {"window C((H)2) 1.39 0.3\ncrystal Si 2.33 450\n", "Cannot read the layer material \"C((H)2)\""},
        {"window Si3N0 3.44 0.1\ncrystal Si 2.33 450\n", "Cannot read the layer material"},
        {"window Al() 2.7 0.1\ncrystal Si 2.33 450\n", "Cannot read the layer material"},
        {"window (Al 2.7 0.1\ncrystal Si 2.33 450\n", "Cannot read the layer material"},
        {"contact DbAu 19.3 0.1\ncrystal Si 2.33 450\n", "beyond uranium"},
    };
    for (const Case& c : cases) {
        try {
            readDetectorFile(c.text, "d.txt");
            ADD_FAILURE() << c.text;
        } catch (const AnalysisError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(DetectorKeywords, TakesPlausibleKeywordsAndSetsAsideImplausibleOnes) {
    DetectorKeywords be;
    be.berylliumWindowCm = 8e-4;
    be.goldCm = 2e-6;
    be.crystalCm = 0.3;
    const KeywordDetector taken = detectorFromKeywords(be);
    ASSERT_TRUE(taken.detector);
    EXPECT_DOUBLE_EQ(windowTransmission(*taken.detector, 0.525), windowTransmission(namedDetector("beryllium-8um"), 0.525));
    ASSERT_EQ(taken.detector->contact.size(), 1u);
    EXPECT_EQ(taken.detector->crystal.thicknessCm, 0.3);

    DetectorKeywords aluminium;  // 30 um of aluminium passes no O K
    aluminium.aluminiumWindowCm = 0.003;
    aluminium.polymerWindowCm = 0.3e-4;
    const KeywordDetector setAside = detectorFromKeywords(aluminium);
    EXPECT_FALSE(setAside.detector);
    ASSERT_EQ(setAside.notes.size(), 1u);
    EXPECT_NE(setAside.notes[0].find("#TALWIND 30 um"), std::string::npos) << setAside.notes[0];

    EXPECT_FALSE(detectorFromKeywords({}).detector);  // nothing described, nothing said
    EXPECT_TRUE(detectorFromKeywords({}).notes.empty());
    DetectorKeywords windowless;
    windowless.detectorType = "SIWLS";
    ASSERT_TRUE(detectorFromKeywords(windowless).detector);
    EXPECT_TRUE(detectorFromKeywords(windowless).detector->window.empty());
}

}  // namespace
}  // namespace xq::detector
