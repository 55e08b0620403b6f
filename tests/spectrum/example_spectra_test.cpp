// Real spectra: the example EDS signals HyperSpy installs (an SEM spectrum at 10 kV, a TEM spectrum
// of FePt nanoparticles at 200 kV), written as EMSA files by HyperSpy itself into a scratch directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "xquant/xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;
using testing::TempDir;

// Saves both signals: the TEM one first, since HyperSpy 1.7's writer turns its keyword table to SEM
// names for good once it has written an SEM spectrum; it fails on the TEM signal's date form and
// leaves out #YUNITS unless the signal names its quantity.
const char* converter = R"py(
import sys, warnings
warnings.filterwarnings("ignore")
import hyperspy.api as hs
out = sys.argv[1]
tem = hs.datasets.example_signals.EDS_TEM_Spectrum()
tem.metadata.General.date = "2014-10-14"
tem.metadata.Signal.quantity = "X-rays (Counts)"
tem.save(out + "/tem.msa", overwrite=True)
sem = hs.datasets.example_signals.EDS_SEM_Spectrum()
sem.metadata.Signal.quantity = "X-rays (Counts)"
sem.save(out + "/sem.msa", overwrite=True)
for name in ("sem", "tem"):
    text = open(out + "/" + name + ".msa").read()
    if "#YUNITS" not in text:
        text = text.replace("#SPECTRUM", "#YUNITS      : counts\n#SPECTRUM", 1)
    open(out + "/" + name + ".msa", "w").write(text)
)py";

class ExampleSpectra : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string python = "/usr/bin/python3";
        if (std::system((python + " -c 'import hyperspy' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "HyperSpy is not installed for " << python << " (Debian: python3-hyperspy)";
        dir_.write("convert.py", converter);
        dir_.write("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
        const std::string command = python + " " + (dir_.path() / "convert.py").string() + " " + dir_.path().string() +
                                    " >" + (dir_.path() / "convert.log").string() + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << dir_.read("convert.log");
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    TempDir dir_;
};

double numberAfter(const std::string& text, const std::string& key, std::size_t from) {
    const std::size_t at = text.find(key, from);
    return at == std::string::npos ? NAN : std::stod(text.substr(at + key.size()));
}

TEST_F(ExampleSpectra, ExtractAndQuantifyTheSemSpectrum) {
    const std::string lines = "AL:K,C:K,CU:K,CU:L,MN:K,MN:L,ZR:L";
    const auto extract = runCommand({"extract", "--lines", lines, "--format", "json", path("sem.msa")});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_NE(extract.out.find("\"liveTimeS\": 19.99729"), std::string::npos) << extract.out;
    for (const char* symbol : {"AL", "C", "CU", "MN", "ZR"}) {
        const std::size_t at = extract.out.find("{\"symbol\": \"" + std::string(symbol) + "\"");
        ASSERT_NE(at, std::string::npos) << symbol;
        EXPECT_GT(numberAfter(extract.out, "\"intensity\": ", at), 10 * numberAfter(extract.out, "\"sigma\": ", at))
            << symbol << ": " << extract.out;
    }
    const auto quantified = runCommand({"zafquant", "--lines", "AL:K,C:K,CU:L,MN:K,ZR:L", "--detector", path("spt.dat"),
                                        "--uncertainty", path("sem.msa")});
    ASSERT_EQ(quantified.status, 0) << quantified.err;
    EXPECT_NE(quantified.out.find("sem.msa: zafquant, 10 kV"), std::string::npos) << quantified.out;
}

TEST_F(ExampleSpectra, ExtractAndQuantifyTheTemSpectrumAsAThinFilm) {
    const auto extract = runCommand({"extract", "--lines", "FE:K,PT:L,PT:M,CU:K,C:K,O:K", "--format", "json", path("tem.msa")});
    ASSERT_EQ(extract.status, 0) << extract.err;
    for (const char* symbol : {"\"FE\", \"line\": \"K\"", "\"PT\", \"line\": \"L\""}) {
        const std::size_t at = extract.out.find("{\"symbol\": " + std::string(symbol));
        ASSERT_NE(at, std::string::npos) << symbol;
        EXPECT_GT(numberAfter(extract.out, "\"intensity\": ", at), 10 * numberAfter(extract.out, "\"sigma\": ", at))
            << symbol << ": " << extract.out;
    }
    const auto quantified = runCommand({"thinfilm", "--elements", "FE,PT", "--detector", path("spt.dat"), "--format",
                                        "json", path("tem.msa")});
    ASSERT_EQ(quantified.status, 0) << quantified.err;
    EXPECT_NE(quantified.err.find("--elements at 200 kV (edges below 133 keV): FE K, PT L"), std::string::npos)
        << quantified.err;
    const double iron = numberAfter(quantified.out, "\"weightFraction\": ", quantified.out.find("\"FE\""));
    const double platinum = numberAfter(quantified.out, "\"weightFraction\": ", quantified.out.find("\"PT\""));
    EXPECT_NEAR(iron + platinum, 1, 1e-6);
    EXPECT_GT(iron, 0.01);
}

}  // namespace
}  // namespace xq
