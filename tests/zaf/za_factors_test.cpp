#include "zaf/za_factors.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "tests/zaf/zaf_test_support.h"
#include "zaf/refinement.h"

namespace xq::zaf {
namespace {

using namespace xq::zaftest;

ZaFactors factorsOf(int i, const ElementTable& table, const PerElement& massFraction,
                    const AnalysisConditions& conditions = reference) {
    const RefinementGeometry geometry{conditions.voltageKv, geometryFactorOf(conditions)};
    return atomicNumberAndAbsorptionFactors(i, table, massFraction, geometry, analysedLines(table)[i]);
}

TEST(ZaFactors, PureElementGetsOne) {
    // One element, or a list in which the element's own fraction is 1 and every other one 0.
    struct Case {
        ElementTable table;
        int i;
        PerElement massFraction;
        const char* label;
    };
    const Case cases[] = {
        {tableOf({siK}), 1, {0, 1}, "Si alone"},
        {tableOf({auM}), 1, {0, 1}, "Au M alone"},
        {tableOf({feK, niK}), 1, {0, 1, 0}, "Fe with no Ni"},
        {tableOf({siK, feK, agL, auM}), 3, {0, 0, 0, 1, 0}, "Ag among absent elements"},
    };
    for (const Case& c : cases) {
        const ZaFactors f = factorsOf(c.i, c.table, c.massFraction);
        EXPECT_FLOAT_EQ(f.zFactor, 1) << c.label;
        EXPECT_FLOAT_EQ(f.aFactor, 1) << c.label;
        EXPECT_FLOAT_EQ(f.zaDivisor, 1) << c.label;
    }
}

TEST(ZaFactors, BackscatterFitCapsTheOvervoltageAtTen) {
    // Si K at 20 kV has an overvoltage of about 10.9 against its K edge.
    const float siOvervoltage = 20 / analysedLines(tableOf({siK}))[1].edgeEnergy;
    ASSERT_GT(siOvervoltage, 10.0f);
    const BackscatterFit capped = backscatterFitAt(siOvervoltage, "Si");
    const BackscatterFit ten = backscatterFitAt(10, "Si");
    EXPECT_EQ(capped.a, ten.a);
    EXPECT_EQ(capped.b, ten.b);
    EXPECT_EQ(capped.c, ten.c);
    EXPECT_NE(backscatterFitAt(9.9f, "Si").a, ten.a);
    // More of the ionisation is lost to backscattering in a heavier matrix.
    EXPECT_LT(backscatterFactorIn(ten, 79, "Si"), backscatterFactorIn(ten, 14, "Si"));
}

TEST(ZaFactors, IronAndNickelAtTheirKRatios) {
    const ElementTable table = tableOf({feK, niK});
    const PerElement c{0, 0.596f, 0.404f};
    const ZaFactors fe = factorsOf(1, table, c);
    const ZaFactors ni = factorsOf(2, table, c);
    EXPECT_NEAR(fe.zFactor, 1, 0.01);
    EXPECT_NEAR(ni.zFactor, 1, 0.011);
    EXPECT_GT(fe.aFactor, 0.99);
    EXPECT_NEAR(ni.aFactor, 0.91, 0.006);  // iron absorbs the nickel K line strongly
    for (const ZaFactors& f : {fe, ni}) EXPECT_NEAR(f.zaDivisor * f.zFactor * f.aFactor, 1, 3e-7);
    // The specimen's absorption of the nickel line is the fraction-weighted sum over both elements.
    EXPECT_GT(ni.specimenAbsorption, fe.specimenAbsorption);
}

TEST(ZaFactors, SharedTerms) {
    EXPECT_FLOAT_EQ(absorptionTerm(0), 1);
    EXPECT_FLOAT_EQ(absorptionTerm(2), 3.2f);
    EXPECT_FLOAT_EQ(energyTerm(20, 7.12f, "Fe"),
                    static_cast<float>(std::pow(20.0, 1.66667) - std::pow(7.12f, 1.66667)));
}

TEST(ZaFactors, NoFractionsIsANamedError) {
    const std::string message =
        errorOf([] { factorsOf(2, tableOf({feK, niK}), PerElement{}); });
    EXPECT_NE(message.find("NI K"), std::string::npos) << message;
    EXPECT_THROW(factorsOf(3, tableOf({feK, niK}), PerElement{0, 1, 0}), AnalysisError);
}

}  // namespace
}  // namespace xq::zaf
