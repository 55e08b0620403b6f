// The XPP matrix correction in the Python module: k-ratios to a composition, a composition to
// k-ratios, and the mass absorption coefficient of a line with its source.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/checked_math.h"
#include "core/text.h"
#include "xpp/xpp.h"

namespace py = pybind11;

namespace {

/// Mass fractions by symbol, in the caller's order.
using Fractions = std::vector<std::pair<std::string, double>>;

// The name must match exactly; "Heinrich" is refused. The thin-film options make the same choice
// in their own code, with the same message.
xq::xpp::MacTable macTableNamed(const std::string& name) {
    if (name == "heinrich") return xq::xpp::MacTable::heinrich;
    if (name == "xraylib") return xq::xpp::MacTable::xraylib;
    throw xq::AnalysisError("mac is \"heinrich\" or \"xraylib\", not \"" + xq::shownExcerpt(name) + "\"");
}

// Turns symbols into atomic numbers and keeps the caller's order. The fractions are passed on as
// given, neither normalised nor tested here. `what` begins the message when an element is
// repeated.
xq::xpp::Material materialOf(const Fractions& fractions, const std::string& what) {
    xq::xpp::Material material;
    for (const auto& [symbol, fraction] : fractions) {
        const int z = xq::xpp::atomicNumberOf(symbol);
        // Compares atomic numbers and not texts, so two spellings that resolve to the same element
        // also count as a repeat.
        for (const xq::xpp::Constituent& c : material)
            if (c.atomicNumber == z) throw xq::AnalysisError(what + " names " + xq::shownExcerpt(symbol) + " twice");
        material.push_back({z, fraction});
    }
    return material;
}

// Shared by xppQuantify and xppPredict. setup.lines keeps the order of `lines`, and both callers
// index it with the position of a result.
xq::xpp::QuantificationSetup setupOf(const std::vector<std::string>& lines, double voltageKv, double takeOffDeg,
                                     const std::string& mac, const std::optional<std::vector<std::optional<Fractions>>>& standards) {
    // None for the whole argument skips this test. A list must have one entry per line, because
    // entry i is looked up for line i below.
    if (standards && standards->size() != lines.size())
        throw xq::AnalysisError("standards holds one composition (or None) per line");
    xq::xpp::QuantificationSetup setup;
    setup.conditions = {voltageKv, takeOffDeg};
    setup.options.macTable = macTableNamed(mac);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The standard starts empty and stays so when no list is given or the line's entry is
        // None.
        xq::xpp::AnalysedLine line{xq::xpp::parseXrayLine(lines[i]), {}};
        if (standards && (*standards)[i]) line.standard = materialOf(*(*standards)[i], "the standard of " + lines[i]);
        setup.lines.push_back(std::move(line));
    }
    return setup;
}

// Cuts the name after its first space, so "Fe Ka" would give "Ka". Without a space find returns
// npos, npos + 1 wraps to 0, and the whole name is kept.
std::string lineLabel(const xq::xpp::XrayLine& line) {
    const std::string name = xq::xpp::nameOf(line);
    return name.substr(name.find(' ') + 1);
}

// The switch has no default, so a compiler can warn when an origin is added and not named here;
// the return after it serves a value outside the enumeration. These words become part of the
// Python result, so callers may compare against them.
const char* originName(xq::xpp::ElementOrigin origin) {
    switch (origin) {
        case xq::xpp::ElementOrigin::measured: return "measured";
        case xq::xpp::ElementOrigin::byDifference: return "difference";
        case xq::xpp::ElementOrigin::byStoichiometry: return "stoichiometry";
    }
    return "measured";
}

py::dict xppQuantify(const std::vector<std::string>& lines, const std::vector<double>& kRatios, double voltageKv,
                     double takeOffDeg, const std::string& mac, const std::optional<std::string>& byDifference,
                     const Fractions& oxygenRatios,
                     const std::optional<std::vector<std::optional<Fractions>>>& standards) {
    xq::xpp::QuantificationSetup setup = setupOf(lines, voltageKv, takeOffDeg, mac, standards);
    if (byDifference) setup.options.byDifference = xq::xpp::atomicNumberOf(*byDifference);
    // Appended in the caller's order without a test for repeats or range.
    for (const auto& [symbol, ratio] : oxygenRatios)
        setup.options.oxygenRatios.push_back({xq::xpp::atomicNumberOf(symbol), ratio});
    // Lives outside the block so that the Python objects can be built from it after the GIL is
    // taken back.
    xq::xpp::QuantificationResult result;
    {
        // The arguments were converted to C++ containers on entry, so the iteration needs no
        // Python object and other threads can run meanwhile.
        py::gil_scoped_release released;
        result = xq::xpp::quantifyKRatios(setup, kRatios);
    }
    py::list elements;
    for (std::size_t i = 0; i < result.elements.size(); ++i) {
        const xq::xpp::QuantifiedElement& e = result.elements[i];
        py::dict element;
        element["symbol"] = xq::xpp::symbolOf(e.atomicNumber);
        element["origin"] = originName(e.origin);
        // setup.lines[i] is read for a measured element alone. This depends on the result listing
        // the measured elements first, in the order of the lines; those added by difference or
        // stoichiometry have no line, k-ratio or factors to show.
        if (e.origin == xq::xpp::ElementOrigin::measured) {
            element["line"] = lineLabel(setup.lines[i].line);
            element["kRatio"] = e.kRatio;
            element["zFactor"] = e.zFactor;
            element["aFactor"] = e.aFactor;
            element["fFactor"] = e.fFactor;
        }
        element["massFraction"] = e.massFraction;
        elements.append(element);
    }
    py::dict quantified;
    quantified["elements"] = elements;
    quantified["analyticalTotal"] = result.analyticalTotal;
    quantified["iterations"] = result.iterations;
    return quantified;
}

// Runs the model the other way with the same setup. The GIL stays held during the calculation,
// unlike in xppQuantify.
py::list xppPredict(const Fractions& composition, const std::vector<std::string>& lines, double voltageKv,
                    double takeOffDeg, const std::string& mac,
                    const std::optional<std::vector<std::optional<Fractions>>>& standards) {
    const xq::xpp::QuantificationSetup setup = setupOf(lines, voltageKv, takeOffDeg, mac, standards);
    const std::vector<xq::xpp::LinePrediction> k =
        xq::xpp::predictKRatios(setup, materialOf(composition, "composition"));
    py::list predictions;
    // Prediction i belongs to line i, which is where the symbol and the label come from.
    for (std::size_t i = 0; i < k.size(); ++i) {
        py::dict p;
        p["symbol"] = xq::xpp::symbolOf(setup.lines[i].line.atomicNumber);
        p["line"] = lineLabel(setup.lines[i].line);
        p["kRatio"] = k[i].kRatio;
        p["zFactor"] = k[i].zFactor;
        p["aFactor"] = k[i].aFactor;
        p["fFactor"] = k[i].fFactor;
        predictions.append(p);
    }
    return predictions;
}

// Returns the pair (value, source). The line and absorber are parsed by the library, whose errors
// pass through to Python.
py::tuple massAbsorption(const std::string& line, const std::string& absorber, const std::string& mac) {
    const xq::xpp::MassAbsorption m =
        xq::xpp::massAbsorption(xq::xpp::parseXrayLine(line), xq::xpp::atomicNumberOf(absorber), macTableNamed(mac));
    return py::make_tuple(m.value, m.source);
}

}  // namespace

/// Adds the XPP functions to the module.
void addXppFunctions(py::module_& module) {
    // No argument has a default, so the caller passes all of them, with None where by_difference
    // or standards is not wanted.
    module.def("xpp_quantify", &xppQuantify, py::arg("lines"), py::arg("kratios"), py::arg("voltage_kv"),
               py::arg("takeoff_deg"), py::arg("mac"), py::arg("by_difference"), py::arg("oxygen_ratios"),
               py::arg("standards"), "The XPP composition of measured k-ratios.");
    module.def("xpp_predict", &xppPredict, py::arg("composition"), py::arg("lines"), py::arg("voltage_kv"),
               py::arg("takeoff_deg"), py::arg("mac"), py::arg("standards"),
               "The k-ratios the XPP model predicts for a composition.");
    module.def("mass_absorption", &massAbsorption, py::arg("line"), py::arg("absorber"), py::arg("mac"),
               "The mass absorption coefficient (cm2/g) of a line in an absorber, and its source.");
}
