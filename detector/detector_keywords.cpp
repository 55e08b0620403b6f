/*
 * Turns optional keyword values into a DetectorModel, or leaves the result without one.
 * Thicknesses are range-checked first, then the detector type is held against the window keywords,
 * and only after that are layers built, so layerOf receives finite thicknesses of at least 0. A
 * note does not by itself mean refusal, since an accepted polymer window adds one too: the
 * detector field tells whether the keywords were taken.
 */
#include "detector/detector_keywords.h"

#include <cstdio>

namespace xq::detector {

namespace {

constexpr double micrometre = 1e-4;  // cm

std::string micrometres(double cm) {
    char text[40];
    std::snprintf(text, sizeof text, "%g um", cm / micrometre);
    return text;
}

}  // namespace

KeywordDetector detectorFromKeywords(const DetectorKeywords& k) {
    KeywordDetector result;
    const std::string type = k.detectorType.value_or("");
    // Presence counts here, not size: a window keyword of 0 passes this gate and is judged further
    // down. Gold, dead layer, crystal or solid angle alone give an empty result without a note.
    const bool windowKeyword = k.berylliumWindowCm || k.aluminiumWindowCm || k.polymerWindowCm ||
                               k.boronNitrideWindowCm || k.diamondWindowCm || k.hydrocarbonWindowCm;
    if (!windowKeyword && type.empty()) return result;

    const auto implausible = [&](const char* keyword, double cm, double limit) {
        // Written as a test for the accepted range so that nan, which fails both comparisons, is
        // refused as well. A #TALWIND of 0.003 cm is 30 um against a limit of 0.2 um, so it is
        // refused.
        if (cm >= 0 && cm <= limit) return false;
        result.notes.push_back(std::string("the spectrum's detector keywords are set aside: #") + keyword + " " +
                               micrometres(cm) + " is no thickness a detector has (at most " + micrometres(limit) + ")");
        return true;
    };
    struct Check {
        const char* keyword;
        const std::optional<double>& value;
        double limit;
    };
    const Check checks[] = {{"TBEWIND", k.berylliumWindowCm, plausibleBerylliumCm},
                            {"TALWIND", k.aluminiumWindowCm, plausibleAluminiumCm},
                            {"TPYWIND", k.polymerWindowCm, plausibleThinWindowCm},
                            {"TBNWIND", k.boronNitrideWindowCm, plausibleThinWindowCm},
                            {"TDIWIND", k.diamondWindowCm, plausibleThinWindowCm},
                            {"THCWIND", k.hydrocarbonWindowCm, plausibleThinWindowCm},
                            {"TAUWIND", k.goldCm, plausibleGoldCm},
                            {"TDEADLYR", k.deadLayerCm, plausibleDeadLayerCm}};
    for (const Check& c : checks)
        if (c.value && implausible(c.keyword, *c.value, c.limit)) return result;
    if (k.crystalCm && !(*k.crystalCm >= thinnestCrystalCm && *k.crystalCm <= thickestCrystalCm)) {
        result.notes.push_back("the spectrum's detector keywords are set aside: #TACTLYR " + micrometres(*k.crystalCm) +
                               " is no active thickness a detector has");
        return result;
    }
    // Matches GE at the start only and is case-sensitive; every other type, an empty one included,
    // gets a silicon crystal.
    const bool germanium = type.rfind("GE", 0) == 0;
    const bool windowless = type == "SIWLS";
    const bool beryllium = type == "SIBEW";
    if (beryllium && !(k.berylliumWindowCm && *k.berylliumWindowCm > 0)) {
        result.notes.push_back("the spectrum's detector keywords are set aside: #EDSDET SIBEW names a beryllium window "
                               "but #TBEWIND gives no thickness");
        return result;
    }
    if (windowless && (k.berylliumWindowCm.value_or(0) > 0 || k.polymerWindowCm.value_or(0) > 0)) {
        result.notes.push_back("the spectrum's detector keywords are set aside: #EDSDET SIWLS names a windowless "
                               "detector but a window thickness is given");
        return result;
    }

    DetectorModel d;
    d.name = "the spectrum's detector keywords";
    d.deadLayerCm = k.deadLayerCm.value_or(0.1 * micrometre);
    d.crystal = germanium ? layerOf("Ge", 5.323, k.crystalCm.value_or(0.3)) : layerOf("Si", 2.33, k.crystalCm.value_or(450 * micrometre));
    const auto add = [&](const std::optional<double>& cm, const char* formula, double density) {
        // A thickness of 0 means no layer, the same as a missing keyword. Layer order does not
        // change the transmission, which is a product.
        if (cm && *cm > 0) d.window.push_back(layerOf(formula, density, *cm));
    };
    add(k.berylliumWindowCm, "Be", 1.848);
    add(k.aluminiumWindowCm, "Al", 2.70);
    add(k.polymerWindowCm, "C10H8O4N", 1.39);
    add(k.boronNitrideWindowCm, "BN", 2.18);
    add(k.diamondWindowCm, "C", 3.52);
    add(k.hydrocarbonWindowCm, "CH2", 0.92);
    if (k.goldCm && *k.goldCm > 0) d.contact.push_back(layerOf("Au", 19.3, *k.goldCm));
    // A file that does not know its solid angle writes 0.
    if (k.solidAngleSr && *k.solidAngleSr > 0) d.solidAngleSr = k.solidAngleSr;
    // SIUTW is left to the next check, which has its own message. SIBEW is certain to have a layer
    // by now, so this catches cases such as GE with #TBEWIND 0.
    if (d.window.empty() && !windowless && type != "SIUTW") {
        result.notes.push_back("the spectrum's detector keywords are set aside: they give no window thickness");
        return result;
    }
    if (type == "SIUTW" && d.window.empty()) {
        result.notes.push_back("the spectrum's detector keywords are set aside: #EDSDET SIUTW names an ultra-thin "
                               "window but no layer of it is given");
        return result;
    }
    if (k.polymerWindowCm && *k.polymerWindowCm > 0)
        result.notes.push_back("the polymer window of the spectrum's keywords is taken without a support grid");
    result.detector = d;
    return result;
}

}  // namespace xq::detector
