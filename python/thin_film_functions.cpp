// The thin-film analysis for the Python package: the typed values of `xquant quantify --thin-film`'s
// options turned into the one request the command also forms, its spectra read as the command
// reads them, and the report as the fields of the command's JSON.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "array_support.h"
#include "cli/command_options.h"
#include "cli/standardless_quantify.h"
#include "cli/thin_film_run.h"
#include "core/checked_math.h"
#include "core/elements.h"
#include "core/file_access.h"
#include "core/text.h"
#include "films/film_sensitivities.h"
#include "films/film_spectra.h"
#include "films/thin_film_request.h"
#include "spectrum/emsa_file.h"
#include "spectrum/line_data.h"
#include "xpp/atomic_data.h"
#include "xquant/map_files.h"
#include "xquant/xquant.h"

namespace py = pybind11;

namespace {

using xq::AnalysisError;
namespace films = xq::films;
namespace fs = std::filesystem;

// The library's mass thickness is divided by this for the report's ug/cm2 fields, so a value of
// 5e-5 g/cm2 is shown as 50.
constexpr double gramsPerMicrogram = 1e-6;

/// One spectrum as Python gives it: its EMSA file, or its counts with the fields of its header.
using SpectrumTuple = std::tuple<std::optional<std::string>, std::optional<std::vector<double>>, std::optional<py::dict>>;
/// One thin standard: the element (with its family, "FE" or "FE:L"), one spectrum per detector,
/// its material ("" for the pure element) and its mass thickness (ug/cm2) if known.
using StandardTuple = std::tuple<std::string, std::vector<SpectrumTuple>, std::string, std::optional<double>>;

// Replaces the error of atomicNumberOf with one that begins with `what`, the option the symbol
// came from, so the caller learns which argument to correct. Exceptions of other types pass
// through unchanged.
int elementOf(const std::string& symbol, const char* what) {
    try {
        return xq::xpp::atomicNumberOf(symbol);
    } catch (const AnalysisError&) {
        throw AnalysisError(std::string(what) + ": \"" + xq::shownExcerpt(symbol) + "\" is no element from B to U");
    }
}

/// An element with its family where named: "FE" or "FE:L".
std::pair<int, std::optional<xq::LineFamily>> elementLineOf(const std::string& item, const char* what) {
    // Without a colon find gives npos, and substr(0, npos) is the whole text, so one call serves
    // both forms. "FE:L" has its colon at 2 and gives "FE".
    const std::size_t colon = item.find(':');
    const int z = elementOf(item.substr(0, colon), what);
    if (colon == std::string::npos) return {z, std::nullopt};
    // All that follows the first colon, so "FE:" gives an empty text and "FE:LA" gives "LA". Both
    // fail the test below, which leaves exactly one character for letter[0].
    const std::string letter = xq::upperCased(item.substr(colon + 1));
    if (letter != "K" && letter != "L" && letter != "M")
        throw AnalysisError(std::string(what) + ": the line of " + xq::shownExcerpt(item) + " is K, L or M");
    return {z, xq::spectrum::familyNamed(letter[0])};
}

// A missing key and None both mean not given. A zero is refused and not read as absent, so a
// result that holds a value can be divided by.
std::optional<double> positive(const py::dict& o, const char* key) {
    if (!o.contains(key) || o[key].is_none()) return std::nullopt;
    const double value = o[key].cast<double>();
    // Written as !(value > 0) because a NaN compares false with everything and would slip through
    // value <= 0. Infinity is above 0 and needs the second test.
    if (!(value > 0) || !std::isfinite(value)) throw AnalysisError(std::string(key) + " must be above 0");
    return value;
}

// As positive, but zero and negative values pass; a narrower range, such as that of elevation_deg,
// is left to the caller.
std::optional<double> finite(const py::dict& o, const char* key) {
    if (!o.contains(key) || o[key].is_none()) return std::nullopt;
    const double value = o[key].cast<double>();
    if (!std::isfinite(value)) throw AnalysisError(std::string(key) + " is not a finite number");
    return value;
}

/// A film spectrum as the command reads one, from its file or from its counts and header.
films::FilmSpectrum filmSpectrumOf(const SpectrumTuple& given, const films::SpectrumOverrides& overrides,
                                   bool needsDose) {
    const auto& [path, counts, header] = given;
    // A path takes precedence: counts and header are then not looked at. A tuple without a path
    // must hold both, since the lines below dereference them.
    if (path) return xq::readFilmSpectrum(*path, overrides, needsDose);
    // emsaSpectrumOf accepts the key "label" but does not store it, so the label has to be taken
    // from the header here and passed on separately.
    const std::string label = header->contains("label") ? (*header)["label"].cast<std::string>() : "the spectrum";
    return films::filmSpectrum(module_support::emsaSpectrumOf(*header, *counts), label, overrides, needsDose);
}

/// The request of the options, its standards' spectra and k-factor file read; `needsDose` as the
/// command decides it.
films::ThinFilmRequest requestOf(const py::dict& o, std::size_t detectors, bool& needsDose) {
    // Options read with o["..."] must be present in the dict, if need be as None, or Python raises
    // KeyError; those read through positive and finite may be missing. The choices are checked
    // against each other before a spectrum or k-factor file is opened.
    films::ThinFilmRequest request;
    request.method = o["zeta"].cast<bool>() ? films::FilmMethod::zeta : films::FilmMethod::cliffLorimer;
    const auto standards = o["standards"].cast<std::vector<StandardTuple>>();
    const auto kFactors = o["k_factors"].cast<std::optional<std::string>>();
    const auto detectorModel = o["detector_model"].cast<std::optional<std::string>>();
    // Exactly one source may be given. Standards together with k_factors count 2 and no source at
    // all counts 0, and both are refused; an empty list of standards counts as none.
    const int sources = (standards.empty() ? 0 : 1) + (kFactors ? 1 : 0) + (detectorModel ? 1 : 0);
    if (sources != 1)
        throw AnalysisError("the thin-film quantification takes its k-factors one way: standards, k_factors=FILE or "
                            "detector_model=NAME");
    // Both lists grow together, so families[i] belongs to elements[i]. An item without a colon
    // adds an empty family, which keeps the indices in step.
    for (const std::string& item : o["elements"].cast<std::vector<std::string>>()) {
        const auto [z, family] = elementLineOf(item, "elements");
        request.elements.push_back(z);
        request.families.push_back(family);
    }
    if (!standards.empty() && !request.elements.empty())
        throw AnalysisError("elements is for k_factors and detector_model; with standards each standard names its element");
    // detector_model passes here without elements; the demand is made for k_factors alone.
    if (kFactors && request.elements.empty()) throw AnalysisError("k_factors needs elements=[SYM, ...]");
    if (const auto reference = o["reference"].cast<std::optional<std::string>>())
        request.reference = elementOf(*reference, "reference");
    for (const std::string& symbol : o["strip"].cast<std::vector<std::string>>())
        request.strip.push_back(elementOf(symbol, "strip"));
    const auto ratios = o["ratios"].cast<std::map<std::string, double>>();
    // Giving a ratio switches the oxides on even when the option itself is false.
    request.oxides = o["oxides"].cast<bool>() || !ratios.empty();
    for (const auto& [symbol, ratio] : ratios) {
        // Zero is a valid ratio; the negated comparison also refuses NaN, which ratio < 0 would
        // let through.
        if (!(ratio >= 0) || !std::isfinite(ratio))
            throw AnalysisError("ratios: the oxygen ratio of " + xq::shownExcerpt(symbol) + " is negative or not finite");
        request.oxygenRatios[elementOf(symbol, "ratios")] = ratio;
    }
    request.usualOxygenRatio = [](int z) -> double { return xq::usualOxygenRatio(z); };
    request.massThicknessUgCm2 = positive(o, "mass_thickness_ug_cm2");
    request.thicknessNm = positive(o, "thickness_nm");
    request.densityGcm3 = positive(o, "density_g_cm3");
    // These three tests rule on thicknesses, not on the density by itself: a density alone passes
    // with either method, the zeta-factor method included.
    if (request.massThicknessUgCm2 && request.thicknessNm)
        throw AnalysisError("give the film's mass_thickness_ug_cm2 or its thickness_nm, not both");
    if (request.thicknessNm && !request.densityGcm3) throw AnalysisError("thickness_nm needs the film's density_g_cm3");
    if (request.method == films::FilmMethod::zeta && (request.massThicknessUgCm2 || request.thicknessNm))
        throw AnalysisError("the zeta-factor method finds the mass thickness itself: leave out mass_thickness_ug_cm2 "
                            "and thickness_nm");
    request.absorption = o["absorption"].cast<bool>();
    // The names must match exactly, in lower case. xpp_functions.cpp has its own copy of this
    // choice, so a new table has to be added in both places.
    const std::string mac = o["mac"].cast<std::string>();
    if (mac == "heinrich")
        request.macTable = xq::xpp::MacTable::heinrich;
    else if (mac == "xraylib")
        request.macTable = xq::xpp::MacTable::xraylib;
    else
        throw AnalysisError("mac is \"heinrich\" or \"xraylib\", not \"" + xq::shownExcerpt(mac) + "\"");
    request.solidAngleSr = positive(o, "solid_angle_sr");

    // A reference, so what is set here lands in the request; quantifyThinFilm later reads the
    // unknown's spectra with these same overrides.
    films::SpectrumOverrides& overrides = request.overrides;
    overrides.dose = positive(o, "dose");
    overrides.resolutionEv = positive(o, "resolution_ev");
    overrides.azimuthDeg = finite(o, "azimuth_deg");
    overrides.elevationDeg = finite(o, "elevation_deg");
    // finite has already refused NaN and infinity, so this is the range alone: 0 is refused and 90
    // is allowed.
    if (overrides.elevationDeg && (!(*overrides.elevationDeg > 0) || *overrides.elevationDeg > 90))
        throw AnalysisError("elevation_deg takes an angle above 0 and at most 90 degrees");
    // One angle sets alpha and leaves beta at the default of FilmTilt; beta is set from a list of
    // exactly two. An empty list makes at(0) throw.
    if (const auto tilt = o["tilt_deg"].cast<std::optional<std::vector<double>>>()) {
        films::FilmTilt t;
        t.alphaDeg = tilt->at(0);
        if (tilt->size() == 2) t.betaDeg = tilt->at(1);
        // Both ends are excluded: 89.9 passes, 90 and -90 do not. The negation refuses NaN too.
        if (!(std::fabs(t.alphaDeg) < 90) || !(std::fabs(t.betaDeg) < 90))
            throw AnalysisError("tilt_deg takes angles between -90 and 90 degrees");
        overrides.tilt = t;
    }

    // The unknown's own number of spectra is the starting point, so a second detector on either
    // the unknown or a standard is enough to set severalDetectors.
    bool standardThickness = false, severalDetectors = detectors > 1;
    for (const StandardTuple& s : standards) {
        standardThickness = standardThickness || std::get<3>(s).has_value();
        severalDetectors = severalDetectors || std::get<1>(s).size() > 1;
    }
    // Has to be settled before the loop below, since each standard's spectrum is read with it. It
    // leaves through the reference parameter so that the unknown's spectra are read under the same
    // rule.
    needsDose = films::doseNeeded(request.method, standardThickness, severalDetectors);
    // Standards' spectra keep the holder's tilt and the dose of their own files.
    films::SpectrumOverrides standardOverrides;
    standardOverrides.resolutionEv = overrides.resolutionEv;
    standardOverrides.elevationDeg = overrides.elevationDeg;
    standardOverrides.azimuthDeg = overrides.azimuthDeg;
    for (const auto& [element, spectra, material, massThickness] : standards) {
        films::ThinStandard standard;
        const auto [z, family] = elementLineOf(element, "standards");
        standard.atomicNumber = z;
        standard.family = family;
        if (spectra.empty()) throw AnalysisError("standards: no spectrum for " + xq::shownExcerpt(element));
        for (const SpectrumTuple& spectrum : spectra)
            standard.spectra.push_back(filmSpectrumOf(spectrum, standardOverrides, needsDose));
        standard.material = material;
        if (massThickness && (!(*massThickness > 0) || !std::isfinite(*massThickness)))
            throw AnalysisError("standards: the mass thickness of " + xq::shownExcerpt(element) + " must be above 0");
        standard.massThicknessUgCm2 = massThickness;
        request.standards.push_back(std::move(standard));
    }
    if (kFactors) request.kFactors = films::readKFactorFile(xq::readWholeFile(fs::path(*kFactors), *kFactors), *kFactors);
    if (detectorModel) {
        // Rethrown as AnalysisError, which the module registers as a kind of ValueError, so a
        // wrong detector name reaches Python as the same exception type as the other refused
        // options.
        try {
            request.detector = xq::detectorModelOf(*detectorModel);
        } catch (const xq::UsageError& error) {
            throw AnalysisError(error.what());
        }
    }
    return request;
}

/// A stored float as Python reads it from the command's JSON (see spectrum_map_functions.cpp).
double shownValue(double value, const std::string& what) {
    // The way through text matters: the float nearest 0.1, widened directly, is 0.10000000149,
    // while the text "0.1" read as a double gives 0.1. from_chars also ignores the locale, so the
    // decimal point is read the same everywhere.
    const float stored = xq::storeFloat(value, what);
    const std::string text = xq::floatText(stored);
    double shown = 0;
    std::from_chars(text.data(), text.data() + text.size(), shown);
    return shown;
}

/// The report as the fields of the command's JSON object for the unknown.
py::dict reportDict(const films::FilmReport& r, films::FilmMethod method, films::SensitivitySource source) {
    const films::FilmResult& res = r.result;
    py::dict d;
    d["file"] = r.label;
    d["method"] = xq::thinFilmMethodName(method);
    d["source"] = xq::thinFilmSourceName(source);
    d["beamKv"] = shownValue(r.beamKv, "the beam energy");
    d["reference"] = films::nameOf(r.lines[r.reference]);
    if (method == films::FilmMethod::zeta) d["dose"] = shownValue(r.dose, "the dose");
    py::list exitAngles;
    // The report holds sines; 0.5 becomes 30 degrees.
    for (const double s : r.sinePsi) exitAngles.append(shownValue(std::asin(s) * 180 / 3.14159265358979323846, "the exit angle"));
    d["exitAngleDeg"] = exitAngles;
    py::list elements;
    for (std::size_t e = 0; e < res.elements.size(); ++e) {
        const films::FilmElement& el = res.elements[e];
        const std::string symbol = xq::xpp::symbolOf(el.atomicNumber);
        // Relies on the result listing the measured elements first, in the order of r.lines, with
        // those found by stoichiometry after them. With two lines and three elements, index 2 is
        // the one by stoichiometry.
        const bool measured = e < r.lines.size();
        py::dict row;
        row["symbol"] = symbol;
        row["line"] = el.family ? std::string(1, xq::letterOf(*el.family)) : std::string();
        row["origin"] = measured ? "measured" : "by stoichiometry";
        for (const auto& [key, value] : xq::thinFilmElementValues(r, e, method))
            row[py::str(key)] = shownValue(value, key + " of " + symbol);
        // The list is added when there is more than one absorption value; with a single one the
        // key is absent, so readers of the dict must test for it.
        if (measured && el.absorption.size() > 1) {
            py::list factors;
            for (const double a : el.absorption) factors.append(shownValue(a, "an absorption factor"));
            row["absorptionFactors"] = factors;
        }
        elements.append(row);
    }
    d["elements"] = elements;
    if (res.massThickness) {
        d["massThicknessUgCm2"] = shownValue(res.massThickness->value / gramsPerMicrogram, "the mass thickness");
        d["massThicknessUgCm2Sigma"] = shownValue(res.massThickness->sigma / gramsPerMicrogram, "its sigma");
    }
    if (res.thicknessNm) {
        // The density is dereferenced without a test of its own: a result with a thickness must
        // also carry the density it was computed with.
        d["densityGCm3"] = shownValue(*res.densityGcm3, "the density");
        d["densityRule"] = res.densityRule;
        d["thicknessNm"] = shownValue(res.thicknessNm->value, "the thickness");
        d["thicknessNmSigma"] = shownValue(res.thicknessNm->sigma, "its sigma");
    }
    d["iterations"] = res.iterations;
    d["notes"] = r.notes;
    d["warnings"] = res.warnings;
    return d;
}

/// One thin film (one spectrum per detector) as `xquant quantify --thin-film` analyses it; the
/// preparation's notes under "preparation_notes" (the command prints them before the results).
py::dict quantifyThinFilm(const std::vector<SpectrumTuple>& unknown, const py::dict& options) {
    // Tested first because the size is passed to requestOf as the number of detectors.
    if (unknown.empty()) throw AnalysisError("no unknown spectrum given");
    bool needsDose = false;
    // Must come before the unknown's spectra are read: it fills needsDose and holds their
    // overrides.
    const films::ThinFilmRequest request = requestOf(options, unknown.size(), needsDose);
    std::vector<films::FilmSpectrum> spectra;
    for (const SpectrumTuple& spectrum : unknown) spectra.push_back(filmSpectrumOf(spectrum, request.overrides, needsDose));
    // Declared outside the block because its recipe and notes are still needed once the GIL is
    // held again.
    std::optional<films::PreparedThinFilm> prepared;
    films::FilmReport report;
    {
        // By now the request and the spectra are C++ values. No Python object may be created or
        // touched until this scope ends, which is why the dict is built after it.
        py::gil_scoped_release released;
        prepared.emplace(films::prepareThinFilm(request, spectra));
        report = prepared->analysis.analyse(spectra);
    }
    py::dict d = reportDict(report, request.method, prepared->analysis.recipe().source);
    d["preparation_notes"] = prepared->notes;
    return d;
}

}  // namespace

void addThinFilmFunctions(py::module_& module) {
    module.def("quantify_thin_film", &quantifyThinFilm, py::arg("unknown"), py::arg("options"),
               "One thin film: the fields of xquant quantify --thin-film's JSON.");
}
