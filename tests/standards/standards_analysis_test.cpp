#include "standards/standards_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "standards/material_text.h"
#include "standards/simulated_standards.h"

namespace xq::standards {
namespace {

using testing::Measurement;
using testing::simulatedSpectrum;

// A basaltic glass: every element measured, the total 1.
const xpp::Material glass = {{8, 0.4450}, {12, 0.0600}, {13, 0.0800}, {14, 0.2500}, {20, 0.1050}, {26, 0.0600}};

struct StandardCase {
    int atomicNumber;
    const char* file;
    const char* material;  ///< "" for the pure element
};
const std::vector<StandardCase> glassStandards = {
    {8, "sio2.msa", "SiO2"}, {12, "mgo.msa", "MgO"},   {13, "al2o3.msa", "Al2O3"},
    {14, "sio2.msa", "SiO2"}, {20, "caf2.msa", "CaF2"}, {26, "fe.msa", ""},
};

StandardUse standardOf(const StandardCase& c, Measurement m, std::uint64_t drawNumber) {
    StandardUse use;
    use.atomicNumber = c.atomicNumber;
    use.materialText = c.material;
    use.material = use.materialText.empty() ? xpp::pureElement(c.atomicNumber) : parseMaterial(c.material);
    if (m.drawNumber) m.drawNumber = drawNumber;
    m.liveTimeS = 100;
    m.continuumAt1Kev = 300;
    use.spectrum = simulatedSpectrum(c.file, use.material, m);
    return use;
}

AnalysisRecipe recipeOf(const std::vector<StandardCase>& standards, const Measurement& m, std::uint64_t drawNumber) {
    AnalysisRecipe recipe;
    for (const StandardCase& c : standards) recipe.standards.push_back(standardOf(c, m, drawNumber + 100 * c.atomicNumber));
    return recipe;
}

double fractionOf(const UnknownResult& result, int z) {
    for (const ElementComposition& e : result.composition.elements)
        if (e.atomicNumber == z) return e.massFraction;
    ADD_FAILURE() << "no element " << z;
    return 0;
}

TEST(StandardsAnalysis, NoiseFreeSpectraGiveTheCompositionBack) {
    Measurement m;
    m.drawNumber.reset();
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    const StandardsAnalysis analysis(recipeOf(glassStandards, m, 0), unknown);
    const UnknownResult result = analysis.analyse(unknown);
    for (const xpp::Constituent& c : glass) {
        SCOPED_TRACE(xpp::symbolOf(c.atomicNumber));
        EXPECT_NEAR(fractionOf(result, c.atomicNumber) / c.massFraction, 1, 0.003);
    }
    EXPECT_NEAR(result.composition.analyticalTotal, 1, 0.002);
    EXPECT_TRUE(result.composition.warnings.empty());
}

TEST(StandardsAnalysis, StandardsOnOtherChannelsAreResampledAndSaidSo) {
    // Standards recorded 58.5 eV apart in offset, 0.5 % apart in gain, or on half as many
    // channels of twice the width: each resampled onto the unknown's channels, the composition
    // as with standards on its own channels.
    Measurement m;
    m.drawNumber.reset();
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    const UnknownResult same = StandardsAnalysis(recipeOf(glassStandards, m, 0), unknown).analyse(unknown);
    struct Grid {
        const char* what;
        double offsetEv, gainEv;
    };
    for (const Grid& g : {Grid{"offset", -25 + 58.5, 10}, Grid{"gain", -25, 10.05}, Grid{"wider channels", -30, 20}}) {
        SCOPED_TRACE(g.what);
        Measurement other = m;
        other.calibration.offsetEv = g.offsetEv;
        other.calibration.gainEv = g.gainEv;
        const UnknownResult result = StandardsAnalysis(recipeOf(glassStandards, other, 0), unknown).analyse(unknown);
        ASSERT_EQ(result.notes.size(), glassStandards.size());
        EXPECT_NE(result.notes[0].find("resampled onto the channels of glass.msa"), std::string::npos) << result.notes[0];
        for (const xpp::Constituent& c : glass) {
            SCOPED_TRACE(xpp::symbolOf(c.atomicNumber));
            EXPECT_NEAR(fractionOf(result, c.atomicNumber) / fractionOf(same, c.atomicNumber), 1, 0.01);
        }
    }
}

TEST(StandardsAnalysis, NoisySpectraComeBackWithinTheirSigmas) {
    // Many draws of the unknown and its standards: each within 3 sigma, the mean within
    // 3 sigma / sqrt(draws), and the sigmas near the scatter of the draws.
    constexpr int draws = 12;
    Measurement m;
    std::vector<std::vector<double>> fractions(glass.size()), sigmas(glass.size());
    for (int d = 0; d < draws; ++d) {
        m.drawNumber = 1000 + d;
        const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
        const StandardsAnalysis analysis(recipeOf(glassStandards, m, 7 * d + 1), unknown);
        const UnknownResult result = analysis.analyse(unknown);
        for (std::size_t i = 0; i < glass.size(); ++i) {
            const ElementComposition& e = result.composition.elements[i];
            ASSERT_EQ(e.atomicNumber, glass[i].atomicNumber);
            EXPECT_GT(e.massFractionSigma, 0);
            EXPECT_NEAR(e.massFraction, glass[i].massFraction, 3.5 * e.massFractionSigma)
                << xpp::symbolOf(e.atomicNumber) << " draw " << d;
            fractions[i].push_back(e.massFraction);
            sigmas[i].push_back(e.massFractionSigma);
        }
    }
    for (std::size_t i = 0; i < glass.size(); ++i) {
        double mean = 0, sigma = 0, scatter = 0;
        for (int d = 0; d < draws; ++d) mean += fractions[i][d] / draws, sigma += sigmas[i][d] / draws;
        for (int d = 0; d < draws; ++d) scatter += (fractions[i][d] - mean) * (fractions[i][d] - mean) / (draws - 1);
        scatter = std::sqrt(scatter);
        std::printf("%-2s true %.4f mean %.5f (%+.2f %% rel) sigma %.5f scatter %.5f\n",
                    xpp::symbolOf(glass[i].atomicNumber).c_str(), glass[i].massFraction, mean,
                    100 * (mean / glass[i].massFraction - 1), sigma, scatter);
        EXPECT_NEAR(mean, glass[i].massFraction, 3 * sigma / std::sqrt(double(draws))) << xpp::symbolOf(glass[i].atomicNumber);
        // 12 draws tell a standard deviation to about 20 %.
        EXPECT_GT(scatter, 0.45 * sigma);
        EXPECT_LT(scatter, 1.8 * sigma);
    }
}

TEST(StandardsAnalysis, ACompoundStandardGivesThePureElementsResult) {
    // Si against SiO2 and against Si: the correction of the compound standard brings both to
    // the same mass fraction. Noise-free, so that only the method differs.
    Measurement m;
    m.drawNumber.reset();
    const xpp::Material specimen = {{14, 0.30}, {26, 0.55}, {24, 0.15}};
    const MeasuredSpectrum unknown = simulatedSpectrum("fesicr.msa", specimen, m);
    const std::vector<StandardCase> others = {{26, "fe.msa", ""}, {24, "cr.msa", ""}};
    std::vector<double> silicon;
    for (const char* material : {"SiO2", ""}) {
        std::vector<StandardCase> standards = others;
        standards.push_back({14, "si.msa", material});
        const StandardsAnalysis analysis(recipeOf(standards, m, 0), unknown);
        const UnknownResult result = analysis.analyse(unknown);
        silicon.push_back(fractionOf(result, 14));
        // The standard's factors are in the ones reported: against SiO2 they are far from 1.
        if (*material) {
            EXPECT_GT(std::fabs(result.composition.elements[2].aFactor - 1), 0.02);
        }
    }
    EXPECT_NEAR(silicon[0], 0.30, 0.001);
    EXPECT_NEAR(silicon[0], silicon[1], 0.0005);
}

TEST(StandardsAnalysis, StandardsOnSlightlyOtherChannelsAreRedistributed) {
    // Each standard's spectrum 6 eV (0.6 channel) off the unknown's and on 4096 channels: put
    // onto the unknown's channels, the composition is that of identical channels.
    Measurement m;
    m.drawNumber.reset();
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    Measurement other = m;
    other.calibration.offsetEv += 6;
    AnalysisRecipe recipe = recipeOf(glassStandards, other, 0);
    for (StandardUse& use : recipe.standards) use.spectrum.counts.resize(4096, 0.0);
    const UnknownResult result = StandardsAnalysis(recipe, unknown).analyse(unknown);
    for (const xpp::Constituent& c : glass) {
        SCOPED_TRACE(xpp::symbolOf(c.atomicNumber));
        EXPECT_NEAR(fractionOf(result, c.atomicNumber) / c.massFraction, 1, 0.003);
    }
}

TEST(StandardsAnalysis, DoublingAStandardsLiveTimeAndCountsChangesNothing) {
    Measurement m;
    m.drawNumber.reset();
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    AnalysisRecipe recipe = recipeOf(glassStandards, m, 0);
    const UnknownResult once = StandardsAnalysis(recipe, unknown).analyse(unknown);
    for (StandardUse& use : recipe.standards) {
        for (double& count : use.spectrum.counts) count *= 2;
        use.spectrum.liveTimeS *= 2;
        use.spectrum.dose *= 2;
    }
    const UnknownResult twice = StandardsAnalysis(recipe, unknown).analyse(unknown);
    for (std::size_t i = 0; i < glass.size(); ++i) {
        // Alike to the standard's calibration refinement, which the doubled counts weight anew.
        EXPECT_NEAR(twice.measurements[i].kRatio.value / once.measurements[i].kRatio.value, 1, 2e-5);
        EXPECT_NEAR(twice.composition.elements[i].massFraction, once.composition.elements[i].massFraction, 1e-5);
    }
    // With noise: a standard measured twice as long, drawn anew, agrees within the statistics.
    m.drawNumber = 5;
    const MeasuredSpectrum noisy = simulatedSpectrum("glass.msa", glass, m);
    AnalysisRecipe longer = recipeOf(glassStandards, m, 11);
    for (StandardUse& use : longer.standards) {
        Measurement l = m;
        l.drawNumber = 77 + use.atomicNumber;
        l.liveTimeS = 200;
        l.continuumAt1Kev = 300;
        use.spectrum = simulatedSpectrum(use.spectrum.label, use.material, l);
    }
    const UnknownResult a = StandardsAnalysis(recipeOf(glassStandards, m, 11), noisy).analyse(noisy);
    const UnknownResult b = StandardsAnalysis(longer, noisy).analyse(noisy);
    for (std::size_t i = 0; i < glass.size(); ++i) {
        const double sa = a.measurements[i].kRatio.sigma, sb = b.measurements[i].kRatio.sigma;
        EXPECT_LT(sb, sa);  // the longer standard counts better
        EXPECT_NEAR(a.measurements[i].kRatio.value, b.measurements[i].kRatio.value, 3 * std::hypot(sa, sb));
    }
}

TEST(StandardsAnalysis, RefusesAStandardAtAnotherBeamEnergy) {
    Measurement m;
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    AnalysisRecipe recipe = recipeOf(glassStandards, m, 0);
    Measurement at20 = m;
    at20.beamKv = 20;
    recipe.standards[5].spectrum = simulatedSpectrum("fe.msa", xpp::pureElement(26), at20);
    try {
        StandardsAnalysis analysis(recipe, unknown);
        ADD_FAILURE() << "accepted";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("glass.msa at 15 kV, fe.msa at 20 kV"), std::string::npos)
            << error.what();
    }
}

TEST(StandardsAnalysis, RefusesAStandardWithoutItsElement) {
    Measurement m;
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    AnalysisRecipe recipe = recipeOf(glassStandards, m, 0);
    recipe.standards[4].material = parseMaterial("MgO");
    recipe.standards[4].materialText = "MgO";
    try {
        StandardsAnalysis analysis(recipe, unknown);
        ADD_FAILURE() << "accepted";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("The standard caf2.msa of CA (MgO) holds no CA"), std::string::npos)
            << error.what();
    }
}

TEST(StandardsAnalysis, WarnsOfALowTotalAndOfAKRatioNoSpecimenCanGive) {
    Measurement m;
    m.drawNumber.reset();
    const MeasuredSpectrum unknown = simulatedSpectrum("glass.msa", glass, m);
    // Without Fe the total is 94 %.
    std::vector<StandardCase> withoutIron(glassStandards.begin(), glassStandards.end() - 1);
    const UnknownResult low = StandardsAnalysis(recipeOf(withoutIron, m, 0), unknown).analyse(unknown);
    ASSERT_EQ(low.composition.warnings.size(), 1u);
    EXPECT_NE(low.composition.warnings[0].find("outside 98-102 %"), std::string::npos) << low.composition.warnings[0];

    // The Fe standard said to be pure but measured on Fe2O3: a k-ratio above a pure element's.
    AnalysisRecipe recipe = recipeOf(glassStandards, m, 0);
    Measurement s = m;
    s.liveTimeS = 100;
    recipe.standards[5].spectrum = simulatedSpectrum("fe.msa", parseMaterial("Fe2O3"), s);
    const MeasuredSpectrum iron = simulatedSpectrum("iron.msa", xpp::pureElement(26), m);
    AnalysisRecipe ironOnly;
    ironOnly.standards.push_back(recipe.standards[5]);
    const UnknownResult high = StandardsAnalysis(ironOnly, iron).analyse(iron);
    bool named = false;
    for (const std::string& w : high.composition.warnings) named = named || w.find("that pure FE would give") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(StandardsAnalysis, AStrippedNeighbourIsTakenOutOfTheMeasuredLine) {
    // Mn Kb lies on Fe Ka. Mn has no standard: stripped with its synthetic profile (and by
    // difference), Fe comes out right; left in, it adds to Fe.
    Measurement m;
    m.drawNumber.reset();
    const xpp::Material steel = {{26, 0.55}, {25, 0.30}, {24, 0.15}};
    const MeasuredSpectrum unknown = simulatedSpectrum("steel.msa", steel, m);
    AnalysisRecipe recipe = recipeOf({{26, "fe.msa", ""}, {24, "cr.msa", ""}}, m, 0);
    recipe.byDifference = 25;
    const UnknownResult left = StandardsAnalysis(recipe, unknown).analyse(unknown);
    recipe.strip = {25};
    const UnknownResult stripped = StandardsAnalysis(recipe, unknown).analyse(unknown);
    std::printf("Fe stripped %.5f left %.5f; Mn by difference %.5f\n", fractionOf(stripped, 26), fractionOf(left, 26),
                fractionOf(stripped, 25));
    EXPECT_NEAR(fractionOf(stripped, 26), 0.55, 0.001);
    EXPECT_NEAR(fractionOf(stripped, 25), 0.30, 0.002);
    EXPECT_GT(fractionOf(left, 26), fractionOf(stripped, 26) + 0.0005);

    // Every file's calibration 4 eV off the truth (refinement reaches a few eV): the standards'
    // profiles share the error, the synthetic Mn profile follows the calibration refined on the unknown.
    Measurement off = m;
    off.calibration.offsetEv += 4;
    MeasuredSpectrum shifted = simulatedSpectrum("steel.msa", steel, off);
    AnalysisRecipe offRecipe = recipeOf({{26, "fe.msa", ""}, {24, "cr.msa", ""}}, off, 0);
    shifted.offsetEv = m.calibration.offsetEv;
    for (StandardUse& use : offRecipe.standards) use.spectrum.offsetEv = m.calibration.offsetEv;
    offRecipe.byDifference = 25;
    offRecipe.strip = {25};
    const UnknownResult refined = StandardsAnalysis(offRecipe, shifted).analyse(shifted);
    EXPECT_NEAR(fractionOf(refined, 26), 0.55, 0.001);
    EXPECT_NEAR(fractionOf(refined, 24), 0.15, 0.001);

    // A standard whose other element lies on its line: Fe against an Fe-Mn alloy, whose Mn lines
    // are taken out of the standard's profile before it is used.
    AnalysisRecipe alloy = recipe;
    alloy.standards[0].materialText = "FE:0.7,MN:0.3";
    alloy.standards[0].material = parseMaterial("FE:0.7,MN:0.3");
    Measurement s = m;
    s.liveTimeS = 100;
    s.continuumAt1Kev = 300;
    alloy.standards[0].spectrum = simulatedSpectrum("femn.msa", alloy.standards[0].material, s);
    const UnknownResult againstAlloy = StandardsAnalysis(alloy, unknown).analyse(unknown);
    std::printf("Fe against the Fe-Mn alloy %.5f\n", fractionOf(againstAlloy, 26));
    EXPECT_NEAR(fractionOf(againstAlloy, 26), 0.55, 0.0015);
}

TEST(StandardsAnalysis, MeansAndSpreadsOverSeveralUnknowns) {
    Measurement m;
    const AnalysisRecipe recipe = recipeOf(glassStandards, m, 3);
    std::vector<Composition> compositions;
    m.drawNumber = 41;
    const MeasuredSpectrum first = simulatedSpectrum("glass_1.msa", glass, m);
    const StandardsAnalysis analysis(recipe, first);
    for (std::uint64_t drawNumber = 41; drawNumber < 45; ++drawNumber) {
        m.drawNumber = drawNumber;
        compositions.push_back(analysis.analyse(simulatedSpectrum("glass.msa", glass, m)).composition);
    }
    const CompositionSpread spread = spreadOf(compositions);
    ASSERT_EQ(spread.analyses, 4u);
    ASSERT_EQ(spread.elements.size(), glass.size());
    for (std::size_t i = 0; i < glass.size(); ++i) {
        double mean = 0;
        for (const Composition& c : compositions) mean += c.elements[i].massFraction / 4;
        EXPECT_NEAR(spread.elements[i].meanMassFraction, mean, 1e-12);
        EXPECT_GT(spread.elements[i].sdMassFraction, 0);
        EXPECT_LT(spread.elements[i].sdMassFraction, 3 * compositions[0].elements[i].massFractionSigma);
    }
}

}  // namespace
}  // namespace xq::standards

namespace xq::standards {
namespace {

TEST(StandardsAnalysis, AnElementAbsentComesOutNearZero) {
    // Mg measured against MgO in a specimen without Mg: the k-ratio is within 3 sigma of 0, and a
    // negative one enters the correction as 0 with a warning.
    const xpp::Material specimen = {{8, 0.5326}, {14, 0.4674}};  // SiO2
    int negatives = 0;
    for (std::uint64_t drawNumber = 1; drawNumber <= 6; ++drawNumber) {
        Measurement m;
        m.drawNumber = drawNumber;
        const MeasuredSpectrum unknown = simulatedSpectrum("quartz.msa", specimen, m);
        const AnalysisRecipe recipe = recipeOf({{14, "sio2.msa", "SiO2"}, {8, "sio2.msa", "SiO2"}, {12, "mgo.msa", "MgO"}}, m, drawNumber);
        const UnknownResult result = StandardsAnalysis(recipe, unknown).analyse(unknown);
        const KRatio k = result.measurements[2].kRatio;
        EXPECT_GT(k.sigma, 0);
        EXPECT_LT(std::fabs(k.value), 3 * k.sigma) << "drawNumber " << drawNumber;
        EXPECT_GE(result.composition.elements[2].massFraction, 0);
        bool warned = false;
        for (const std::string& w : result.composition.warnings) warned = warned || w.find("MG Ka is negative") != std::string::npos;
        EXPECT_EQ(warned, k.value < 0);
        negatives += k.value < 0;
    }
    EXPECT_GT(negatives, 0);  // the seeds cover both signs
}

TEST(StandardsAnalysis, ASpecimenWithoutAnyMeasuredElementIsRefusedAsSuch) {
    // Mg alone measured in quartz: a negative k-ratio leaves no line to quantify, which the message says.
    const xpp::Material specimen = {{8, 0.5326}, {14, 0.4674}};
    bool refused = false;
    for (std::uint64_t drawNumber = 1; drawNumber <= 6 && !refused; ++drawNumber) {
        Measurement m;
        m.drawNumber = drawNumber;
        const MeasuredSpectrum unknown = simulatedSpectrum("quartz.msa", specimen, m);
        const AnalysisRecipe recipe = recipeOf({{12, "mgo.msa", "MgO"}}, m, drawNumber);
        try {
            StandardsAnalysis(recipe, unknown).analyse(unknown);
        } catch (const AnalysisError& error) {
            refused = true;
            EXPECT_NE(std::string(error.what()).find("No line has a k-ratio above 0 (MG Ka -0."), std::string::npos)
                << error.what();
        }
    }
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace xq::standards
