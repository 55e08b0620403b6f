#include "spectrum/spectrum_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "spectrum/continuum.h"
#include "spectrum/simulator.h"

namespace xq::spectrum {
namespace {

constexpr Calibration trueCalibration{-20, 10, 130};

struct Known {
    int atomicNumber;
    LineFamily family;
    double alphaCounts;
};

std::vector<SimulatedFamily> simulated(const std::vector<Known>& known) {
    std::vector<SimulatedFamily> families;
    for (const Known& k : known) families.push_back({lineFamilyOf(k.atomicNumber, k.family), k.alphaCounts});
    return families;
}

std::vector<FamilyLines> familiesOf(const std::vector<Known>& known) {
    std::vector<FamilyLines> families;
    for (const Known& k : known) families.push_back(lineFamilyOf(k.atomicNumber, k.family));
    return families;
}

std::vector<double> drawn(const std::vector<Known>& known, std::uint64_t drawNumber, double beamKv = 20) {
    SimulationSettings settings;
    settings.calibration = trueCalibration;
    settings.beamKv = beamKv;
    return poissonDraw(expectedSpectrum(settings, simulated(known)), drawNumber);
}

std::vector<double> drawnWith(const std::vector<Known>& known, SimulationSettings settings, std::uint64_t drawNumber) {
    return poissonDraw(expectedSpectrum(settings, simulated(known)), drawNumber);
}

SimulationSettings settingsAt(double beamKv) {
    SimulationSettings settings;
    settings.calibration = trueCalibration;
    settings.beamKv = beamKv;
    return settings;
}

void expectWithinThreeSigma(const std::vector<Known>& known, const SpectrumFit& fit) {
    ASSERT_EQ(fit.lines.size(), known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
        SCOPED_TRACE(familyName(lineFamilyOf(known[i].atomicNumber, known[i].family)));
        EXPECT_GT(fit.lines[i].sigma, 0);
        EXPECT_NEAR(fit.lines[i].intensity, known[i].alphaCounts, 3 * fit.lines[i].sigma)
            << "sigma " << fit.lines[i].sigma;
    }
}

TEST(SpectrumFit, FindsTheKnownAlphaCountsOfASteel) {
    const std::vector<Known> steel = {{14, LineFamily::K, 3000}, {24, LineFamily::K, 20000}, {25, LineFamily::K, 1500},
                                      {26, LineFamily::K, 60000}, {28, LineFamily::K, 8000}, {42, LineFamily::L, 2500}};
    const std::vector<double> counts = drawn(steel, 1);
    const SpectrumFit fit = fitSpectrum(counts, familiesOf(steel), trueCalibration, false);
    expectWithinThreeSigma(steel, fit);
    // The whole family is the alpha group and the rest of its lines.
    const FamilyLines iron = lineFamilyOf(26, LineFamily::K);
    EXPECT_NEAR(fit.lines[3].familyIntensity / fit.lines[3].intensity, iron.totalWeight(), 0.01);
}

// A calibration from a caller that did not check it (an offset beyond the double range) is
// refused, never turned into a channel number.
TEST(SpectrumFit, RefusesACalibrationWithoutChannelEnergies) {
    const std::vector<Known> iron = {{26, LineFamily::K, 1000}};
    const std::vector<double> counts = drawn(iron, 1);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(fitSpectrum(counts, familiesOf(iron), {inf, 10, 130}, false), AnalysisError);
    EXPECT_THROW(fitSpectrum(counts, familiesOf(iron), {std::nan(""), 10, 130}, false), AnalysisError);
}

TEST(SpectrumFit, KeepsAGoodCalibrationAndMendsOneOffWithinTheBounds) {
    const std::vector<Known> steel = {{14, LineFamily::K, 3000}, {24, LineFamily::K, 20000}, {26, LineFamily::K, 60000},
                                      {28, LineFamily::K, 8000}, {29, LineFamily::K, 5000}};
    const std::vector<double> counts = drawn(steel, 2);
    const SpectrumFit kept = fitSpectrum(counts, familiesOf(steel), trueCalibration, true);
    EXPECT_FALSE(kept.calibrationRefined);
    EXPECT_EQ(kept.calibration.offsetEv, trueCalibration.offsetEv);
    EXPECT_EQ(kept.calibration.gainEv, trueCalibration.gainEv);
    expectWithinThreeSigma(steel, kept);

    const Calibration wrong{-20 + 4, 10 * 1.0015, 138};
    const SpectrumFit fit = fitSpectrum(counts, familiesOf(steel), wrong, true);
    EXPECT_TRUE(fit.calibrationRefined);
    // At Fe Ka, the channel a refined calibration puts there is within an eV of the true one's.
    const double feKaChannel = (6400 - trueCalibration.offsetEv) / trueCalibration.gainEv;
    EXPECT_NEAR(fit.calibration.channelEnergyEv(feKaChannel), 6400, 1.5);
    EXPECT_NEAR(fit.calibration.fwhmMnKaEv, trueCalibration.fwhmMnKaEv, 4);
    expectWithinThreeSigma(steel, fit);
    const SpectrumFit unrefined = fitSpectrum(counts, familiesOf(steel), wrong, false);
    EXPECT_LT(fit.reducedChiSquare, unrefined.reducedChiSquare);
}

TEST(SpectrumFit, AnIntensityDoesNotDependOnTheOtherLinesRequested) {
    const std::vector<Known> steel = {{14, LineFamily::K, 3000}, {24, LineFamily::K, 20000}, {25, LineFamily::K, 1500},
                                      {26, LineFamily::K, 60000}, {28, LineFamily::K, 8000}, {42, LineFamily::L, 2500}};
    const std::vector<double> counts = drawn(steel, 3);
    // Fe K with its neighbours Cr, Mn and Ni (whose lines overlap its own), and more or fewer of the
    // other elements, present (Si, Mo) or absent (W, Cu).
    const std::vector<Known> neighbours = {{26, LineFamily::K, 0}, {24, LineFamily::K, 0}, {25, LineFamily::K, 0}, {28, LineFamily::K, 0}};
    std::vector<std::vector<Known>> requests(4, neighbours);
    requests[1].push_back({14, LineFamily::K, 0});
    requests[2].insert(requests[2].end(), {{14, LineFamily::K, 0}, {42, LineFamily::L, 0}, {29, LineFamily::K, 0}});
    requests[3].insert(requests[3].end(), {{14, LineFamily::K, 0}, {42, LineFamily::L, 0}, {74, LineFamily::M, 0}});
    FitOptions options;
    options.beamKv = 20;
    const SpectrumFit all = fitSpectrum(counts, familiesToFit(familiesOf(steel), {}, 20, 100, 20000), trueCalibration, options);
    const LineIntensity iron = all.lines[3];
    for (const std::vector<Known>& request : requests) {
        SCOPED_TRACE(std::to_string(request.size()) + " families requested, first " + std::to_string(request.back().atomicNumber));
        const std::vector<FamilyLines> families = familiesToFit(familiesOf(request), {}, 20, 100, 20000);
        const SpectrumFit fit = fitSpectrum(counts, families, trueCalibration, options);
        EXPECT_FALSE(fit.calibrationRefined);
        EXPECT_NEAR(fit.lines[0].intensity, iron.intensity, iron.sigma);
    }
}

TEST(SpectrumFit, SigmasAgreeWithTheScatterOverNoiseDraws) {
    // Mn Kb lies on Fe Ka: the overlap makes their sigmas larger than counting alone would.
    const std::vector<Known> known = {{22, LineFamily::K, 4000}, {25, LineFamily::K, 20000}, {26, LineFamily::K, 30000},
                                      {29, LineFamily::K, 0}};
    const std::vector<FamilyLines> families = familiesOf(known);
    constexpr int draws = 300;
    std::vector<double> sum(known.size()), sumSquares(known.size()), sigmaSum(known.size());
    for (int draw = 0; draw < draws; ++draw) {
        const std::vector<double> counts = drawn(known, 100 + std::uint64_t(draw));
        const SpectrumFit fit = fitSpectrum(counts, families, trueCalibration, false);
        for (std::size_t i = 0; i < known.size(); ++i) {
            sum[i] += fit.lines[i].intensity;
            sumSquares[i] += fit.lines[i].intensity * fit.lines[i].intensity;
            sigmaSum[i] += fit.lines[i].sigma;
        }
    }
    for (std::size_t i = 0; i < known.size(); ++i) {
        SCOPED_TRACE(familyName(families[i]));
        const double mean = sum[i] / draws;
        const double scatter = std::sqrt((sumSquares[i] - draws * mean * mean) / (draws - 1));
        const double sigma = sigmaSum[i] / draws;
        EXPECT_NEAR(sigma / scatter, 1, 0.2) << "sigma " << sigma << ", scatter " << scatter;
        EXPECT_NEAR(mean, known[i].alphaCounts, 3 * scatter / std::sqrt(double(draws)));
    }
}

TEST(SpectrumFit, SeparatesOverlappingFamiliesAndFindsAbsentOnesNearZero) {
    struct Case {
        const char* label;
        std::vector<Known> known;
        double beamKv;
    };
    const Case cases[] = {
        {"S K / Mo L / Pb M", {{16, LineFamily::K, 8000}, {42, LineFamily::L, 5000}, {82, LineFamily::M, 6000}}, 20},
        {"S K / Mo L / Pb M, no Mo", {{16, LineFamily::K, 8000}, {42, LineFamily::L, 0}, {82, LineFamily::M, 6000}}, 20},
        {"S K / Mo L / Pb M, no S", {{16, LineFamily::K, 0}, {42, LineFamily::L, 5000}, {82, LineFamily::M, 6000}}, 20},
        {"Ti K / Ba L", {{22, LineFamily::K, 10000}, {56, LineFamily::L, 6000}}, 20},
        {"Ti K / Ba L, no Ba", {{22, LineFamily::K, 10000}, {56, LineFamily::L, 0}}, 20},
        {"Mn Kb / Fe Ka", {{25, LineFamily::K, 20000}, {26, LineFamily::K, 3000}}, 20},
        {"Mn Kb / Fe Ka, no Fe", {{25, LineFamily::K, 20000}, {26, LineFamily::K, 0}}, 20},
        {"Cu L with Cu K, 10 kV", {{29, LineFamily::K, 4000}, {29, LineFamily::L, 9000}, {8, LineFamily::K, 2000}}, 10},
        {"La M / Ce M", {{57, LineFamily::M, 3000}, {58, LineFamily::M, 3000}, {6, LineFamily::K, 500}}, 10},
    };
    std::uint64_t drawNumber = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> counts = drawn(c.known, drawNumber++, c.beamKv);
        expectWithinThreeSigma(c.known, fitSpectrum(counts, familiesOf(c.known), trueCalibration, false));
    }
}

TEST(SpectrumFit, TheWholeSpectrumIsModelledOnSpectraThatCarryTailsSumPeaksAndANoisePeak) {
    // A detector that loses charge (tails and a shelf), sum peaks of strong lines and a noise peak
    // holding a third of all counts: the model describes each (reduced chi-square below 3) and the
    // intensities come back.
    const std::vector<Known> known = {{8, LineFamily::K, 30000}, {14, LineFamily::K, 40000}, {26, LineFamily::K, 150000},
                                      {29, LineFamily::K, 20000}};
    SimulationSettings tailed = settingsAt(20);
    tailed.calibration.offsetEv = -100;
    tailed.shape = {0.08, 1.2, 1.5, 0.01};
    SimulationSettings piled = tailed;
    piled.sumPeakCounts = 3000;
    SimulationSettings noisy = piled;
    noisy.noisePeakCounts = 600000;
    struct Case {
        const char* what;
        SimulationSettings settings;
    };
    std::uint64_t drawNumber = 40;
    for (const Case& c : {Case{"tails", tailed}, Case{"tails and sum peaks", piled}, Case{"and a noise peak", noisy}}) {
        SCOPED_TRACE(c.what);
        const std::vector<double> counts = drawnWith(known, c.settings, drawNumber++);
        FitOptions options;
        options.beamKv = 20;
        const SpectrumFit fit = fitSpectrum(counts, familiesOf(known), c.settings.calibration, options);
        EXPECT_LT(fit.reducedChiSquare, 3);
        EXPECT_GT(fit.shape.tailAt1Kev, 0.04);
        // The sigmas carry the fitted tail's own uncertainty (a few per cent of a line below 1 keV)
        // beside the counting statistics.
        for (std::size_t i = 0; i < known.size(); ++i)
            EXPECT_NEAR(fit.lines[i].intensity, known[i].alphaCounts, 3 * fit.lines[i].sigma)
                << familyName(lineFamilyOf(known[i].atomicNumber, known[i].family));
        if (c.settings.sumPeakCounts > 0) {
            EXPECT_NEAR(fit.sumPeakCounts, c.settings.sumPeakCounts, 0.15 * c.settings.sumPeakCounts);
        }
        if (c.settings.noisePeakCounts > 0) {
            EXPECT_GT(fit.range.lowEv, 150);
        }
        // Without the tail the same spectrum is described poorly.
        options.fitShape = false;
        EXPECT_GT(fitSpectrum(counts, familiesOf(known), c.settings.calibration, options).reducedChiSquare,
                  1.2 * fit.reducedChiSquare);
    }
}

TEST(SpectrumFit, TheContinuumRunsUnderALineDrawnHigherThanTheCountsShow) {
    // A line the model draws far higher than the counts (8000 counts the spectrum does not hold, on a
    // continuum of 40 a channel; a family weight too large, as real L and M families show): the
    // continuum goes on under it near what the counts on either side show (it went below 0 to
    // make up for it), beside lines drawn right and a peak they leave out (Fe Kb).
    const SimulationSettings settings = settingsAt(20);
    const std::vector<double> continuum = expectedSpectrum(settings, {});
    const std::vector<double> counts = poissonDraw(
        expectedSpectrum(settings, {{lineFamilyOf(26, LineFamily::K), 40000}, {lineFamilyOf(14, LineFamily::K), 6000}}), 7);
    std::vector<double> lines(counts.size(), 0.0);
    addLine(lines, settings.calibration, 6400, 40000 * 0.88);  // Fe Ka; Fe Kb left out: counts the lines miss
    addLine(lines, settings.calibration, 1740, 6000);           // Si Ka as it is
    addLine(lines, settings.calibration, 3000, 8000);           // a line the counts do not show
    const ContinuumFit fit = fitContinuum(counts, lines, settings.calibration, 10, 1990, true);
    for (const double energyEv : {2950.0, 3000.0, 3050.0}) {
        const std::size_t i = static_cast<std::size_t>((energyEv - settings.calibration.offsetEv) / settings.calibration.gainEv);
        EXPECT_NEAR(fit.counts[i], continuum[i], 0.3 * continuum[i]) << energyEv << " eV";
    }
}

TEST(SpectrumFit, EveryFamilyOfAnElementIsFittedSoItsNeighboursComeOutRight) {
    // Al K beside the L lines of Zn and Ge (a glass), at 20 kV: asked for Al K, Zn K and Ge K, the
    // fit takes the Zn L and Ge L families as well.
    const std::vector<Known> glass = {{13, LineFamily::K, 5000}, {30, LineFamily::K, 3000}, {30, LineFamily::L, 6000},
                                      {32, LineFamily::K, 2000}, {32, LineFamily::L, 4000}, {8, LineFamily::K, 20000}};
    const std::vector<double> counts = drawn(glass, 50);
    const std::vector<Known> asked = {{13, LineFamily::K, 5000}, {30, LineFamily::K, 3000}, {32, LineFamily::K, 2000},
                                      {8, LineFamily::K, 20000}};
    FitOptions options;
    options.beamKv = 20;
    const std::vector<FamilyLines> families = familiesToFit(familiesOf(asked), {}, 20, lowestFittedEv, 20000);
    ASSERT_EQ(families.size(), 6u);
    EXPECT_EQ(familyName(families[4]), "ZN L");
    EXPECT_EQ(familyName(families[5]), "GE L");
    const SpectrumFit fit = fitSpectrum(counts, families, trueCalibration, options);
    SpectrumFit reported = fit;
    reported.lines.resize(asked.size());
    expectWithinThreeSigma(asked, reported);
    EXPECT_LT(fit.reducedChiSquare, 3);
}

TEST(SpectrumFit, TheResolutionIsEstimatedWhenTheFileHasNone) {
    const std::vector<Known> steel = {{14, LineFamily::K, 3000}, {24, LineFamily::K, 20000}, {26, LineFamily::K, 60000},
                                      {28, LineFamily::K, 8000}};
    SimulationSettings settings = settingsAt(20);
    settings.calibration.fwhmMnKaEv = 142;
    const std::vector<double> counts = drawnWith(steel, settings, 60);
    FitOptions options;
    options.beamKv = 20;
    options.resolutionKnown = false;
    Calibration guess = settings.calibration;
    guess.fwhmMnKaEv = 130;
    const SpectrumFit fit = fitSpectrum(counts, familiesOf(steel), guess, options);
    EXPECT_TRUE(fit.resolutionEstimated);
    EXPECT_NEAR(fit.calibration.fwhmMnKaEv, 142, 2);
    expectWithinThreeSigma(steel, fit);
}

TEST(SpectrumFit, APoorFitNamesTheEnergiesAndLinesItLeavesUnexplained) {
    // Si present, not fitted: the residual peak at Si Ka, with Si among the lines there.
    const std::vector<Known> known = {{14, LineFamily::K, 20000}, {26, LineFamily::K, 60000}};
    const std::vector<double> counts = drawn(known, 70);
    FitOptions options;
    options.beamKv = 20;
    const SpectrumFit fit = fitSpectrum(counts, {lineFamilyOf(26, LineFamily::K)}, trueCalibration, options);
    EXPECT_GT(fit.reducedChiSquare, poorFitReducedChiSquare);
    const std::vector<ResidualPeak> peaks = residualPeaks(counts, fit, 20);
    ASSERT_FALSE(peaks.empty());
    EXPECT_NEAR(peaks[0].energyEv, 1740, 30);
    EXPECT_NE(std::find(peaks[0].lines.begin(), peaks[0].lines.end(), "Si Ka"), peaks[0].lines.end());
    EXPECT_FALSE(peaks[0].atFittedLines);
    EXPECT_TRUE(poorFit(fit, peaks));
    // Lines drawn a little off (a detector's tail the fit is not let take) lift the reduced
    // chi-square above the threshold as well, but leave no peak that no fitted line explains.
    SimulationSettings tailed = settingsAt(20);
    tailed.shape = {0.15, 1.2, 1.5, 0.01};
    const std::vector<Known> strong = {{14, LineFamily::K, 400000}, {26, LineFamily::K, 1200000}};
    const std::vector<double> tailedCounts = drawnWith(strong, tailed, 71);
    FitOptions plain = options;
    plain.fitShape = false;
    const SpectrumFit offShape = fitSpectrum(tailedCounts, familiesOf(strong), trueCalibration, plain);
    EXPECT_GT(offShape.reducedChiSquare, poorFitReducedChiSquare);
    EXPECT_FALSE(poorFit(offShape, residualPeaks(tailedCounts, offShape, 20)));
    // With Si fitted, nothing is left.
    const SpectrumFit good = fitSpectrum(counts, familiesOf(known), trueCalibration, options);
    EXPECT_LT(good.reducedChiSquare, 3);
    EXPECT_TRUE(residualPeaks(counts, good, 20).empty());
}

TEST(SpectrumFit, WarnsOfFamiliesTheSpectrumCannotShow) {
    const std::vector<FamilyLines> families = {lineFamilyOf(6, LineFamily::K), lineFamilyOf(26, LineFamily::K),
                                              lineFamilyOf(79, LineFamily::L), lineFamilyOf(29, LineFamily::K)};
    const std::vector<std::string> warnings = familyWarnings(families, {250, 10, 130}, 900, 10);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "C K (277 eV) lies below the detector's useful range");
    EXPECT_EQ(warnings[1], "AU L (9704 eV) lies above the last channel of the spectrum");
    EXPECT_EQ(warnings[2], "AU L is not excited: its edge at 11919 eV is not below the beam energy");
}

}  // namespace
}  // namespace xq::spectrum
