// xquant's XPP commands: mac, predict, and zafquant --model xpp on measurement files, with the
// element by difference, oxygen by stoichiometry and normalisation; the legacy results unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "xpp/xpp.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;

// Every value of a JSON key in the output, in order.
std::vector<double> valuesOf(const std::string& json, const std::string& key) {
    std::vector<double> values;
    // The opening quote keeps a longer key that ends in the same letters from matching. The colon
    // and single space must agree with the way the JSON is written, or no value is found.
    const std::string quoted = "\"" + key + "\": ";
    // stod reads the number at the start of the remaining text and stops at the comma or bracket
    // after it. It throws if the value is not a number, such as null.
    for (std::size_t at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1))
        values.push_back(std::stod(json.substr(at + quoted.size())));
    return values;
}

// A measurement file with k-ratios to eight decimals.
std::string kRatioFile(const std::vector<std::pair<std::string, double>>& lines) {
    // Five header lines come before the data, and every line ends in CR LF.
    std::string text = "header 1\r\nheader 2\r\nheader 3\r\nheader 4\r\nheader 5\r\n";
    for (const auto& [symbolAndLine, k] : lines) {
        char row[64];
        // The label is padded to six columns and the value is right-aligned in fifteen, so "FE K"
        // with 0.6 gives "FE K  " followed by "     0.60000000". Eight decimals round by at most
        // 5e-9, far below the 2e-6 tolerances used on the results.
        std::snprintf(row, sizeof row, "%-6s%15.8f\r\n", symbolAndLine.c_str(), k);
        text += row;
    }
    return text;
}

TEST(XppCommands, MacPrintsTheCoefficientAndItsSource) {
    const auto heinrich = runCommand({"mac", "FE:K", "NI"});
    EXPECT_EQ(heinrich.status, 0) << heinrich.err;
    EXPECT_NE(heinrich.out.find("FE Ka (6.3995 keV) in NI: 92.47"), std::string::npos) << heinrich.out;
    EXPECT_NE(heinrich.out.find("(Heinrich 1986)"), std::string::npos) << heinrich.out;

    // The symbol and line may be in lower case, and one run takes several absorbers. Even with
    // heinrich chosen, Cu La in Cu comes from another source, which the output must name.
    const auto special = runCommand({"mac", "cu:la", "CU", "AU", "--mac", "heinrich"});
    EXPECT_NE(special.out.find("in CU: 1755 cm2/g (Pouchou & Pichoir 1991)"), std::string::npos) << special.out;
    EXPECT_NE(special.out.find("in AU: 5773"), std::string::npos) << special.out;

    const auto xraylib = runCommand({"mac", "CU:LA", "CU", "--mac=xraylib"});
    EXPECT_NE(xraylib.out.find("(xraylib CS_Total)"), std::string::npos) << xraylib.out;

    const auto unknown = runCommand({"mac", "FE:K", "QQ"});
    // An unknown element gives status 1, while a malformed command line gives 2.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("Unknown element \"QQ\""), std::string::npos) << unknown.err;
}

// A round trip: predict turns a known composition into k-ratios, these are written to a
// measurement file, and zafquant must recover the composition from it.
TEST(XppCommands, PredictThenQuantifyGivesTheCompositionBack) {
    testing::TempDir dir;
    dir.write("Cond.dat", testing::condition20kV);
    // predict has no measurement file, so it is given the conditions by path. The zafquant runs
    // below name no conditions file; Cond.dat lies beside their inputs.
    const std::string conditions = (dir.path() / "Cond.dat").string();
    const auto predicted = runCommand({"predict", "--model", "xpp", "--composition", "FE=0.6,NI=0.4", "--lines",
                                       "FE:K,NI:K", "--conditions", conditions, "--format", "json"});
    ASSERT_EQ(predicted.status, 0) << predicted.err;
    const std::vector<double> k = valuesOf(predicted.out, "kRatio");
    ASSERT_EQ(k.size(), 2u);
    // The library's own prediction.
    const auto direct = xpp::predictKRatios({{{xpp::parseXrayLine("FE:K"), {}}, {xpp::parseXrayLine("NI:K"), {}}},
                                             {20, 40}, {}},
                                            {{26, 0.6}, {28, 0.4}});
    // The printed value is narrowed to float before the comparison, which allows a few units in
    // the last place. The {20, 40} above must describe the same conditions as Cond.dat, or the two
    // predictions would differ.
    EXPECT_FLOAT_EQ(static_cast<float>(k[0]), direct[0].kRatio);
    EXPECT_FLOAT_EQ(static_cast<float>(k[1]), direct[1].kRatio);

    dir.write("alloy.dat", kRatioFile({{"FE K", k[0]}, {"NI K", k[1]}}));
    const std::string alloy = (dir.path() / "alloy.dat").string();
    const auto both = runCommand({"zafquant", "--model", "xpp", "--kratios", "--format", "json", alloy});
    ASSERT_EQ(both.status, 0) << both.err;
    const std::vector<double> c = valuesOf(both.out, "massFraction");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0], 0.6, 2e-6);
    EXPECT_NEAR(c[1], 0.4, 2e-6);
    // The total adds two fractions that may each be off by 2e-6, hence the tolerance of 4e-6.
    EXPECT_NEAR(valuesOf(both.out, "analyticalTotal")[0], 1.0, 4e-6);

    // Ni by difference from the Fe line alone.
    dir.write("iron.dat", kRatioFile({{"FE K", k[0]}}));
    // The file holds no Ni line, so Ni is 1 - 0.6 = 0.4. The Fe result depends on the Ni around
    // it, so 0.6 comes back only if Ni takes part in the correction and is not just added at the
    // end.
    const auto difference = runCommand({"zafquant", "--model=xpp", "--kratios", "--by-difference", "ni", "--format",
                                        "json", (dir.path() / "iron.dat").string()});
    ASSERT_EQ(difference.status, 0) << difference.err;
    const std::vector<double> d = valuesOf(difference.out, "massFraction");
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0], 0.6, 2e-6);
    EXPECT_NEAR(d[1], 0.4, 2e-6);
    EXPECT_NE(difference.out.find("\"origin\": \"difference\""), std::string::npos);

    // Normalised to 98 %: the weight per cents scale, the mass fractions and total stay.
    const auto normalised =
        runCommand({"zafquant", "--model", "xpp", "--kratios", "--normalise", "98", "--format", "csv", alloy});
    ASSERT_EQ(normalised.status, 0) << normalised.err;
    EXPECT_NE(normalised.out.find("weightPercent"), std::string::npos);
    const auto table = runCommand({"zafquant", "--model", "xpp", "--kratios", alloy});
    // Run without --normalise. An error of 4e-6 in the total is 0.0004 %, which still prints as
    // 100.000.
    EXPECT_NE(table.out.find("Analytical total 100.000 %"), std::string::npos) << table.out;
}

TEST(XppCommands, OxygenByStoichiometryInsideTheCorrection) {
    // Forsterite Mg2SiO4 against pure Mg and Si: oxygen from MgO and SiO2 is part of the specimen.
    const double mg = 2 * xpp::atomicWeight(12), si = xpp::atomicWeight(14), o = 4 * xpp::atomicWeight(8);
    const double total = mg + si + o;
    const auto k = xpp::predictKRatios({{{xpp::parseXrayLine("MG:K"), {}}, {xpp::parseXrayLine("SI:K"), {}}},
                                        {20, 40}, {}},
                                       {{12, mg / total}, {14, si / total}, {8, o / total}});
    testing::TempDir dir;
    dir.write("Cond.dat", testing::condition20kV);
    // Only Mg and Si are written to the file. Their k-ratios were predicted with oxygen present,
    // so leaving oxygen out of the correction would give wrong fractions for both.
    dir.write("olivine.dat", kRatioFile({{"MG K", k[0].kRatio}, {"SI K", k[1].kRatio}}));
    const auto run = runCommand({"zafquant", "--model", "xpp", "--kratios", "--oxides", "--format", "json",
                                 (dir.path() / "olivine.dat").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> c = valuesOf(run.out, "massFraction");
    // Oxygen is reported as a third element after the two measured ones, although it has no line
    // in the file.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], mg / total, 2e-6);
    EXPECT_NEAR(c[1], si / total, 2e-6);
    EXPECT_NEAR(c[2], o / total, 2e-6);
    const std::vector<double> oxide = valuesOf(run.out, "oxidePercent");
    // Only the two cations have an oxide percentage, about 57.3 for MgO and 42.7 for SiO2, which
    // together account for the whole specimen.
    ASSERT_EQ(oxide.size(), 2u);
    EXPECT_NEAR(oxide[0] + oxide[1], 100.0, 1e-3);
}

TEST(XppCommands, StandardlessFirstStageThenXpp) {
    testing::TempDir dir;
    dir.write("Cond.dat", testing::condition20kV);
    dir.write("spt.dat", testing::detectorLayers);
    // These are measured intensities and not k-ratios, so the run below leaves out --kratios; the
    // detector layers are written beside the file.
    dir.write("steel.dat", testing::measurementText({{"CR K", 4410.2}, {"FE K", 16890.7}, {"NI K", 1220.3}}));
    const std::string steel = (dir.path() / "steel.dat").string();
    const auto run = runCommand({"zafquant", "--model", "xpp", "--format", "json", steel});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> percent = valuesOf(run.out, "weightPercent");
    ASSERT_EQ(percent.size(), 3u);
    // The weight per cents add up to 100 although --normalise is not given.
    EXPECT_NEAR(percent[0] + percent[1] + percent[2], 100.0, 1e-3);

    // The legacy model, the default, is the same with or without --model legacy.
    const auto legacy = runCommand({"zafquant", steel});
    const auto named = runCommand({"zafquant", "--model", "legacy", steel});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_EQ(legacy.out, named.out);
}

// Status 2 stands for a command line that is refused, status 1 for a valid one whose input cannot
// be quantified.
TEST(XppCommands, RefusedCommandLinesAndInputs) {
    testing::TempDir dir;
    dir.write("Cond.dat", testing::condition20kV);
    // The Ni line is valid, but the negative Fe k-ratio is enough to fail the file.
    dir.write("negative.dat", kRatioFile({{"FE K", -0.2}, {"NI K", 0.4}}));
    dir.write("low.dat", kRatioFile({{"FE K", 0.5}}));
    // The first value is the beam energy: 5 keV lies below the Fe K edge at 7.112 keV, so the line
    // cannot be excited. Cond.dat in the same directory holds 20 kV, so the message also shows
    // that the file named by --conditions is the one used.
    dir.write("Cond5.dat", "5\r\n0\r\n40\r\n0\r\n");
    const std::string negative = (dir.path() / "negative.dat").string();
    const std::string low = (dir.path() / "low.dat").string();
    const std::string at5kV = (dir.path() / "Cond5.dat").string();
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"zafquant", "--mac", "xraylib", low}, 2, "--mac is for --model xpp"},
        {{"zafquant", "--model", "fancy", low}, 2, "--model is legacy or xpp"},
        {{"semiquant", "--model", "xpp", low}, 2, "--model xpp is for zafquant"},
        {{"zafquant", "--model", "xpp", "--mac", "chantler", low}, 2, "--mac is heinrich or xraylib"},
        {{"zafquant", "--model", "xpp", "--normalise", "-5", low}, 2, "positive total"},
        {{"zafquant", "--model", "xpp", "--kratios", negative}, 1, "k-ratio of FE Ka is negative"},
        {{"zafquant", "--model", "xpp", "--kratios", "--conditions", at5kV, low}, 1,
         "FE Ka is not excited: the beam energy 5 keV does not exceed its K edge 7.112 keV"},
        {{"zafquant", "--model", "xpp", "--kratios", "--by-difference", "FE", low}, 1,
         "both measured and by difference"},
        {{"predict", "--lines", "FE:K"}, 2, "needs --composition"},
        {{"mac", "FE:K"}, 2, "a line and one or more absorbers"},
        {{"map", "zafquant", "--model", "xpp", "--lines", "FE:K", "a.npy", "b.npy"}, 2, "legacy model only"},
    };
    for (const auto& c : cases) {
        const auto run = runCommand(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << run.err;
        // The message is only a part of the error text, so the wording around it may change
        // without breaking a case.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace xq
