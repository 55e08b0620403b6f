// Fuzz target: any bytes as a standard's composition, a chemical formula or a list of mass
// fractions. It is read or refused with an AnalysisError; a material read names each element of
// boron to uranium once, with a finite mass fraction above 0 and at most 1, and the fractions of a
// formula add up to 1.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "core/checked_math.h"
#include "standards/material_text.h"
#include "support/require.h"
#include "xpp/atomic_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    xq::xpp::Material material;
    try {
        material = xq::standards::parseMaterial(text);
    } catch (const xq::AnalysisError&) {
        return 0;
    }
    XQ_REQUIRE(!material.empty(), "no element in \"%s\"", text.c_str());
    std::set<int> elements;
    double total = 0;
    for (const xq::xpp::Constituent& c : material) {
        XQ_REQUIRE(c.atomicNumber >= xq::xpp::lightestElement && c.atomicNumber <= xq::xpp::heaviestElement,
                   "Z %d", c.atomicNumber);
        XQ_REQUIRE(elements.insert(c.atomicNumber).second, "Z %d twice", c.atomicNumber);
        XQ_REQUIRE(std::isfinite(c.massFraction) && c.massFraction > 0 && c.massFraction <= 1, "fraction %g of Z %d",
                   c.massFraction, c.atomicNumber);
        total += c.massFraction;
    }
    if (text.find(':') == std::string::npos) XQ_REQUIRE(std::fabs(total - 1) < 1e-9, "fractions add up to %.17g", total);
    return 0;
}
