/*
 * Checks the X-ray line families and the detector peaks drawn from them against known energies,
 * ratios and closed formulas. lineFamilyOf gives the lines of an element with weights relative to
 * its alpha group, and familyProfile spreads such a family over channels using a calibration. The
 * last test joins the two, so a wrong weight can also show up there as a wrong area.
 */
#include "spectrum/line_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <tuple>

#include "core/checked_math.h"
#include "spectrum/detector_response.h"

namespace xq::spectrum {
namespace {

// An unknown name fails the test but still returns 0, so the caller's remaining checks run.
double weightOf(const FamilyLines& family, const std::string& name) {
    for (const XrayLine& line : family.lines)
        if (line.name == name) return line.weight;
    ADD_FAILURE() << "no " << name;
    return 0;
}

TEST(LineData, GivesEachFamilyItsLinesWithTheAlphaGroupAtWeightOne) {
    struct Case {
        int atomicNumber;
        LineFamily family;
        const char* strongest;
        double alphaEnergyEv;  // within 5 eV
    };
    const Case cases[] = {{26, LineFamily::K, "Ka1", 6400}, {6, LineFamily::K, "Ka1", 277}, {42, LineFamily::L, "La1", 2293},
                          {29, LineFamily::L, "La", 930},   {79, LineFamily::M, "Ma1", 2120}, {57, LineFamily::M, "Ma", 817}};
    for (const Case& c : cases) {
        const FamilyLines family = lineFamilyOf(c.atomicNumber, c.family);
        SCOPED_TRACE(elementSymbol(c.atomicNumber));
        EXPECT_EQ(family.lines.front().name, c.strongest);
        double alpha = 0;
        for (const XrayLine& line : family.lines) alpha += line.alpha ? line.weight : 0;
        // The alpha lines share a weight of 1, so the weights of the other lines read as photons
        // per alpha photon.
        EXPECT_NEAR(alpha, 1, 1e-12);
        EXPECT_NEAR(family.alphaEnergyEv(), c.alphaEnergyEv, 5);
        // A line is emitted when an electron fills the vacancy, so its energy stays below the edge
        // that had to be overcome.
        EXPECT_GT(family.edgeEv, family.alphaEnergyEv());
    }
    const FamilyLines iron = lineFamilyOf(26, LineFamily::K);
    EXPECT_NEAR(weightOf(iron, "Ka1") / weightOf(iron, "Ka2"), 2, 0.1);
    EXPECT_NEAR(weightOf(iron, "Kb1") + weightOf(iron, "Kb3"), 0.134, 0.02);
    // Measured light-element L weights replace xraylib's (Cu Lb1/La 0.26 there).
    EXPECT_NEAR(weightOf(lineFamilyOf(29, LineFamily::L), "Lb1"), 0.032, 0.005);
    EXPECT_NEAR(weightOf(lineFamilyOf(42, LineFamily::L), "Lb1"), 0.37, 0.05);
}

TEST(LineData, RefusesFamiliesThatDoNotExist) {
    for (const auto& [z, family, message] : {std::tuple{1, LineFamily::K, "No X-ray lines of H K are known"},
                                             std::tuple{11, LineFamily::L, "No L alpha lines of Na are known"},
                                             std::tuple{26, LineFamily::M, "No M alpha lines of Fe are known"}}) {
        try {
            lineFamilyOf(z, family);
            ADD_FAILURE() << message;
        } catch (const AnalysisError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    EXPECT_EQ(familyNamed('l'), LineFamily::L);
    EXPECT_THROW(familyNamed('N'), AnalysisError);
}

TEST(DetectorResponse, DrawsAFamilyWithItsResolutionAndEscapePeaks) {
    const Calibration calibration{0, 5, 130};
    EXPECT_DOUBLE_EQ(fwhmAtEv(calibration, mnKaEv), 130);
    // The square of the width falls linearly with energy from the reference line: 16900 - 2.45 *
    // 4898.7 is about 4898, a width near 70 eV.
    EXPECT_NEAR(fwhmAtEv(calibration, 1000), std::sqrt(130.0 * 130 - 2.45 * 4898.7), 1e-9);
    // With 100 eV at the reference line the same formula gives 10000 - 2.45 * 5798.7, which is
    // negative and has no root.
    EXPECT_THROW(fwhmAtEv({0, 5, 100}, 100), AnalysisError);

    // 1800 eV lies below the silicon K edge near 1839 eV, so no silicon photon can be produced and
    // escape. Above the edge the fraction falls with energy, because photons are absorbed deeper.
    EXPECT_EQ(siliconEscapeFraction(1800), 0);
    EXPECT_GT(siliconEscapeFraction(2000), siliconEscapeFraction(6400));
    EXPECT_GT(siliconEscapeFraction(6400), 0.001);
    EXPECT_LT(siliconEscapeFraction(2000), 0.05);

    const FamilyLines iron = lineFamilyOf(26, LineFamily::K);
    const FamilyProfile profile = familyProfile(iron, calibration, 4096);
    const double all = std::accumulate(profile.counts.begin(), profile.counts.end(), 0.0);
    const double escapes = siliconEscapeFraction(6400);
    // Photopeaks of the family per alpha count, and the escaped photons beside them.
    EXPECT_NEAR(profile.familyPerAlpha, iron.totalWeight(), 0.002);
    // The photopeaks hold the share 1 - escapes of the detected photons, so dividing by it gives
    // the whole.
    EXPECT_NEAR(all, profile.familyPerAlpha / (1 - escapes), 0.002);
    const std::size_t escapeChannel = static_cast<std::size_t>((6400 - siliconEscapeEv) / 5);
    // The comparison channel lies 60 * 5 = 300 eV lower, away from the escape peak.
    EXPECT_GT(profile.counts[escapeChannel], 10 * profile.counts[escapeChannel - 60]);
}

}  // namespace
}  // namespace xq::spectrum
