#include "spectrum/spectrum_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/checked_math.h"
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

TEST(SpectrumFit, RefinesAWrongCalibrationBackToTheTrueOne) {
    const std::vector<Known> steel = {{14, LineFamily::K, 3000}, {24, LineFamily::K, 20000}, {26, LineFamily::K, 60000},
                                      {28, LineFamily::K, 8000}, {29, LineFamily::K, 5000}};
    const std::vector<double> counts = drawn(steel, 2);
    const Calibration wrong{-20 + 12, 10 * 1.003, 145};
    const SpectrumFit fit = fitSpectrum(counts, familiesOf(steel), wrong, true);
    EXPECT_NEAR(fit.calibration.offsetEv, trueCalibration.offsetEv, 3);
    EXPECT_NEAR(fit.calibration.gainEv, trueCalibration.gainEv, 0.003);
    EXPECT_NEAR(fit.calibration.fwhmMnKaEv, trueCalibration.fwhmMnKaEv, 5);
    expectWithinThreeSigma(steel, fit);
    const SpectrumFit unrefined = fitSpectrum(counts, familiesOf(steel), wrong, false);
    EXPECT_LT(fit.reducedChiSquare, unrefined.reducedChiSquare);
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
