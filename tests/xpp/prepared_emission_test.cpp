// The prepared model is one model for many materials: a material's emission does not depend on the
// materials formed before it with the same terms, an element of the prepared set at 0 is as if it
// were not there, and a coefficient the table lacks is a fault only for a material that holds it.
#include "xpp/prepared_emission.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace xq::xpp
