// The prepared model is one model for many materials: a material's emission does not depend on the
// materials formed before it with the same terms, an element of the prepared set at 0 is as if it
// were not there, and a coefficient the table lacks is a fault only for a material that holds it.
#include "xpp/prepared_emission.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/checked_math.h"

namespace xq::xpp {
namespace {

void expectSame(const LineEmission& got, const LineEmission& want, const std::string& label) {
    EXPECT_EQ(got.area, want.area) << label;
    EXPECT_EQ(got.absorption, want.absorption) << label;
    EXPECT_EQ(got.fluorescence, want.fluorescence) << label;
    EXPECT_EQ(got.chi, want.chi) << label;
}

TEST(PreparedEmission, EachMaterialAsIfPreparedForItAlone) {
    // Fe K, Ni K and Cr K in Fe-Ni-Cr alloys: Ni fluoresces Fe and Cr, Fe fluoresces Cr.
    const std::vector<XrayLine> lines = {parseXrayLine("FE:K"), parseXrayLine("NI:K"), parseXrayLine("CR:K")};
    const Conditions conditions{20, 40};
    const PreparedEmission model({26, 28, 24}, lines, conditions, MacTable::heinrich);
    const std::vector<std::vector<double>> materials = {
        {0.7, 0.1, 0.2}, {0.2, 0.8, 0.0}, {0.0, 0.0, 1.0}, {0.7, 0.1, 0.2}, {0.35, 0.05, 0.1}};
    PreparedEmission::MaterialTerms terms;
    for (const std::vector<double>& fractions : materials) {
        model.formTerms(fractions, terms);
        Material alone;  // the elements present only, in the same order
        for (std::size_t i = 0; i < fractions.size(); ++i)
            if (fractions[i] > 0) alone.push_back({std::vector<int>{26, 28, 24}[i], fractions[i]});
        for (std::size_t l = 0; l < lines.size(); ++l)
            expectSame(model.emission(terms, l), lineEmission(alone, lines[l], conditions, MacTable::heinrich),
                       nameOf(lines[l]) + " in material " + std::to_string(fractions[0]) + "/" +
                           std::to_string(fractions[1]) + "/" + std::to_string(fractions[2]));
    }
}

TEST(PreparedEmission, ACoefficientMissingIsAFaultOnlyWhereItsElementIsPresent) {
    // Heinrich's formula has no value for B Ka in Bi.
    const XrayLine boron = parseXrayLine("B:K");
    const PreparedEmission model({5, 26, 83}, {boron}, {10, 40}, MacTable::heinrich);
    PreparedEmission::MaterialTerms terms;
    model.formTerms(std::vector<double>{0.5, 0.5, 0.0}, terms);
    expectSame(model.emission(terms, 0), lineEmission({{5, 0.5}, {26, 0.5}}, boron, {10, 40}, MacTable::heinrich),
               "without Bi");
    model.formTerms(std::vector<double>{0.5, 0.4, 0.1}, terms);
    try {
        model.emission(terms, 0);
        ADD_FAILURE() << "B Ka in Bi has a Heinrich coefficient";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("no mass absorption coefficient in BI"), std::string::npos)
            << error.what();
    }
}

TEST(PreparedEmission, IntensitySlopesAreThoseOfTheIntensity) {
    // Against differences of the whole intensity in each fraction (central, or forward for an
    // element at 0, which enters the material): phi(rho z), absorption and Reed's fluorescence,
    // fractions that do not add to 1, and soft lines in a heavy matrix.
    struct Case {
        std::vector<int> elements;
        std::vector<const char*> lines;
        std::vector<double> fractions;
        const char* label;
    };
    const Case cases[] = {
        {{26, 28, 24}, {"FE:K", "NI:K", "CR:K"}, {0.7, 0.1, 0.2}, "Fe-Ni-Cr"},
        {{26, 28, 24}, {"FE:K", "NI:K", "CR:K"}, {0.35, 0.05, 0.1}, "Fe-Ni-Cr adding to 0.5"},
        {{26, 28, 24}, {"FE:K", "NI:K", "CR:K"}, {0.8, 0.0, 0.2}, "Fe-Cr, Ni entering"},
        {{12, 13, 14, 26, 8}, {"MG:K", "AL:K", "SI:K", "FE:K"}, {0.1, 0.05, 0.2, 0.2, 0.45}, "an oxide with Fe"},
    };
    for (const Case& c : cases) {
        std::vector<XrayLine> lines;
        for (const char* text : c.lines) lines.push_back(parseXrayLine(text));
        const PreparedEmission model(c.elements, lines, {15, 40}, MacTable::heinrich);
        PreparedEmission::MaterialTerms terms, movedTerms;
        PreparedEmission::MovedTerms moved;
        PreparedEmission::EmissionParts parts;
        const auto intensity = [&](const std::vector<double>& fractions, std::size_t line) {
            model.formTerms(fractions, movedTerms);
            return model.emission(movedTerms, line).intensity();
        };
        for (std::size_t l = 0; l < lines.size(); ++l) {
            model.formTerms(c.fractions, terms);
            const LineEmission emission = model.emission(terms, l, &parts);
            model.formMovedTerms(terms, moved);
            std::vector<double> slopes(c.elements.size());
            model.intensitySlopes(c.fractions, terms, moved, l, emission, parts, slopes);
            for (std::size_t e = 0; e < c.elements.size(); ++e) {
                const double step = 1e-5;
                std::vector<double> up = c.fractions, down = c.fractions;
                up[e] += step;
                down[e] -= c.fractions[e] > 0 ? step : 0.0;
                const double want =
                    (intensity(up, l) - intensity(down, l)) / (c.fractions[e] > 0 ? 2 * step : step);
                EXPECT_NEAR(slopes[e], want, 1e-4 * std::fabs(emission.intensity()))
                    << c.label << ": " << c.lines[l] << " in the fraction of element " << c.elements[e];
            }
        }
    }
}

TEST(PreparedEmission, TheSlopesOfAnElementEnteringNeedItsCoefficient) {
    // Bi at 0 beside B: its growing fraction needs Heinrich's coefficient for B Ka in Bi, which has none.
    const PreparedEmission model({5, 26, 83}, {parseXrayLine("B:K")}, {10, 40}, MacTable::heinrich);
    const std::vector<double> fractions{0.5, 0.5, 0.0};
    PreparedEmission::MaterialTerms terms;
    PreparedEmission::MovedTerms moved;
    PreparedEmission::EmissionParts parts;
    model.formTerms(fractions, terms);
    const LineEmission emission = model.emission(terms, 0, &parts);
    model.formMovedTerms(terms, moved);
    std::vector<double> slopes(3);
    try {
        model.intensitySlopes(fractions, terms, moved, 0, emission, parts, slopes);
        ADD_FAILURE() << "B Ka in Bi has a Heinrich coefficient";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("no mass absorption coefficient in BI"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace xq::xpp
