// The analysis against measured standards for the Python package: one spectrum to its full result,
// a spectrum image (an array in memory or a .npy cube read in blocks) to composition maps. The
// options are the typed values of `xquant quantify`'s options, turned into the same recipe by the
// command's own reader of them, so that both give the same results.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "array_support.h"
#include "cli/command_options.h"
#include "cli/standardless_quantify.h"
#include "cli/standards_options.h"
#include "core/checked_math.h"
#include "core/text.h"
#include "spectrum/emsa_file.h"
#include "xpp/atomic_data.h"
#include "xquant/map_files.h"
#include "xquant/spectrum_map.h"

namespace py = pybind11;

namespace {

using xq::AnalysisError;
using module_support::countTypeOf;
using module_support::threadsOf;

/// One standard as Python gives it: the element (with its family, "FE" or "FE:L"), its file(s)
/// and its material ("" for the pure element).
using StandardTuple = std::tuple<std::string, std::vector<std::string>, std::string>;

// Turns an element symbol into its atomic number. `what` is the option's name as the Python caller
// knows it, so that the AnalysisError of atomicNumberOf is replaced by one that says which
// argument held the bad symbol; other exception types pass through unchanged.
int elementOf(const std::string& symbol, const char* what) {
    try {
        return xq::xpp::atomicNumberOf(symbol);
    } catch (const AnalysisError&) {
        throw AnalysisError(std::string(what) + ": \"" + xq::shownExcerpt(symbol) + "\" is no element from B to U");
    }
}

// The options as plain C++ values. recipeOptionsOf fills them while the interpreter's lock is
// held, and the analysis then reads them with the lock released, so no Python object belongs in
// here.
struct RecipeOptions {
    std::vector<StandardTuple> standards;
    std::vector<std::string> strip;
    std::optional<std::string> byDifference;
    bool oxides = false;
    std::map<std::string, double> ratios;
    // In per cent as the caller gives it; lineOf divides by 100 before it reaches the recipe's
    // line.
    std::optional<double> normalisePercent;
    std::string mac = "heinrich";
    bool doseFromCounts = false;
    std::optional<double> resolutionEv;
    // Used twice: lineOf checks it and puts it in the line, and the spectrum's own header gets it
    // too, through readMeasuredSpectrum or headerOf.
    std::optional<double> takeOffDeg;
    // Without standards only.
    std::vector<std::string> elements;
    std::optional<std::string> detectorModel;
};

/// The recipe's line: the standards (none for the standardless analysis) and the options.
xq::QuantifyLine lineOf(const RecipeOptions& o) {
    xq::QuantifyLine line;
    for (const auto& [element, files, material] : o.standards) {
        xq::StandardArgument s;
        std::string symbol = element;
        // The family is optional: "FE:L" gives the letter "L" and the symbol "FE", while a plain
        // "FE" leaves s.family as it was constructed.
        if (const std::size_t colon = element.find(':'); colon != std::string::npos) {
            const std::string letter = element.substr(colon + 1);
            // The whole rest after the colon is compared, so "FE:" and "FE:LA" are refused here
            // and letter[0] below is only reached with exactly one letter.
            if (letter != "K" && letter != "L" && letter != "M")
                throw AnalysisError("standards: the line of " + xq::shownExcerpt(element) + " is K, L or M");
            s.family = xq::spectrum::familyNamed(letter[0]);
            symbol = element.substr(0, colon);
        }
        // Looked up from the part before the colon, since the full text with its family is no
        // element symbol.
        s.atomicNumber = elementOf(symbol, "standards");
        if (files.empty()) throw AnalysisError("standards: no file for " + xq::shownExcerpt(element));
        s.files = files;
        s.material = material;
        line.standards.push_back(std::move(s));
    }
    for (const std::string& symbol : o.strip) line.strip.push_back(elementOf(symbol, "strip"));
    if (o.byDifference) line.byDifference = elementOf(*o.byDifference, "by_difference");
    // Giving a ratio switches oxides on by itself: ratios of {"FE": 1.5} with oxides false still
    // yields an oxide analysis.
    line.oxides = o.oxides || !o.ratios.empty();
    for (const auto& [symbol, ratio] : o.ratios) {
        // Written as a negated comparison so that NaN fails too, as NaN >= 0 is false; infinity
        // passes the comparison and needs isfinite. A ratio of 0 is accepted.
        if (!(ratio >= 0) || !std::isfinite(ratio))
            throw AnalysisError("ratios: the oxygen ratio of " + xq::shownExcerpt(symbol) + " is negative or not finite");
        line.ratios[elementOf(symbol, "ratios")] = ratio;
    }
    if (o.normalisePercent) {
        if (!(*o.normalisePercent > 0) || !std::isfinite(*o.normalisePercent))
            throw AnalysisError("normalise takes a positive total in per cent");
        // Per cent to a fraction: 100 becomes 1.0, and 98.5 becomes 0.985. Whether normaliseTo is
        // set at all is what resultDict later reports as "normalised".
        line.normaliseTo = *o.normalisePercent / 100;
    }
    // The name must match exactly, lower case included; any other text is refused rather than
    // falling back to a default table.
    if (o.mac == "heinrich")
        line.mac = xq::xpp::MacTable::heinrich;
    else if (o.mac == "xraylib")
        line.mac = xq::xpp::MacTable::xraylib;
    else
        throw AnalysisError("mac is \"heinrich\" or \"xraylib\", not \"" + xq::shownExcerpt(o.mac) + "\"");
    line.doseFromCounts = o.doseFromCounts;
    // An unset resolution passes through as unset. A given one must be finite and above 0, the
    // negated comparison catching NaN.
    if (o.resolutionEv && (!(*o.resolutionEv > 0) || !std::isfinite(*o.resolutionEv)))
        throw AnalysisError("resolution_ev takes a FWHM above 0 eV");
    line.resolutionEv = o.resolutionEv;
    // No isfinite is needed: infinity fails the upper bound of 90 and NaN fails the negated lower
    // one. Exactly 90 is allowed.
    if (o.takeOffDeg && (!(*o.takeOffDeg > 0) || *o.takeOffDeg > 90))
        throw AnalysisError("takeoff_deg takes an angle above 0 and at most 90 degrees");
    line.takeOffDeg = o.takeOffDeg;
    return line;
}

/// The line of an analysis against standards: at least one.
xq::QuantifyLine withStandards(xq::QuantifyLine line) {
    // Kept apart from lineOf because the standardless request is built by lineOf too, where an
    // empty list of standards is the normal case.
    if (line.standards.empty()) throw AnalysisError("standards: give one standard per measured element");
    return line;
}

// Reads the options dictionary, for which the interpreter's lock must be held. The keys read
// without a `contains` test must all be present, with None for an unset optional one; a missing
// key raises Python's KeyError, and a value of the wrong type fails in its cast.
RecipeOptions recipeOptionsOf(const py::dict& d) {
    RecipeOptions o;
    o.standards = d["standards"].cast<std::vector<StandardTuple>>();
    o.strip = d["strip"].cast<std::vector<std::string>>();
    o.byDifference = d["by_difference"].cast<std::optional<std::string>>();
    o.oxides = d["oxides"].cast<bool>();
    o.ratios = d["ratios"].cast<std::map<std::string, double>>();
    o.normalisePercent = d["normalise"].cast<std::optional<double>>();
    o.mac = d["mac"].cast<std::string>();
    o.doseFromCounts = d["dose_from_counts"].cast<bool>();
    o.resolutionEv = d["resolution_ev"].cast<std::optional<double>>();
    o.takeOffDeg = d["takeoff_deg"].cast<std::optional<double>>();
    // These two keys may be left out, and the defaults then stay: no elements and no detector
    // model. lineOf ignores both; standardlessRequestOf reads them.
    if (d.contains("elements")) o.elements = d["elements"].cast<std::vector<std::string>>();
    if (d.contains("detector_model")) o.detectorModel = d["detector_model"].cast<std::optional<std::string>>();
    return o;
}

// The one place where the flag becomes a dose rule. The unknown's header and the recipe must both
// be given this same rule, or the doses of unknown and standards would be in different units (s
// against nA s) and could not be compared.
xq::standards::DoseRule ruleOf(const RecipeOptions& o) {
    return o.doseFromCounts ? xq::standards::DoseRule::liveTimeOnly : xq::standards::DoseRule::liveTimeTimesProbeCurrent;
}

/// A spectrum from its fields (those of Python's Spectrum, offset_ev and gain_ev required, and a
/// label) and its counts, checked as an EMSA file's header is.
xq::standards::MeasuredSpectrum headerOf(const py::dict& fields, std::vector<double> counts,
                                          const RecipeOptions& options) {
    // The counts are moved on, not copied, so the parameter must not be read after this line.
    const xq::spectrum::EmsaSpectrum emsa = module_support::emsaSpectrumOf(fields, std::move(counts));
    // The label becomes the "file" field of the result, where a spectrum read from a file has its
    // path to go by.
    const std::string label = fields.contains("label") ? fields["label"].cast<std::string>() : "the spectrum";
    xq::standards::MeasuredSpectrum s = xq::standards::measuredSpectrum(emsa, label, ruleOf(options));
    // The option wins over an angle in the fields; without the option, whatever measuredSpectrum
    // took from the header stays.
    if (options.takeOffDeg) s.takeOffDeg = options.takeOffDeg;
    return s;
}

/// A stored float as Python reads it from the JSON of `xquant quantify`: the number its shortest
/// decimal text names, so that a result equals the command's to the bit.
double shownValue(float value) {
    // NaN is returned directly and never takes the way through decimal text.
    if (std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
    // Widening the float directly would give another number: 0.1f becomes 0.10000000149...,
    // whereas its text "0.1" parsed as a double gives the 0.1 that a JSON reader gets.
    const std::string text = xq::floatText(value);
    double shown = 0;
    std::from_chars(text.data(), text.data() + text.size(), shown);
    return shown;
}

/// The result of one spectrum, as the fields of `xquant quantify --format json` hold it.
py::dict resultDict(const xq::standards::UnknownResult& result, const xq::QuantifyLine& line, double dose) {
    // Builds Python objects throughout, so callers must have taken the interpreter's lock back
    // before the call.
    py::dict d;
    // Each double is first narrowed to a float by storeFloat, under a name for the quantity, and
    // then widened through its text. Skipping the narrowing would show digits that the command's
    // output does not have.
    const auto stored = [](double value, const std::string& what) { return shownValue(xq::storeFloat(value, what)); };
    d["file"] = result.label;
    d["model"] = "xpp";
    d["mac"] = xq::xpp::nameOf(line.mac);
    d["beamKv"] = stored(result.beamKv, "the beam energy");
    d["takeOffDeg"] = stored(result.takeOffDeg, "the take-off angle");
    d["dose"] = stored(dose, "the dose");
    // Must follow the same flag as ruleOf, since the dose is live time alone in one case and live
    // time times probe current in the other.
    d["doseUnit"] = line.doseFromCounts ? "s" : "nA s";
    d["reducedChiSquare"] = stored(result.reducedChiSquare, "the reduced chi-square");
    py::list elements;
    const xq::standards::Composition& c = result.composition;
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
        const xq::standards::ElementComposition& e = c.elements[i];
        const std::string symbol = xq::xpp::symbolOf(e.atomicNumber);
        py::dict row;
        row["symbol"] = symbol;
        row["origin"] = xq::originName(e.origin);
        // The measurements run parallel to the first elements of the composition. With 3
        // measurements and 4 elements, rows 0 to 2 get their line, standard and k-ratio, and row
        // 3, which has no measured line, gets an empty "line" and none of those keys.
        if (i < result.measurements.size()) {
            const xq::standards::ElementMeasurement& m = result.measurements[i];
            row["line"] = std::string(1, xq::letterOf(m.family));
            row["standard"] = m.standardLabel;
            // An empty material text stands for a pure-element standard, as it does in the
            // standards argument.
            row["standardMaterial"] = m.materialText.empty() ? "pure " + symbol : m.materialText;
            row["kRatio"] = stored(m.kRatio.value, "the k-ratio of " + symbol);
            row["kRatioSigma"] = stored(m.kRatio.sigma, "the k-ratio sigma of " + symbol);
            row["zFactor"] = shownValue(e.zFactor);
            row["aFactor"] = shownValue(e.aFactor);
            row["fFactor"] = shownValue(e.fFactor);
        } else {
            row["line"] = "";
        }
        row["weightFraction"] = stored(e.massFraction, "the mass fraction of " + symbol);
        row["weightFractionSigma"] = stored(e.massFractionSigma, "the mass fraction sigma of " + symbol);
        // Multiplied in double precision and narrowed once; scaling the already narrowed
        // weightFraction could round differently.
        row["weightPercent"] = stored(100 * e.massFraction, "the weight per cent of " + symbol);
        row["weightPercentSigma"] = stored(100 * e.massFractionSigma, "the weight per cent sigma of " + symbol);
        row["atomicPercent"] = stored(e.atomicPercent, "the atomic per cent of " + symbol);
        // The key is missing, not None, when there is no oxide value, so Python code must test for
        // its presence.
        if (e.oxidePercent) row["oxidePercent"] = stored(*e.oxidePercent, "the oxide per cent of " + symbol);
        elements.append(row);
    }
    d["elements"] = elements;
    d["totalWeightPercent"] = stored(100 * c.analyticalTotal, "the analytical total");
    d["totalWeightPercentSigma"] = stored(100 * c.analyticalTotalSigma, "the total's sigma");
    if (c.oxideTotal) d["oxideTotalPercent"] = stored(*c.oxideTotal, "the oxide total");
    d["normalised"] = line.normaliseTo.has_value();
    d["warnings"] = c.warnings;
    return d;
}

/// One spectrum: from its EMSA file (`path`), or its counts with the header fields.
py::dict quantifySpectrum(const std::optional<std::string>& path, const std::optional<std::vector<double>>& counts,
                          const std::optional<py::dict>& header, const py::dict& options) {
    // Everything that touches Python objects or may refuse an option is done first, with the lock
    // held; the analysis below then needs C++ values only.
    const RecipeOptions o = recipeOptionsOf(options);
    const xq::QuantifyLine line = withStandards(lineOf(o));
    // The path takes precedence when it is given. Without it both the header and the counts are
    // required, as both are dereferenced.
    const xq::standards::MeasuredSpectrum unknown =
        path ? xq::readMeasuredSpectrum(*path, ruleOf(o), o.takeOffDeg) : headerOf(*header, *counts, o);
    // Declared outside the block so that it outlives the release of the lock and can be turned
    // into a dictionary afterwards.
    xq::standards::UnknownResult result;
    {
        // Other Python threads can run during the analysis. No Python object may be touched in
        // this block; on an exception the destructor takes the lock back before the error reaches
        // pybind11.
        py::gil_scoped_release released;
        const xq::standards::AnalysisRecipe recipe = xq::recipeOf(line, ruleOf(o));
        // The analysis is set up for this very spectrum and then applied to it, hence `unknown` is
        // passed both times.
        const xq::standards::StandardsAnalysis analysis(recipe, unknown);
        result = analysis.analyse(unknown);
    }
    return resultDict(result, line, unknown.dose);
}

/// The request of `xquant quantify --model xpp` without --standard for these options, as the
/// command forms it from its own.
xq::StandardlessRequest standardlessRequestOf(const RecipeOptions& o) {
    // Goes through lineOf so that the shared options meet the same checks as in the analysis with
    // standards.
    const xq::QuantifyLine line = lineOf(o);
    // Refused openly instead of ignored, so that a caller does not take the result for one made
    // with these settings.
    if (line.normaliseTo || line.doseFromCounts)
        throw AnalysisError("without standards the results are normalised to 100 % and the dose is LIVETIME x "
                            "PROBECUR: normalise and dose_from_counts are for quantify with standards");
    std::vector<int> elements;
    for (const std::string& symbol : o.elements) elements.push_back(elementOf(symbol, "elements"));
    xq::StandardlessRequest request = xq::standardlessRequestOf(line, elements, o.detectorModel);
    request.format = xq::OutputFormat::json;
    return request;
}

/// The standardless result of one spectrum, as the fields of its object in `xquant quantify
/// --format json` without --standard hold it.
py::dict standardlessDict(const std::string& file, const xq::standardless::SpectrumAnalysis& a, xq::xpp::MacTable mac) {
    const xq::standardless::StandardlessResult& r = a.result;
    // A plain cast to float, without the named storeFloat step of resultDict; the way through the
    // decimal text is the same.
    const auto shown = [](double value) { return shownValue(static_cast<float>(value)); };
    py::dict d;
    d["file"] = file;
    d["model"] = "xpp";
    d["standardless"] = true;
    d["mac"] = xq::xpp::nameOf(mac);
    d["detector"] = a.detectorName;
    d["beamKv"] = shown(a.beamKv);
    d["takeOffDeg"] = shown(a.takeOffDeg);
    py::list elements;
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const xq::standardless::StandardlessElement& e = r.elements[i];
        py::dict row;
        row["symbol"] = xq::xpp::symbolOf(e.atomicNumber);
        // The lines run parallel to the first elements; an element past their end gets an empty
        // string, so the key is present in each row.
        row["line"] = i < a.lines.size() ? std::string(1, xq::letterOf(a.lines[i].family)) : std::string();
        row["origin"] = xq::originName(e.origin);
        // The k-ratio, efficiency and error bands exist for measured elements only; rows of
        // another origin lack these keys.
        if (e.origin == xq::xpp::ElementOrigin::measured) {
            row["kRatio"] = shown(e.kRatio);
            row["efficiency"] = shown(e.efficiency);
            row["errorBand"] = shown(e.errorBand);
            // The error band is relative, so multiplying by the mass fraction makes it absolute: a
            // band of 0.1 on a fraction of 0.5 gives 0.05.
            row["weightFractionBand"] = shown(e.errorBand * e.massFraction);
        }
        row["weightFraction"] = shown(e.massFraction);
        row["weightFractionSigma"] = shown(e.massFractionSigma);
        row["weightPercent"] = shown(100.0 * e.massFraction);
        row["atomicPercent"] = shown(e.atomicPercent);
        if (e.oxidePercent) row["oxidePercent"] = shown(*e.oxidePercent);
        elements.append(row);
    }
    d["elements"] = elements;
    // Constants, as a standardless result has no unnormalised form here; the total before
    // normalisation, if known, goes out as analyticalTotalPercent.
    d["normalised"] = true;
    d["totalWeightPercent"] = 100;
    // The analytical total is a fraction and needs the factor 100, while the oxide total below is
    // already in per cent.
    if (r.analyticalTotal) d["analyticalTotalPercent"] = shown(100.0 * *r.analyticalTotal);
    if (r.oxideTotal) d["oxideTotalPercent"] = shown(*r.oxideTotal);
    d["notes"] = a.notes;
    d["warnings"] = r.warnings;
    return d;
}

/// One spectrum without standards: from its EMSA file (`path`), or its counts with the fields of
/// its header, as `xquant quantify --model xpp` without --standard analyses it.
py::dict quantifyStandardless(const std::optional<std::string>& path, const std::optional<std::vector<double>>& counts,
                              const std::optional<py::dict>& header, const py::dict& options) {
    const RecipeOptions o = recipeOptionsOf(options);
    // Checked here because standardlessRequestOf would accept a line with standards without
    // complaint.
    if (!o.standards.empty()) throw AnalysisError("the standardless analysis takes no standards");
    const xq::StandardlessRequest request = standardlessRequestOf(o);
    xq::standardless::SpectrumAnalysisOptions analysisOptions;
    try {
        // A UsageError belongs to the command line; it is rethrown with its text as AnalysisError,
        // the type that the other option errors of these functions have.
        analysisOptions = xq::analysisOptionsOf(request);
    } catch (const xq::UsageError& error) {
        throw AnalysisError(error.what());
    }
    std::string file;
    xq::spectrum::EmsaSpectrum spectrum;
    if (path) {
        file = *path;
        spectrum = xq::unknownSpectrumOf(file);
    } else {
        file = header->contains("label") ? (*header)["label"].cast<std::string>() : "the spectrum";
        spectrum = module_support::emsaSpectrumOf(*header, *counts);
        // A spectrum from memory may carry no title, so its label stands in; one read from a file
        // keeps its title as read.
        if (spectrum.title.empty()) spectrum.title = file;
    }
    xq::standardless::SpectrumAnalysis analysis;
    {
        py::gil_scoped_release released;
        analysis = xq::standardless::analyseSpectrum(spectrum, analysisOptions);
    }
    return standardlessDict(file, analysis, request.mac);
}

/// A progress report that ends the map when Python has an interrupt waiting (Ctrl-C): checked on
/// the calling thread between blocks, with the interpreter's lock taken for that moment.
xq::MapProgress interruptCheck() {
    // The two progress numbers are not used. The map calls this while the lock is released, so it
    // must be acquired before any Python call. A nonzero PyErr_CheckSignals means a Python
    // exception is already set, such as KeyboardInterrupt; error_already_set picks it up, and
    // unwinding ends the map.
    return [](std::size_t, std::size_t) {
        py::gil_scoped_acquire acquired;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
}

/// Composition maps of a spectrum image: `cube` an array in memory (last axis the channels), or
/// `path` a .npy cube read in blocks; the header of one pixel from `calibration` (an EMSA file) or
/// `header` (fields).
py::dict quantifySpectrumImage(const std::optional<py::array>& cube, const std::optional<std::string>& path,
                               const std::optional<std::string>& calibration, const std::optional<py::dict>& header,
                               const py::dict& options, const std::vector<std::string>& elements, std::size_t bin,
                               double minimumCounts, const std::optional<long long>& threads,
                               const std::optional<std::vector<double>>& meanSpectrum) {
    const RecipeOptions o = recipeOptionsOf(options);
    const xq::QuantifyLine line = withStandards(lineOf(o));
    const unsigned threadCount = threadsOf(threads);
    // Holds either source behind one interface, so the rest of the function does not depend on
    // where the counts come from.
    std::unique_ptr<xq::SpectrumImage> image;
    if (cube) {
        // The counts are read through a bare pointer in C order with no strides, so a transposed
        // or stepped view would be read in the wrong order.
        if (!(cube->flags() & py::array::c_style)) throw AnalysisError("spectra must be C-ordered");
        // The dimension count is tested first, as a zero-dimensional array has no last axis to ask
        // for; a channel count of 0 would divide by zero below.
        if (cube->ndim() == 0 || cube->shape(cube->ndim() - 1) == 0)
            throw AnalysisError("spectra: the array's last axis must hold the channels");
        const std::size_t channels = static_cast<std::size_t>(cube->shape(cube->ndim() - 1));
        // All axes but the last. An array of shape (64, 128, 2048) gives navigation {64, 128},
        // 2048 channels and size / channels = 8192 pixels; a one-dimensional array gives an empty
        // navigation and one pixel.
        std::vector<std::size_t> navigation(cube->shape(), cube->shape() + cube->ndim() - 1);
        // The view points into the array's own memory. The `cube` argument keeps that array alive
        // for the whole call, including the stretches without the lock.
        image = std::make_unique<xq::SpectrumImageInMemory>(
            xq::spectrum::CountsView{static_cast<const unsigned char*>(cube->data()), countTypeOf(*cube),
                                     static_cast<std::size_t>(cube->size()) / channels, channels},
            navigation);
    } else {
        image = std::make_unique<xq::SpectrumCubeFile>(*path);
    }
    xq::SpectrumMapSettings settings;
    // A pixel's header has no counts of its own, so header fields are paired with zeros, one per
    // channel. The image must therefore be opened before this point.
    settings.pixel = calibration ? xq::readMeasuredSpectrum(*calibration, ruleOf(o), o.takeOffDeg)
                                 : headerOf(*header, std::vector<double>(image->channels(), 0.0), o);
    // Replaces the label that came from the calibration file or the fields, so that the pixel is
    // named after the cube it belongs to.
    if (path) settings.pixel.label = *path;
    for (const std::string& symbol : elements) settings.reported.push_back(elementOf(symbol, "elements"));
    // Only 0 can get here: a negative number already fails when pybind11 converts it to an
    // unsigned type.
    if (bin < 1) throw AnalysisError("bin takes a whole number of pixels from 1");
    settings.bin = bin;
    if (!(minimumCounts >= 0) || !std::isfinite(minimumCounts)) throw AnalysisError("min_counts must be 0 or more");
    settings.minimumCounts = minimumCounts;
    if (meanSpectrum) settings.meanSpectrum = *meanSpectrum;

    // Declared outside the block, as its shape, reported elements and mean spectrum are read after
    // the lock is back.
    std::unique_ptr<xq::SpectrumMapQuantifier> quantifier;
    std::vector<py::ssize_t> shape;
    std::size_t pixels = 0, e = 0;
    {
        py::gil_scoped_release released;
        // The recipe must be set before the next statement, which moves `settings` away; from then
        // on what is needed is asked of the quantifier.
        settings.recipe = xq::recipeOf(line, ruleOf(o));
        quantifier = std::make_unique<xq::SpectrumMapQuantifier>(std::move(settings), *image, threadCount,
                                                                 interruptCheck());
    }
    // The map's shape is taken from the quantifier, not from the input array, because binning
    // changes it.
    shape.assign(quantifier->mapShape().begin(), quantifier->mapShape().end());
    pixels = quantifier->mapPixels();
    e = quantifier->reported().size();
    // The elements form the last axis: a map of (32, 64) with 3 reported elements gives fractions
    // and sigmas of (32, 64, 3), and totals and chi-squares of (32, 64).
    std::vector<py::ssize_t> stackShape = shape;
    stackShape.push_back(static_cast<py::ssize_t>(e));
    // Allocating NumPy arrays needs the interpreter's lock, which is why the work is split into
    // two released blocks with this part between them.
    py::array_t<float> fractions(stackShape), sigmas(stackShape), totals(shape), chis(shape);
    xq::SpectrumMapSummary summary;
    {
        py::gil_scoped_release released;
        // The qualifier selects the library's function, not this one of the same name. It writes
        // straight into the memory of the four arrays, so their shapes must match the
        // quantifier's.
        summary = xq::quantifySpectrumImage(
            *quantifier, *image,
            {fractions.mutable_data(), sigmas.mutable_data(), totals.mutable_data(), chis.mutable_data()}, threadCount,
            interruptCheck());
    }
    (void)pixels;
    py::dict result;
    result["weight_fractions"] = fractions;
    result["sigmas"] = sigmas;
    result["analytical_total"] = totals;
    result["reduced_chi_square"] = chis;
    std::vector<std::string> symbols;
    // In the order of the last axis of weight_fractions, so that symbols[i] names the map at index
    // i.
    for (const int z : quantifier->reported()) symbols.push_back(xq::xpp::symbolOf(z));
    result["elements"] = symbols;
    result["mean_spectrum"] = quantifier->meanSpectrum().counts;
    py::dict counts;
    counts["pixels"] = summary.pixels;
    counts["with_value"] = summary.withValue;
    counts["too_few_counts"] = summary.tooFewCounts;
    counts["bad_counts"] = summary.badCounts;
    counts["refused"] = summary.refused;
    counts["first_refusal"] = summary.firstRefusal;
    result["summary"] = counts;
    return result;
}

/// The pictures of composition maps as RGB arrays (rows, columns, 3) of uint8, by name.
py::dict mapPictures(const py::array_t<float, py::array::c_style | py::array::forcecast>& fractions,
                     const std::vector<std::string>& symbols, const std::vector<std::string>& composite,
                     std::optional<double> pixelSize, const std::string& lengthUnit) {
    // Accepts (rows, columns, elements) or (columns, elements) for a single row. The dimension
    // count comes first so that the last axis exists when its length is compared with the symbols.
    if (fractions.ndim() < 2 || fractions.ndim() > 3 || static_cast<std::size_t>(fractions.shape(fractions.ndim() - 1)) != symbols.size())
        throw AnalysisError("weight_fractions: a map of rows, columns (or one row) and one value per element");
    // The shape without the element axis: (32, 64, 3) with 3 symbols gives {32, 64}.
    std::vector<std::size_t> shape(fractions.shape(), fractions.shape() + fractions.ndim() - 1);
    // Without a pixel size this check is passed over and the unset value goes on to mapPicturesOf.
    if (pixelSize && (!(*pixelSize > 0) || !std::isfinite(*pixelSize)))
        throw AnalysisError("pixel_size must be a length above 0");
    xq::MapPictures pictures;
    {
        py::gil_scoped_release released;
        pictures = xq::mapPicturesOf(shape, fractions.data(), symbols, composite, pixelSize, lengthUnit);
    }
    py::dict images;
    for (const auto& [name, image] : pictures.pictures) {
        // The pixels are copied because `pictures` is destroyed on return while the array lives on
        // in Python. A picture 4 high and 5 wide needs 60 bytes, and rgb() must hold exactly
        // height x width x 3 of them, row by row.
        py::array_t<std::uint8_t> rgb({image.height(), image.width(), 3});
        std::copy(image.rgb().begin(), image.rgb().end(), rgb.mutable_data());
        images[py::str(name)] = rgb;
    }
    return images;
}

}  // namespace

// Outside the unnamed namespace so that other sources can call it. The py::arg names follow the
// order of the C++ parameters and must be changed along with them.
void addSpectrumMapFunctions(py::module_& module) {
    module.def("map_pictures", &mapPictures, py::arg("weight_fractions"), py::arg("symbols"), py::arg("composite"),
               py::arg("pixel_size"), py::arg("length_unit"), "Pictures of composition maps as RGB arrays.");
    // No argument has a default here or in the other definitions, so the Python caller passes each
    // one and gives None for an unset optional.
    module.def("quantify_spectrum", &quantifySpectrum, py::arg("path"), py::arg("counts"), py::arg("header"),
               py::arg("options"), "One spectrum against standards: the fields of xquant quantify's JSON.");
    module.def("quantify_standardless", &quantifyStandardless, py::arg("path"), py::arg("counts"), py::arg("header"),
               py::arg("options"), "One spectrum without standards: the fields of xquant quantify's JSON.");
    module.def("quantify_spectrum_image", &quantifySpectrumImage, py::arg("cube"), py::arg("path"),
               py::arg("calibration"), py::arg("header"), py::arg("options"), py::arg("elements"), py::arg("bin"),
               py::arg("min_counts"), py::arg("threads"), py::arg("mean_spectrum"),
               "Composition maps of a spectrum image against standards, as xquant map quantify.");
}
