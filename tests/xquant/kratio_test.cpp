// k-ratio input: the corrections started from measured k-ratios of the Au-Cu binaries of the measured
// k-ratio database give back their known compositions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "xquant/xquant.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

struct DatabaseRow {
    std::string emitter, family, matrix;
    double energy, weightFraction, kRatio, takeOff;
};

std::vector<DatabaseRow> databaseRows() {
    std::ifstream in(XQ_KRATIO_DATABASE);
    std::vector<DatabaseRow> rows;
    std::string line;
    std::getline(
        in, line);  // id,symbolA,family,transition,symbolB,incidentEnergy,weightFractionA,kRatio,takeoffAngle
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        if (f.size() < 9) continue;
        rows.push_back(
            {f[1], f[2], f[4], std::stod(f[5]), std::stod(f[6]), std::stod(f[7]), std::stod(f[8])});
    }
    return rows;
}

/// One Au-Cu specimen: the Cu K and Au L k-ratios measured at the same beam energy.
struct GoldCopper {
    double energy, takeOff, copper, gold, copperK, goldL;
};

std::vector<GoldCopper> goldCopperSpecimens(const std::vector<DatabaseRow>& rows) {
    std::vector<GoldCopper> specimens;
    for (const DatabaseRow& cu : rows) {
        if (cu.emitter != "Cu" || cu.family != "K" || cu.matrix != "Au") continue;
        for (const DatabaseRow& au : rows)
            if (au.emitter == "Au" && au.family == "L" && au.matrix == "Cu" && au.energy == cu.energy &&
                au.takeOff == cu.takeOff && std::fabs(au.weightFraction + cu.weightFraction - 1) < 1e-3)
                specimens.push_back(
                    {cu.energy, cu.takeOff, cu.weightFraction, au.weightFraction, cu.kRatio, au.kRatio});
    }
    return specimens;
}

Analysis goldCopperAnalysis(const GoldCopper& s, Method method) {
    Analysis analysis;
    analysis.table =
        readMeasurement("AuCu.dat", testing::measurementText({{"CU K", s.copperK}, {"AU L", s.goldL}}),
                        method, analysis.measurement);
    std::ostringstream conditions;
    conditions << s.energy << "\r\n0\r\n" << s.takeOff << "\r\n0\r\n";
    analysis.conditions = readConditionsText("Cond.dat", conditions.str(), method);
    return analysis;
}

TEST(KRatioInput, GoldCopperBinariesGiveTheirKnownCompositions) {
    const std::vector<DatabaseRow> rows = databaseRows();
    if (rows.empty()) GTEST_SKIP() << "no k-ratio database at " << XQ_KRATIO_DATABASE;
    const std::vector<GoldCopper> specimens = goldCopperSpecimens(rows);
    ASSERT_GE(specimens.size(), 12u);

    // Relative error of the weight fractions over the Au-Cu specimens (Cu K and Au L at 13 to 48.5 kV,
    // take-off 40 and 52.5 degrees, 46 specimens), as measured: zafquant's refinement mean 2.2 %, largest 6.9
    // % (Cu in Au-rich alloys at high beam energy); microquant's corrections, made for a fixed 25 degree
    // take-off, mean 6.9 %, largest 30 % (Au L over-corrected in Cu-rich alloys at high beam energy). The
    // bounds keep these figures from drifting.
    const struct {
        MethodOptions options;
        double meanBound, largestBound;
    } methods[] = {
        {{Method::zafquant, Spectrometer::energyDispersive, true}, 0.025, 0.07},
        {{Method::microquant, Spectrometer::wavelengthDispersive, true}, 0.075, 0.31},
    };
    for (const auto& m : methods) {
        double worst = 0, sum = 0;
        for (const GoldCopper& s : specimens) {
            const MethodResult result = quantifyAnalysis(m.options, goldCopperAnalysis(s, m.options.method));
            const double copper = result.rows[1].weightFraction, gold = result.rows[2].weightFraction;
            const std::string label = std::string(methodName(m.options.method)) + " Au-Cu with " +
                                      std::to_string(s.copper) + " Cu at " + std::to_string(s.energy) + " kV";
            // The total is what the k-ratios give, not forced to 1.
            EXPECT_NE(copper + gold, 1.0) << label;
            const double errors[] = {std::fabs(copper / s.copper - 1), std::fabs(gold / s.gold - 1)};
            for (const double error : errors) {
                EXPECT_LT(error, m.largestBound) << label << ": want Cu " << s.copper << " Au " << s.gold
                                                 << " got Cu " << copper << " Au " << gold;
                worst = std::max(worst, error);
                sum += error;
            }
        }
        const double mean = sum / (2.0 * static_cast<double>(specimens.size()));
        EXPECT_LT(mean, m.meanBound) << methodName(m.options.method);
        std::cout << methodName(m.options.method) << " from k-ratios, " << specimens.size()
                  << " Au-Cu specimens: mean relative error " << mean << ", largest " << worst << "\n";
    }
}

TEST(KRatioInput, ZafquantFromItsOwnPredictedKRatiosGivesItsComposition) {
    // The refinement's last pass predicts the k-ratio K = C Z A F for its composition; fed back as
    // measured k-ratios these give the same composition within the refinement's own convergence.
    Analysis analysis;
    analysis.table = readMeasurement(
        "steel.dat", testing::measurementText({{"CR K", 4410.2}, {"FE K", 16890.7}, {"NI K", 1220.3}}),
        Method::zafquant, analysis.measurement);
    analysis.conditions = readConditionsText("Cond.dat", testing::condition20kV, Method::zafquant);
    analysis.layers = readDetectorText("spt.dat", testing::detectorLayers);
    const MethodResult standardless = quantifyAnalysis({Method::zafquant}, analysis);
    Analysis measured = analysis;
    for (int i = 1; i <= 3; ++i) {
        const ResultRow& row = standardless.rows[static_cast<std::size_t>(i)];
        measured.table[i].intensity = row.weightFraction * row.zFactor * row.aFactor * row.fFactor;
    }
    const MethodResult fromK =
        quantifyAnalysis({Method::zafquant, Spectrometer::energyDispersive, true}, measured);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(fromK.rows[static_cast<std::size_t>(i)].weightFraction,
                    standardless.rows[static_cast<std::size_t>(i)].weightFraction, 0.01)
            << "entry " << i;
}

TEST(KRatioInput, OnlyZafquantAndMicroquantStartFromKRatios) {
    Analysis analysis;
    analysis.table = readMeasurement("a.dat", testing::measurementText({{"CU K", 0.5}, {"AU L", 0.5}}),
                                     Method::semiquant, analysis.measurement);
    analysis.conditions = readConditionsText("Cond.dat", testing::condition20kV, Method::semiquant);
    analysis.layers = readDetectorText("spt.dat", testing::detectorLayers);
    for (const Method method : {Method::semiquant, Method::thinfilm}) {
        try {
            quantifyAnalysis({method, Spectrometer::energyDispersive, true}, analysis);
            ADD_FAILURE() << methodName(method) << " took k-ratios";
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find("cannot start from measured k-ratios"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace xq
