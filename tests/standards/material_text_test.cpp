/*
 * Material texts are parsed in two notations here, chemical formulas and comma-separated
 * SYMBOL:FRACTION lists. Accepted texts are compared with mass fractions worked out from atomic
 * weights. Refused ones must throw with a given piece of message, so a text turned down for the
 * wrong reason fails as well. The last test sets the limits on counts, nesting and message length.
 */
#include "standards/material_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checked_math.h"
#include "xpp/atomic_data.h"

namespace xq::standards {
namespace {

// Looked up by symbol in the parsed material, so the order of its constituents is not tested.
struct Expected {
    const char* symbol;
    double fraction;
};

struct MaterialCase {
    const char* text;
    std::vector<Expected> fractions;
};

TEST(MaterialText, FormulasAndMassFractions) {
    // Mass fractions from the atomic weights the correction uses (xraylib's).
    const double si = xpp::atomicWeight(14), o = xpp::atomicWeight(8), ca = xpp::atomicWeight(20),
                 f = xpp::atomicWeight(9), fe = xpp::atomicWeight(26), p = xpp::atomicWeight(15),
                 mg = xpp::atomicWeight(12);
    // The count after a bracket multiplies all inside it: (PO4)3 gives 3 P and 3 x 4 = 12 O.
    const double apatite = 5 * ca + 3 * p + 12 * o + f;
    // Counts need not be whole numbers.
    const double olivine = 1.8 * mg + 0.2 * fe + si + 4 * o;
    // The list in the last case adds up to 0.7942 and must come back unscaled; its lower-case "si"
    // is accepted, unlike in a formula.
    const std::vector<MaterialCase> cases = {
        {"Si", {{"SI", 1}}},
        {"SiO2", {{"SI", si / (si + 2 * o)}, {"O", 2 * o / (si + 2 * o)}}},
        {"CaF2", {{"CA", ca / (ca + 2 * f)}, {"F", 2 * f / (ca + 2 * f)}}},
        {"Fe2O3", {{"FE", 2 * fe / (2 * fe + 3 * o)}, {"O", 3 * o / (2 * fe + 3 * o)}}},
        {"Ca5(PO4)3F", {{"CA", 5 * ca / apatite}, {"P", 3 * p / apatite}, {"O", 12 * o / apatite}, {"F", f / apatite}}},
        {"Mg1.8Fe0.2SiO4", {{"MG", 1.8 * mg / olivine}, {"FE", 0.2 * fe / olivine}, {"SI", si / olivine}, {"O", 4 * o / olivine}}},
        {"O:0.4276,MG:0.1166,si:0.25", {{"O", 0.4276}, {"MG", 0.1166}, {"SI", 0.25}}},
    };
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.text);
        const xpp::Material material = parseMaterial(c.text);
        // Catches an extra element, which the lookups by symbol below would miss.
        ASSERT_EQ(material.size(), c.fractions.size());
        for (const Expected& e : c.fractions)
            EXPECT_NEAR(massFractionIn(material, xpp::atomicNumberOf(e.symbol)), e.fraction, 1e-12) << e.symbol;
    }
}

TEST(MaterialText, RefusesWhatIsNoMaterial) {
    // Each text is paired with a piece of its message. Fractions are limited one by one and
    // together: 0.9 and 0.9 each pass alone, but their sum of 1.8 does not.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "empty"},
        {"sio2", "cannot be read"},          // chemistry's case: Si, not si
        {"Xx2", "no element"},
        {"Si(O2", "never closes"},
        {"SiO2)", "never opened"},
        {"Si0O2", "count of 0"},
        {"()", "empty bracket"},
        {"O:0.4,MG", "SYMBOL:FRACTION"},
        {"O:0.4,MG:abc", "SYMBOL:FRACTION"},
        {"O:42.76,MG:11.66", "at most 1"},
        {"O:0.4,O:0.3", "twice"},
        {"O:-0.1", "above 0"},
        {"O:0.9,SI:0.9", "not per cents"},
        // Numbers only as decimal literals, the same in every file.
        {"O:0x0.8p0,SI:0.5", "SYMBOL:FRACTION"},
        {"O:inf", "SYMBOL:FRACTION"},
        {"O:nan(1)", "SYMBOL:FRACTION"},
        {"O: 0.5", "SYMBOL:FRACTION"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            parseMaterial(text);
            ADD_FAILURE() << "accepted";
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// Counts beyond any number held, brackets deep enough to exhaust the stack and long texts are
// refused with a message of their own, cut to a readable length.
TEST(MaterialText, RefusesFormulasBeyondWhatCanBeHeld) {
    // 400 digits lie beyond the largest double, about 1.8e308.
    const std::string nines(400, '9');
    // The depth has to be refused on the way in, before the closing brackets are reached.
    const std::string deep = std::string(65000, '(') + "Si" + std::string(65000, ')');
    // Besides the extreme texts, 17 brackets mark the first depth refused; the check at the end of
    // the test accepts 16.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"Si" + nines + "O2", "has a count too large to hold (" + std::string(60, '9') + "... (400 characters))"},
        {"Si1e30", "cannot be read at \"e30\""},  // an exponent is no formula count
        {"((Si99999999999999999999)99999999999999999999)99999999999999999999", "too many atoms of SI"},
        {deep, "brackets within brackets more than 16 deep"},
        {std::string(17, '(') + "Si" + std::string(17, ')'), "more than 16 deep"},
    };
    for (const auto& c : cases) {
        // Traces the message, not the text, which can be 130002 characters long.
        SCOPED_TRACE(c.message);
        try {
            parseMaterial(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // Holds for the whole message, so a long text cannot be quoted in full.
            EXPECT_LT(std::string(error.what()).size(), 400u) << "the text is cut in the message";
        }
    }
    // 16 deep is still a formula.
    EXPECT_EQ(parseMaterial(std::string(16, '(') + "SiO2" + std::string(16, ')') + "3").size(), 2u);
}

}  // namespace
}  // namespace xq::standards
