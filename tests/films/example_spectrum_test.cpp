// The public TEM example spectrum HyperSpy installs (FePt nanoparticles at 200 kV), written as an
// EMSA file by HyperSpy itself into a scratch directory, quantified by the ratio method with the
// k-factors HyperSpy's user guide uses for it (Fe Ka 1.450226, Pt La 5.075602) and with k-factors
// computed from physics. Skipped where HyperSpy is not installed.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "support/example_spectra.h"

namespace xq::films {
namespace {

double atomicPercentOf(const std::string& json, const std::string& symbol) {
    const std::size_t at = json.find("{\"symbol\": \"" + symbol + "\"");
    if (at == std::string::npos) return NAN;
    const std::size_t value = json.find("\"atomicPercent\": ", at);
    return value == std::string::npos ? NAN : std::strtod(json.c_str() + value + 17, nullptr);
}

TEST(ExampleTemSpectrum, FePtByTheRatioMethod) {
    if (!xq::testing::hyperspyInstalled())
        GTEST_SKIP() << "HyperSpy is not installed for " << xq::testing::hyperspyPython << " (Debian: python3-hyperspy)";
    xq::testing::TempDir dir;
    ASSERT_EQ(xq::testing::writeExampleSpectra(dir), "");
    // HyperSpy's k-factors are per element, C ~ k I: Pt La against Fe Ka is 5.075602 / 1.450226.
    dir.write("k.txt", "# HyperSpy user guide, EDS TEM quantification\nreference FE K\nPT L 3.4998676\n");
    const std::string spectrum = (dir.path() / "tem.msa").string();
    const auto run = [&](std::vector<std::string> arguments) {
        std::ostringstream out, err;
        arguments.push_back(spectrum);
        const int status = runXquant(arguments, out, err, false);
        EXPECT_EQ(status, 0) << err.str();
        return out.str();
    };
    // The grid's Cu and the film's C and O are fitted beside Fe and Pt and not reported.
    const std::string table = run({"thin", "--k-factors", (dir.path() / "k.txt").string(), "--elements", "FE,PT:L",
                                   "--strip", "CU,C,O", "--format", "json"});
    const std::string physics = run({"thin", "--detector-model", "windowless", "--elements", "FE,PT:L", "--strip",
                                     "CU,C,O", "--format", "json"});
    // HyperSpy's own quantification of this spectrum with these k-factors gives 15.4 atomic % Fe
    // (from its background-window intensities); the fitted intensities give a few tenths more.
    EXPECT_NEAR(atomicPercentOf(table, "FE"), 15.8, 0.5) << table;
    EXPECT_NEAR(atomicPercentOf(physics, "FE"), 16.1, 0.5) << physics;
    EXPECT_NEAR(atomicPercentOf(table, "FE") + atomicPercentOf(table, "PT"), 100, 1e-3);
}

}  // namespace
}  // namespace xq::films
