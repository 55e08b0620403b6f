// Fuzz target: any bytes as a detector file (`--detector-model FILE`). It is read or refused with
// an AnalysisError; a model read has an active layer, layers of positive density and non-negative
// thickness, an open fraction from 0 to 1, an efficiency that is a finite number from 0 to 1 (times
// its correction, which is finite or refused with an AnalysisError) at every energy, and the same
// model back from the text calibrate-detector writes of it.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/checked_math.h"
#include "detector/detector_file.h"
#include "support/require.h"

namespace {

using xq::detector::DetectorModel;
using xq::detector::Layer;

bool same(double a, double b) { return a == b || std::fabs(a - b) <= 1e-15 * std::fabs(b); }

void requireLayer(const Layer& l) {
    XQ_REQUIRE(std::isfinite(l.densityGcm3) && l.densityGcm3 > 0, "density %g of %s", l.densityGcm3, l.formula.c_str());
    XQ_REQUIRE(std::isfinite(l.thicknessCm) && l.thicknessCm >= 0, "thickness %g of %s", l.thicknessCm, l.formula.c_str());
    XQ_REQUIRE(!l.composition.empty(), "no element in %s", l.formula.c_str());
}

void requireSameLayer(const Layer& a, const Layer& b) {
    XQ_REQUIRE(a.formula == b.formula && same(a.densityGcm3, b.densityGcm3) && same(a.thicknessCm, b.thicknessCm),
               "layer %s %.17g %.17g read back as %s %.17g %.17g", a.formula.c_str(), a.densityGcm3, a.thicknessCm,
               b.formula.c_str(), b.densityGcm3, b.thicknessCm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    DetectorModel d;
    try {
        d = xq::detector::readDetectorFile(text, "fuzz.txt");
    } catch (const xq::AnalysisError&) {
        return 0;
    }
    requireLayer(d.crystal);
    XQ_REQUIRE(d.crystal.thicknessCm > 0, "crystal thickness %g", d.crystal.thicknessCm);
    for (const Layer& l : d.window) requireLayer(l);
    for (const Layer& l : d.contact) requireLayer(l);
    if (d.grid) {
        requireLayer(d.grid->layer);
        XQ_REQUIRE(d.grid->openFraction >= 0 && d.grid->openFraction <= 1, "open fraction %g", d.grid->openFraction);
    }
    XQ_REQUIRE(std::isfinite(d.deadLayerCm) && d.deadLayerCm >= 0, "dead layer %g", d.deadLayerCm);
    if (d.solidAngleSr) XQ_REQUIRE(*d.solidAngleSr > 0 && *d.solidAngleSr < 12.6, "solid angle %g", *d.solidAngleSr);

    for (const double keV : {0.1, 0.277, 0.525, 1.74, 1.84, 6.4, 20.0, 80.0}) {
        const double modelled = xq::detector::modelledEfficiency(d, keV);
        XQ_REQUIRE(std::isfinite(modelled) && modelled >= 0 && modelled <= 1, "efficiency %g at %g keV", modelled, keV);
        try {
            const double corrected = xq::detector::efficiency(d, keV);
            XQ_REQUIRE(std::isfinite(corrected) && corrected >= 0, "corrected efficiency %g at %g keV", corrected, keV);
        } catch (const xq::AnalysisError&) {
            // a correction too large for a double: refused where it is used
        }
    }

    const DetectorModel back = xq::detector::readDetectorFile(xq::detector::detectorFileText(d), "written.txt");
    XQ_REQUIRE(back.name == d.name, "name \"%s\" read back as \"%s\"", d.name.c_str(), back.name.c_str());
    XQ_REQUIRE(back.window.size() == d.window.size() && back.contact.size() == d.contact.size() &&
                   back.grid.has_value() == d.grid.has_value(),
               "layers read back otherwise");
    for (std::size_t i = 0; i < d.window.size(); ++i) requireSameLayer(d.window[i], back.window[i]);
    for (std::size_t i = 0; i < d.contact.size(); ++i) requireSameLayer(d.contact[i], back.contact[i]);
    if (d.grid) {
        requireSameLayer(d.grid->layer, back.grid->layer);
        XQ_REQUIRE(back.grid->openFraction == d.grid->openFraction, "open fraction read back otherwise");
    }
    requireSameLayer(d.crystal, back.crystal);
    XQ_REQUIRE(same(back.deadLayerCm, d.deadLayerCm), "dead layer read back otherwise");
    XQ_REQUIRE(back.solidAngleSr == d.solidAngleSr, "solid angle read back otherwise");
    XQ_REQUIRE(back.correction.coefficients == d.correction.coefficients &&
                   back.correction.lowestKeV == d.correction.lowestKeV &&
                   back.correction.highestKeV == d.correction.highestKeV,
               "correction read back otherwise");
    return 0;
}
