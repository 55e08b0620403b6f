#include "detector/detector_model.h"

#include <xraylib/xraylib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

#include "core/checked_math.h"
#include "xpp/atomic_data.h"

namespace xq::detector {

namespace {

constexpr double siliconDensity = 2.33;  // g/cm³

double transmission(const Layer& layer, double energyKeV) {
    if (layer.thicknessCm == 0) return 1.0;
    // The mass thickness first: a dense layer's mu rho alone may overflow where mu rho t does not.
    return std::exp(-layerAttenuation(layer, energyKeV) * (layer.densityGcm3 * layer.thicknessCm));
}

constexpr double micrometre = 1e-4;  // cm

// The window models in common use (layer thicknesses of a public detector-modelling project's
// window definitions): 40 nm Al on 0.3 um paralene (1.39 g/cm³) on a 380 um Si grid 77 % open or
// a 265 um C grid (graphite, 2.26 g/cm³) 78 % open; beryllium of 5, 8 or 12 um; none.
DetectorModel siliconDrift(const std::string& name) {
    DetectorModel d;
    d.name = name;
    d.deadLayerCm = 0.1 * micrometre;
    d.crystal = layerOf("Si", siliconDensity, 450 * micrometre);
    return d;
}

std::vector<Layer> polymerWindow() {
    return {layerOf("Al", 2.70, 0.04 * micrometre), layerOf("C10H8O4N", 1.39, 0.3 * micrometre)};
}

// The count after a group: none, or digits with at most one decimal point between digits, above 0.
bool readCount(const std::string& f, std::size_t& i) {
    const std::size_t start = i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    if (i == start) return i >= f.size() || f[i] != '.';
    if (i < f.size() && f[i] == '.') {
        const std::size_t point = ++i;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
        if (i == point) return false;
    }
    return f.find_first_of("123456789", start) < i;
}

// A sequence of groups up to the end or a closing bracket, opening with an element.
bool readGroups(const std::string& f, std::size_t& i, int depth) {
    const std::size_t start = i;
    while (i < f.size() && f[i] != ')') {
        if (f[i] == '(') {
            // The parser also keeps memory of a sequence that opens with a bracket: (C)2, C((H)2).
            if (i == start || depth > 8) return false;
            ++i;
            if (!readGroups(f, i, depth + 1) || i >= f.size() || f[i] != ')') return false;
            ++i;
        } else if (std::isupper(static_cast<unsigned char>(f[i]))) {
            std::string symbol(1, f[i++]);
            if (i < f.size() && std::islower(static_cast<unsigned char>(f[i]))) symbol += f[i++];
            xrl_error* error = nullptr;
            SymbolToAtomicNumber(symbol.c_str(), &error);
            if (error != nullptr) {
                xrl_error_free(error);
                return false;
            }
        } else {
            return false;
        }
        if (!readCount(f, i)) return false;
    }
    return i > start;
}

bool readableFormula(const std::string& formula) {
    std::size_t i = 0;
    return readGroups(formula, i, 0) && i == formula.size();
}

}  // namespace

Layer layerOf(const std::string& formula, double densityGcm3, double thicknessCm) {
    if (!(densityGcm3 > 0) || !std::isfinite(densityGcm3))
        throw AnalysisError("The density of the layer " + formula + " must be a positive number");
    if (!(thicknessCm >= 0) || !std::isfinite(thicknessCm))
        throw AnalysisError("The thickness of the layer " + formula + " must be a number of at least 0");
    const AnalysisError unreadable("Cannot read the layer material \"" + formula +
                                   "\": write a formula such as Be, Al or C10H8O4N");
    // xraylib's parser keeps memory of a formula it refuses: only formulas of the form it reads
    // reach it, groups of a known element or a bracketed formula, each with an optional count
    // above 0 (digits, a decimal point only between digits): C10H8O4N, Ca5(PO4)3F, Fe0.5Ni0.5.
    if (!readableFormula(formula)) throw unreadable;
    xrl_error* error = nullptr;
    compoundData* parsed = CompoundParser(formula.c_str(), &error);
    if (error != nullptr || parsed == nullptr) {
        if (error != nullptr) xrl_error_free(error);
        throw unreadable;
    }
    Layer layer;
    layer.formula = formula;
    for (int i = 0; i < parsed->nElements; ++i) layer.composition.push_back({parsed->Elements[i], parsed->massFractions[i]});
    FreeCompoundData(parsed);
    // Attenuation coefficients are at hand from hydrogen to uranium.
    for (const xpp::Constituent& c : layer.composition)
        if (c.atomicNumber < 1 || c.atomicNumber > xpp::heaviestElement)
            throw AnalysisError("The layer material \"" + formula + "\" holds an element beyond uranium, whose "
                                "attenuation is not known");
    layer.densityGcm3 = densityGcm3;
    layer.thicknessCm = thicknessCm;
    return layer;
}

double EfficiencyCorrection::factor(double energyKeV) const {
    if (coefficients.empty()) return 1.0;
    const double E = std::clamp(energyKeV, lowestKeV, highestKeV);
    const double x = std::log(E);
    double sum = 0, power = 1;
    for (const double c : coefficients) {
        sum += c * power;
        power *= x;
    }
    return checkedExp(sum, "the efficiency correction");
}

double layerAttenuation(const Layer& layer, double energyKeV) {
    if (!(energyKeV > 0) || !std::isfinite(energyKeV))
        throw AnalysisError("The attenuation of the layer " + layer.formula + " needs a photon energy above 0 keV");
    double mu = 0;
    for (const xpp::Constituent& c : layer.composition) mu += c.massFraction * xpp::xraylibTotalMac(c.atomicNumber, energyKeV);
    return mu;
}

double windowTransmission(const DetectorModel& d, double energyKeV) {
    double t = 1;
    for (const Layer& layer : d.window) t *= transmission(layer, energyKeV);
    if (d.grid) t *= d.grid->openFraction + (1.0 - d.grid->openFraction) * transmission(d.grid->layer, energyKeV);
    return t;
}

double modelledEfficiency(const DetectorModel& d, double energyKeV) {
    if (!(energyKeV > 0) || !std::isfinite(energyKeV))
        throw AnalysisError("The detector efficiency needs a photon energy above 0 keV");
    double t = windowTransmission(d, energyKeV);
    for (const Layer& layer : d.contact) t *= transmission(layer, energyKeV);
    const double mu = layerAttenuation(d.crystal, energyKeV);
    t *= std::exp(-mu * (d.crystal.densityGcm3 * d.deadLayerCm));
    return t * -std::expm1(-mu * (d.crystal.densityGcm3 * d.crystal.thicknessCm));
}

double efficiency(const DetectorModel& d, double energyKeV) {
    return modelledEfficiency(d, energyKeV) * d.correction.factor(energyKeV);
}

std::optional<DetectorModel> builtInDetector(const std::string& name) {
    DetectorModel d = siliconDrift(name);
    if (name == "polymer-si-grid") {
        d.window = polymerWindow();
        d.grid = SupportGrid{layerOf("Si", siliconDensity, 380 * micrometre), 0.77};
    } else if (name == "polymer-c-grid") {
        d.window = polymerWindow();
        d.grid = SupportGrid{layerOf("C", 2.26, 265 * micrometre), 0.78};
    } else if (name == "beryllium-5um" || name == "beryllium-8um" || name == "beryllium-12um") {
        const double um = name == "beryllium-5um" ? 5 : name == "beryllium-8um" ? 8 : 12;
        d.window = {layerOf("Be", 1.848, um * micrometre)};
    } else if (name != "windowless") {
        return std::nullopt;
    }
    return d;
}

DetectorModel namedDetector(const std::string& name) {
    if (auto d = builtInDetector(name)) return *d;
    std::string names;
    for (const char* n : builtInDetectorNames) names += std::string(names.empty() ? "" : ", ") + n;
    throw AnalysisError("No built-in detector \"" + name + "\" (the built-in ones: " + names + ")");
}

}  // namespace xq::detector
