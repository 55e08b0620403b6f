// Real spectra: the example EDS signals HyperSpy installs (support/example_spectra.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/example_spectra.h"
#include "xquant/xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;
using testing::TempDir;

class ExampleSpectra : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, so the tests can take
    // the spectra and the detector file for granted.
    void SetUp() override {
        if (!testing::hyperspyInstalled())
            GTEST_SKIP() << "HyperSpy is not installed for " << testing::hyperspyPython << " (Debian: python3-hyperspy)";
        // Written with CR LF line ends, so the commands given --detector have to cope with them.
        dir_.write("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
        ASSERT_EQ(testing::writeExampleSpectra(dir_), "");
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    // The framework builds a new fixture object for each test, so no test sees files left by
    // another.
    TempDir dir_;
};

// Gives NaN if the key is not found, or if from is npos after a failed search. Comparisons with
// NaN are false, so a missing number fails the checks instead of passing them. stod stops at the
// first character that is not part of the number, such as a comma.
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
        // Searching from the start of the element's entry makes the next intensity and sigma its
        // own. For CU and MN, asked for with two lines each, this checks the entry listed first.
        const std::size_t at = extract.out.find("{\"symbol\": \"" + std::string(symbol) + "\"");
        ASSERT_NE(at, std::string::npos) << symbol;
        EXPECT_GT(numberAfter(extract.out, "\"intensity\": ", at), 10 * numberAfter(extract.out, "\"sigma\": ", at))
            << symbol << ": " << extract.out;
    }
    // Quantification gets one line per element, unlike the extraction above.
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
    // With --elements the command picks the lines itself, and its choice is expected on the error
    // stream, apart from the JSON.
    EXPECT_NE(quantified.err.find("--elements at 200 kV (edges below 133 keV): FE K, PT L"), std::string::npos)
        << quantified.err;
    const double iron = numberAfter(quantified.out, "\"weightFraction\": ", quantified.out.find("\"FE\""));
    const double platinum = numberAfter(quantified.out, "\"weightFraction\": ", quantified.out.find("\"PT\""));
    EXPECT_NEAR(iron + platinum, 1, 1e-6);
    // The sum alone would also hold for pure platinum, so iron must have a share of its own.
    EXPECT_GT(iron, 0.01);
}

}  // namespace
}  // namespace xq
