/*
 * Checks the XPP correction in both directions: k-ratios predicted from a known composition, and
 * the composition found back from k-ratios. A round trip predicts the k-ratios of a chosen
 * specimen, quantifies them and expects the specimen's mass fractions again. That shows the two
 * directions agree, not that either is right, so the Cu-Au case ties the prediction to fixed
 * numbers. Slopes are held against finite differences, and bad input against its message.
 * Compositions are compared by position, so the order of a specimen's elements matters.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "xpp/xpp.h"

namespace xq::xpp {
namespace {

XrayLine lineOf(const char* text) {
    return parseXrayLine(text);
}

// Lines and options are taken by value and moved on, so a caller can use the same vector for
// several setups.
QuantificationSetup setupOf(std::vector<AnalysedLine> lines, double beamKeV, double takeOffDeg,
                            QuantificationOptions options = {}) {
    return {std::move(lines), {beamKeV, takeOffDeg}, std::move(options)};
}

// Turns a call into the text of its AnalysisError, so that a table can pair calls with messages. A
// call that does not throw gives "no error", which holds none of the expected texts and so fails
// the comparison.
std::string errorOf(auto&& action) {
    try {
        action();
    } catch (const AnalysisError& error) {
        return error.what();
    }
    return "no error";
}

TEST(XppKRatio, PouchouPichoirRow339) {
    // Cu Ka in Cu 0.3964 / Au at 20 kV and 52.5 degrees: 0.4441 without fluorescence, 0.4687 with Reed's.
    const auto k = predictKRatios(setupOf({{lineOf("CU:KA"), {}}}, 20, 52.5), {{29, 0.3964}, {79, 0.6036}});
    ASSERT_EQ(k.size(), 1u);
    EXPECT_NEAR(k[0].kRatio, 0.4687, 5e-5);
    // Leaving fFactor out gives the k-ratio without fluorescence. The two references differ by
    // 0.4687 / 0.4441 = 1.055, so a lost fluorescence factor is far outside the tolerance of half
    // a unit in the fourth decimal.
    EXPECT_NEAR(0.3964 * k[0].zFactor * k[0].aFactor, 0.4441, 5e-5);
    EXPECT_NEAR(0.3964 * k[0].zFactor * k[0].aFactor * k[0].fFactor, k[0].kRatio, 1e-6);
}

TEST(XppKRatio, PureElementAgainstItselfIsOne) {
    for (const char* text : {"B:K", "AL:KA", "CU:KB", "CU:LA", "AG:LB", "AU:MA", "U:MB"})
        for (const MacTable table : {MacTable::heinrich, MacTable::xraylib}) {
            const XrayLine line = lineOf(text);
            const auto k = predictKRatios(setupOf({{line, {}}}, 25, 40, {table, {}, {}}), pureElement(line.atomicNumber));
            // Compared without a tolerance: specimen and standard are the same material, so a
            // difference in the way the two are computed shows even in the last bit.
            EXPECT_EQ(k[0].kRatio, 1.0f) << text << " " << nameOf(table);
            EXPECT_EQ(k[0].fFactor, 1.0f) << text;
        }
}

TEST(XppQuantification, PredictedKRatiosGiveTheCompositionBack) {
    struct Case {
        std::vector<AnalysedLine> lines;
        Material specimen;
        double beamKeV, takeOffDeg;
        MacTable table;
        const char* label;
    };
    const Case cases[] = {
        {{{lineOf("FE:K"), {}}, {lineOf("NI:K"), {}}}, {{26, 0.6}, {28, 0.4}}, 20, 40, MacTable::heinrich,
         "Fe-Ni, strong fluorescence of Fe by Ni"},
        {{{lineOf("CU:LA"), {}}, {lineOf("AU:MA"), {}}}, {{29, 0.3}, {79, 0.7}}, 30, 40, MacTable::heinrich,
         "Cu La and Au Ma, soft lines at high overvoltage"},
        {{{lineOf("B:K"), {}}, {lineOf("NB:LA"), {}}, {lineOf("C:K"), {}}}, {{5, 0.1}, {41, 0.85}, {6, 0.05}}, 10, 52.5,
         MacTable::xraylib, "B, Nb and C, xraylib's coefficients"},
    };
    for (const Case& c : cases) {
        const Quantifier quantifier(setupOf(c.lines, c.beamKeV, c.takeOffDeg, {c.table, {}, {}}));
        std::vector<double> k;
        for (const LinePrediction& p : quantifier.predict(c.specimen)) k.push_back(p.kRatio);
        const QuantificationResult result = quantifier.quantify(k);
        // The loop below indexes the result by the specimen's positions, so the sizes must agree
        // first. Each specimen follows the order of its lines, not of atomic number: B, Nb, C is
        // 5, 41, 6.
        ASSERT_EQ(result.elements.size(), c.specimen.size()) << c.label;
        for (std::size_t i = 0; i < c.specimen.size(); ++i)
            EXPECT_NEAR(result.elements[i].massFraction, c.specimen[i].massFraction, 1e-6)
                << c.label << ", element " << i;
        EXPECT_NEAR(result.analyticalTotal, 1.0, 3e-6) << c.label;
        EXPECT_LE(result.iterations, 20) << c.label;
    }
}

TEST(XppQuantification, CompoundStandardsAndOxygenGiveTheCompositionBack) {
    // Al and Si against corundum and quartz, oxygen by stoichiometry in specimen and standards alike.
    const double o = atomicWeight(8), al = atomicWeight(13), si = atomicWeight(14);
    const Material corundum{{13, 2 * al / (2 * al + 3 * o)}, {8, 3 * o / (2 * al + 3 * o)}};
    const Material quartz{{14, si / (si + 2 * o)}, {8, 2 * o / (si + 2 * o)}};
    // Oxygen follows from the cations: 0.2 * 1.5 * 16.00 / 26.98 = 0.178 for Al and 0.3 * 2 *
    // 16.00 / 28.09 = 0.342 for Si. The fractions add to 1.02, so a result forced to a total of 1
    // would fail.
    const Material specimen{{13, 0.2}, {14, 0.3}, {8, 0.2 * 1.5 * o / al + 0.3 * 2 * o / si}};
    const QuantificationOptions options{MacTable::heinrich, {}, {{13, 1.5}, {14, 2.0}}};
    const auto setup = setupOf({{lineOf("AL:KA"), corundum}, {lineOf("SI:KA"), quartz}}, 15, 40, options);
    std::vector<double> k;
    for (const LinePrediction& p : predictKRatios(setup, specimen)) k.push_back(p.kRatio);
    const auto result = quantifyKRatios(setup, k);
    ASSERT_EQ(result.elements.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(result.elements[i].massFraction, specimen[i].massFraction, 1e-6) << "element " << i;
}

// Forsterite Mg2SiO4 with xraylib's atomic weights.
Material forsterite() {
    const double mg = 2 * atomicWeight(12), si = atomicWeight(14), o = 4 * atomicWeight(8);
    const double total = mg + si + o;
    // About 0.345 Mg, 0.200 Si and 0.455 O by mass. Oxygen stands last because the results below,
    // compared by index, have it after the cations.
    return {{12, mg / total}, {14, si / total}, {8, o / total}};
}

TEST(XppQuantification, OxygenByStoichiometryAndElementByDifference) {
    const Material olivine = forsterite();
    const std::vector<AnalysedLine> both{{lineOf("MG:KA"), {}}, {lineOf("SI:KA"), {}}};
    const auto k = predictKRatios(setupOf(both, 15, 40), olivine);

    // Mg and Si measured, oxygen from MgO and SiO2 inside the correction.
    const QuantificationOptions stoichiometry{MacTable::heinrich, {}, {{12, 1.0}, {14, 2.0}}};
    const auto full = quantifyKRatios(setupOf(both, 15, 40, stoichiometry), std::vector<double>{k[0].kRatio, k[1].kRatio});
    ASSERT_EQ(full.elements.size(), 3u);
    EXPECT_EQ(full.elements[2].atomicNumber, 8);
    EXPECT_EQ(full.elements[2].origin, ElementOrigin::byStoichiometry);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(full.elements[i].massFraction, olivine[i].massFraction, 1e-6) << "element " << i;
    EXPECT_NEAR(full.analyticalTotal, 1.0, 3e-6);

    // Si by difference, with its oxygen: 1 = Mg + Si + O(Mg, Si).
    QuantificationOptions difference = stoichiometry;
    // Si has no line in this setup, since an element cannot be both measured and by difference.
    // Its entry in the oxygen list stays: what Mg and its oxygen leave of 1 is shared between Si
    // and the oxygen bound to it.
    difference.byDifference = 14;
    const auto partial =
        quantifyKRatios(setupOf({{lineOf("MG:KA"), {}}}, 15, 40, difference), std::vector<double>{k[0].kRatio});
    ASSERT_EQ(partial.elements.size(), 3u);
    EXPECT_EQ(partial.elements[1].origin, ElementOrigin::byDifference);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(partial.elements[i].massFraction, olivine[i].massFraction, 1e-6) << "element " << i;
    EXPECT_NEAR(partial.analyticalTotal, 1.0, 1e-6);

    // Ignoring oxygen leaves a low analytical total and heavier cations (a worse matrix).
    const auto noOxygen = quantifyKRatios(setupOf(both, 15, 40), std::vector<double>{k[0].kRatio, k[1].kRatio});
    // The cations alone are 0.345 + 0.200 = 0.545 of olivine; the bound leaves room for the shift
    // that the wrong matrix causes.
    EXPECT_LT(noOxygen.analyticalTotal, 0.7);
}

TEST(XppQuantification, SlopesInTheKRatiosAreThoseOfWholeQuantifications) {
    // The slopes of the fixed point against central differences of whole quantifications (a step
    // of 1 % of each k-ratio): with fluorescence between the lines, and with oxygen by
    // stoichiometry and an element by difference, whose fractions follow the measured ones.
    struct Case {
        QuantificationSetup setup;
        // Serves to produce k-ratios and is not compared with a result, so it may break the
        // stoichiometry: the oxide case has 0.45 O where its oxides call for about 0.13 + 0.04 +
        // 0.23 = 0.40.
        Material specimen;
        const char* label;
    };
    QuantificationSetup oxide = setupOf({{lineOf("MG:KA"), {}}, {lineOf("FE:KA"), {}}}, 15, 40,
                                        {MacTable::heinrich, 14, {{12, 1.0}, {26, 1.0}, {14, 2.0}}});
    const Case cases[] = {
        {setupOf({{lineOf("FE:K"), {}}, {lineOf("NI:K"), {}}, {lineOf("CR:K"), {}}}, 20, 40),
         {{26, 0.6}, {28, 0.25}, {24, 0.15}}, "Fe-Ni-Cr, fluorescence of Fe and Cr by Ni"},
        {oxide, {{12, 0.2}, {26, 0.15}, {14, 0.2}, {8, 0.45}}, "Mg and Fe measured, Si by difference, O by stoichiometry"},
    };
    for (const Case& c : cases) {
        const Quantifier quantifier(c.setup);
        std::vector<double> k;
        for (const LinePrediction& p : quantifier.predict(c.specimen)) k.push_back(p.kRatio);
        std::vector<double> slopes;
        const QuantificationResult result = quantifier.quantify(k, slopes);
        const std::size_t n = result.elements.size(), m = k.size();
        // One row per element, one column per k-ratio: element i by k-ratio j is at i * m + j.
        // Derived elements add rows but no columns, so Mg and Fe measured, with Si and O derived,
        // give 4 * 2 = 8 slopes.
        ASSERT_EQ(slopes.size(), n * m) << c.label;
        for (std::size_t j = 0; j < m; ++j) {
            // A step in proportion to k also keeps the lowered value above 0, at 0.99 k; a
            // negative k-ratio would be refused.
            const double step = 0.01 * k[j];
            std::vector<double> up = k, down = k;
            up[j] += step;
            down[j] -= step;
            const QuantificationResult above = quantifier.quantify(up), below = quantifier.quantify(down);
            for (std::size_t i = 0; i < n; ++i) {
                const double want =
                    (double(above.elements[i].massFraction) - below.elements[i].massFraction) / (2 * step);
                // The absolute part is for slopes near zero, where the relative part vanishes: an
                // error of 1e-6 in a fraction, divided by 2 * step = 0.012 for k = 0.6, already
                // gives 8e-5.
                EXPECT_NEAR(slopes[i * m + j], want, 2e-3 * std::fabs(want) + 2e-4)
                    << c.label << ": element " << i << " by k-ratio " << j;
            }
        }
    }
}

TEST(XppQuantification, NormalisedFractionsAddToTheTotal) {
    const auto result = quantifyKRatios(setupOf({{lineOf("FE:K"), {}}, {lineOf("NI:K"), {}}}, 20, 40),
                                        std::vector<double>{0.5, 0.4});
    const std::vector<float> percent = normalisedFractions(result, 100.0);
    EXPECT_NEAR(percent[0] + percent[1], 100.0, 1e-4);
    EXPECT_NEAR(percent[0] / percent[1], result.elements[0].massFraction / result.elements[1].massFraction, 1e-6);
}

TEST(XppQuantification, ClearErrors) {
    const auto feNi = setupOf({{lineOf("FE:K"), {}}, {lineOf("NI:K"), {}}}, 20, 40);
    struct Case {
        std::string message;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each call runs while this array is built; the loop after it just searches the collected
    // texts. Setup faults come from constructing the Quantifier, k-ratio faults from quantifying.
    // The Ni case uses 8 kV because the K edge of Ni lies at about 8.33 keV. A k-ratio of 0 is not
    // refused as negative; the last case fails because no element is left with any mass.
    const Case cases[] = {
        {errorOf([&] { quantifyKRatios(feNi, std::vector<double>{-0.1, 0.4}); }), "k-ratio of FE Ka is negative"},
        {errorOf([&] { quantifyKRatios(feNi, std::vector<double>{0.5, nan}); }), "k-ratio of NI Ka is not a finite"},
        {errorOf([&] { quantifyKRatios(feNi, std::vector<double>{inf, 0.4}); }), "k-ratio of FE Ka is not a finite"},
        {errorOf([&] { quantifyKRatios(feNi, std::vector<double>{0.5}); }), "Expected 2 k-ratios"},
        {errorOf([&] { Quantifier(setupOf({{lineOf("NI:K"), {}}}, 8, 40)); }), "NI Ka is not excited"},
        {errorOf([] { parseXrayLine("XX:K"); }), "Unknown element \"XX\""},
        {errorOf([] { parseXrayLine("LI:K"); }), "B (Z 5) to U (Z 92)"},
        {errorOf([] { parseXrayLine("FE"); }), "Cannot read the line"},
        {errorOf([] { parseXrayLine("FE:N"); }), "family is K, L or M"},
        {errorOf([] { Quantifier(setupOf({{lineOf("B:LA"), {}}}, 20, 40)); }), "No B La line"},
        {errorOf([] { Quantifier(setupOf({{lineOf("FE:K"), {}}, {lineOf("FE:LA"), {}}}, 20, 40)); }),
         "FE is measured by two lines"},
        {errorOf([] { Quantifier(setupOf({{lineOf("FE:K"), {}}}, 20, 40, {MacTable::heinrich, 26, {}})); }),
         "both measured and by difference"},
        {errorOf([] { Quantifier(setupOf({{lineOf("FE:K"), {{28, 1.0}}}}, 20, 40)); }), "standard of FE Ka holds no FE"},
        {errorOf([] { Quantifier(setupOf({{lineOf("FE:K"), {}}}, 20, 0)); }), "take-off angle"},
        {errorOf([] { quantifyKRatios(setupOf({{lineOf("FE:K"), {}}}, 20, 40), std::vector<double>{0.0}); }),
         "No element of the material has a positive mass fraction"},
    };
    for (const Case& c : cases) EXPECT_NE(c.message.find(c.expected), std::string::npos) << c.message;
}

}  // namespace
}  // namespace xq::xpp
