// Counting uncertainties: a two-element case worked by hand, the 1 / sqrt(counts) scaling, and the
// columns in every output form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/element_table.h"
#include "support/temp_dir.h"
#include "xquant/xquant.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

Analysis analysisOf(const std::vector<std::pair<std::string, double>>& lines, Method method) {
    Analysis analysis;
    analysis.table =
        readMeasurement("counts.dat", testing::measurementText(lines), method, analysis.measurement);
    analysis.conditions = readConditionsText("Cond.dat", testing::condition20kV, method);
    analysis.layers = readDetectorText("spt.dat", testing::detectorLayers);
    return analysis;
}

TEST(CountingUncertainty, TwoElementSemiquantCaseByHand) {
    // semiquant: w_i = k_i = (I_i / P_i) / sum_j (I_j / P_j). Differentiating, with sigma_I = sqrt(I),
    // sigma_w1 = sigma_w2 = k1 k2 sqrt(1 / I1 + 1 / I2). For the atomic fractions a_i = (w_i / A_i) / D,
    // D = w1 / A1 + w2 / A2, and w2 = 1 - w1: da1 / dw1 = 1 / (A1 A2 D^2).
    const double i1 = 10000, i2 = 2500;
    const Analysis analysis = analysisOf({{"FE K", i1}, {"NI K", i2}}, Method::semiquant);
    const MethodOptions options{Method::semiquant};
    const MethodResult result = quantifyAnalysis(options, analysis);
    const CountingUncertainty sigma = countingUncertainty(options, analysis);
    const double k1 = result.rows[1].weightFraction, k2 = result.rows[2].weightFraction;
    const double weightSigma = 100 * k1 * k2 * std::sqrt(1 / i1 + 1 / i2);
    const double a1 = atomicWeightOf(26), a2 = atomicWeightOf(28);
    const double d = k1 / a1 + k2 / a2;
    const double atomicSigma = weightSigma / (a1 * a2 * d * d);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_NEAR(sigma.weightPercent[i] / weightSigma, 1, 1e-3)
            << "entry " << i << ": want " << weightSigma << " got " << sigma.weightPercent[i];
        EXPECT_NEAR(sigma.atomicPercent[i] / atomicSigma, 1, 1e-3)
            << "entry " << i << ": want " << atomicSigma << " got " << sigma.atomicPercent[i];
    }
}

TEST(CountingUncertainty, FourTimesTheCountsHalveEveryUncertainty) {
    const std::vector<std::pair<std::string, double>> counts = {
        {"SI K", 312}, {"CR K", 4410}, {"FE K", 16890}, {"NI K", 1220}};
    std::vector<std::pair<std::string, double>> quadrupled = counts;
    for (auto& line : quadrupled) line.second *= 4;
    const MethodOptions methods[] = {{Method::zafquant},
                                     {Method::semiquant},
                                     {Method::microquant, Spectrometer::energyDispersive},
                                     {Method::microquant, Spectrometer::wavelengthDispersive},
                                     {Method::thinfilm}};
    for (const MethodOptions& options : methods) {
        const CountingUncertainty once = countingUncertainty(options, analysisOf(counts, options.method));
        const CountingUncertainty four = countingUncertainty(options, analysisOf(quadrupled, options.method));
        for (std::size_t i = 1; i <= 4; ++i) {
            EXPECT_GT(once.weightPercent[i], 0) << methodName(options.method) << " entry " << i;
            EXPECT_NEAR(four.weightPercent[i] / once.weightPercent[i], 0.5, 0.005)
                << methodName(options.method) << " entry " << i;
            EXPECT_NEAR(four.atomicPercent[i] / once.atomicPercent[i], 0.5, 0.005)
                << methodName(options.method) << " entry " << i;
        }
    }
}

TEST(CountingUncertainty, NoCountsNoSpreadAndKRatiosRefused) {
    // A line without counts adds nothing; below one count the step stays above 0.
    const Analysis analysis = analysisOf({{"FE K", 10000}, {"NI K", 0}, {"CR K", 0.5}}, Method::semiquant);
    const CountingUncertainty sigma = countingUncertainty({Method::semiquant}, analysis);
    EXPECT_EQ(sigma.weightPercent[2], 0);
    EXPECT_GT(sigma.weightPercent[3], 0);
    EXPECT_THROW(countingUncertainty({Method::zafquant, Spectrometer::energyDispersive, true}, analysis),
                 AnalysisError);
}

TEST(CountingUncertainty, AnAnalysisWithAValueKeepsItWhenItsStepWouldOverflow) {
    // thinfilm divides by the first intensity: 1e-36 counts give ratios near the float limit, and the
    // usual step (half the counts) would take them beyond it. The step is made smaller instead.
    const MethodOptions options{Method::thinfilm};
    Analysis tiny = analysisOf({{"FE K", 1}, {"SI K", 312.4}}, Method::thinfilm);
    tiny.table[1].intensity = 1e-36f;
    ASSERT_NO_THROW(quantifyAnalysis(options, tiny));
    const CountingUncertainty sigma = countingUncertainty(options, tiny);
    EXPECT_TRUE(std::isfinite(sigma.weightPercent[1]) && std::isfinite(sigma.weightPercent[2]));
    // An analysis without a value is still refused for its own fault.
    Analysis tinier = tiny;
    tinier.table[1].intensity = 3e-39f;
    EXPECT_THROW(countingUncertainty(options, tinier), AnalysisError);
}

TEST(CountingUncertainty, SubnormalIntensitiesTheAnalysisTakesKeepTheirValue) {
    // The smallest float as the first thinfilm intensity: half of it rounds to 0, which the ratios
    // cannot divide by, so the step is taken upwards only.
    const MethodOptions options{Method::thinfilm};
    Analysis tiny = analysisOf({{"CR K", 1}, {"FE K", 1}, {"NI K", 1}}, Method::thinfilm);
    tiny.table[1].intensity = std::numeric_limits<float>::denorm_min();
    tiny.table[2].intensity = 1e-39f;
    tiny.table[3].intensity = 1e-41f;
    ASSERT_NO_THROW(quantifyAnalysis(options, tiny));
    const CountingUncertainty sigma = countingUncertainty(options, tiny);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(std::isfinite(sigma.weightPercent[std::size_t(i)]) && sigma.weightPercent[std::size_t(i)] >= 0) << i;
}

TEST(CountingUncertainty, ColumnsInCsv) {
    testing::TempDir dir;
    dir.write("Cond.dat", testing::condition20kV);
    dir.write("spt.dat", testing::detectorLayers);
    dir.write("a.dat", testing::measurementText({{"FE K", 10000}, {"NI K", 2500}}));
    const testing::CommandRun run = testing::runCommand(
        {"semiquant", "--uncertainty", "--format", "csv", (dir.path() / "a.dat").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "file,method,symbol,line,intensity,kRatio,weightFraction,weightPercent,weightPercentSigma,"
              "atomicPercent,"
              "atomicPercentSigma");
}

}  // namespace
}  // namespace xq
