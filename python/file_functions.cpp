// Python's quantify_file: one file quantified as `xquant METHOD --format json FILE` quantifies it,
// by the command's own typed steps (a measurement file, a spectrum fitted first, or zafquant's XPP
// model) with the options as values, and the record's values as its JSON holds them (with the notes
// the command prints on the file under "preparation_notes"). The options
// are taken in the order the command line takes them, so that the first refusal is the command's.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "array_support.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "cli/output_text.h"
#include "cli/quantification_run.h"
#include "cli/result_output.h"
#include "cli/spectrum_source.h"
#include "cli/xpp_command_line.h"
#include "cli/xpp_files.h"
#include "core/checked_math.h"
#include "core/element_identity.h"
#include "core/text.h"
#include "core/text_record.h"
#include "xquant/xquant.h"

namespace py = pybind11;

namespace {

using module_support::methodOf;
using module_support::spectrometerOf;
using xq::AnalysisError;
using xq::UsageError;

/// The options of quantify_file, as the package hands them over (None where not given).
struct FileOptions {
    std::optional<std::string> conditions, detector, spectrometer;
    bool kRatios = false, oxides = false, uncertainty = false, refine = true;
    std::vector<std::pair<std::string, double>> ratios;  ///< upper-case symbols, in the order given
    std::optional<std::string> model, mac, byDifference, normalise, lines, elements;
    std::optional<double> resolutionEv;
};

FileOptions fileOptionsOf(const py::dict& o) {
    FileOptions f;
    const auto text = [&o](const char* key) { return o[key].cast<std::optional<std::string>>(); };
    f.conditions = text("conditions");
    f.detector = text("detector");
    f.spectrometer = text("spectrometer");
    f.kRatios = o["kratios"].cast<bool>();
    f.oxides = o["oxides"].cast<bool>();
    f.ratios = o["ratios"].cast<std::vector<std::pair<std::string, double>>>();
    f.uncertainty = o["uncertainty"].cast<bool>();
    f.model = text("model");
    f.mac = text("mac");
    f.byDifference = text("by_difference");
    f.normalise = text("normalise");
    f.resolutionEv = o["resolution_ev"].cast<std::optional<double>>();
    f.lines = text("lines");
    f.elements = text("elements");
    f.refine = o["refine"].cast<bool>();
    return f;
}

/// A number in the shortest form that reads back as the same double (Python's repr, but for
/// whole numbers, which it ends in ".0").
std::string numberText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error;
    return std::string(text, end);
}

/// --ratio's pairs read from values as the command reads them from its text: each a number of 0
/// or more that a float holds, rounded to the float the computation keeps.
std::vector<std::pair<std::string, float>> ratioPairsOf(const std::vector<std::pair<std::string, double>>& given) {
    std::vector<std::pair<std::string, float>> pairs;
    for (const auto& [symbol, ratio] : given) {
        if (!xq::fitsStoredForm(ratio))
            throw UsageError("--ratio takes SYMBOL=RATIO pairs separated by commas (FE=1.5,TI=2), not \"" +
                             xq::shownExcerpt(symbol + "=" + numberText(ratio)) + "\"");
        pairs.emplace_back(symbol, static_cast<float>(ratio));
    }
    for (const auto& [symbol, ratio] : pairs)
        if (ratio < 0) throw UsageError("--ratio: the oxygen ratio of " + symbol + " is negative");
    return pairs;
}

/// --resolution from its value, refused as the command refuses its text.
double resolutionOf(double value) {
    if (!(value > 0) || !xq::fitsStoredForm(value))
        throw UsageError("--resolution takes a number above 0, not \"" + xq::shownExcerpt(numberText(value)) + "\"");
    return value;
}

/// A number as the command's JSON holds it: `text` read back.
double numberAsWritten(const std::string& text) {
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

double floatAsWritten(float value) {
    return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : numberAsWritten(xq::floatText(value));
}

/// The record of `xquant METHOD --format json` for one quantified file.
py::dict methodRecordOf(const xq::FileQuantification& request, const std::string& file, const xq::Analysis& analysis,
                        const xq::QuantifiedFile& q) {
    const xq::OutputColumns columns{request.options, request.oxides, request.uncertainty};
    py::dict d;
    d["file"] = file;
    d["method"] = xq::methodName(request.options.method);
    d["voltageKv"] = floatAsWritten(analysis.conditions.voltageKv);
    d["tiltDeg"] = floatAsWritten(q.tiltDeg);
    d["takeOffDeg"] = floatAsWritten(q.takeOffDeg);
    if (request.options.method == xq::Method::microquant)
        d["spectrometer"] = request.options.spectrometer == xq::Spectrometer::energyDispersive ? "eds" : "wds";
    if (request.options.kRatioInput) d["kRatioInput"] = true;
    py::list elements;
    for (int i = 1; i <= analysis.table.elementCount; ++i) {
        py::dict row;
        row["symbol"] = xq::trimmedRight(analysis.table[i].symbol);
        row["line"] = xq::trimmedRight(analysis.table[i].lineName);
        for (const auto& [key, value] : xq::elementValuesOf(columns, q, i)) row[key] = floatAsWritten(value);
        elements.append(row);
    }
    d["elements"] = elements;
    if (const std::optional<float> total = xq::totalWeightPercentOf(columns, q))
        d["totalWeightPercent"] = floatAsWritten(*total);
    return d;
}

/// The record of `xquant zafquant --model xpp --format json` for one quantified file.
py::dict xppRecordOf(const xq::XppCommandLine& line, const xq::XppFileResult& q) {
    const auto general = [](double value) { return numberAsWritten(xq::general(value)); };
    py::dict d;
    d["file"] = q.file;
    d["model"] = "xpp";
    d["mac"] = xq::xpp::nameOf(line.macTable);
    d["kRatios"] = line.kRatios ? "measured" : "standardless";
    d["normalisedTotal"] = line.normalisedTotal ? py::object(py::float_(general(*line.normalisedTotal))) : py::none();
    d["analyticalTotal"] = general(q.result.analyticalTotal);
    d["iterations"] = q.result.iterations;
    py::list elements;
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xq::xpp::QuantifiedElement& e = q.result.elements[i];
        py::dict row;
        row["symbol"] = xq::xpp::symbolOf(e.atomicNumber);
        row["origin"] = xq::xppOriginLabel(e.origin);
        if (e.origin == xq::xpp::ElementOrigin::measured) row["line"] = xq::lineLabel(q.setup.lines[i].line);
        for (const auto& [key, value] : xq::xppElementValuesOf(q, line.oxides, i)) row[key] = general(value);
        elements.append(row);
    }
    d["elements"] = elements;
    return d;
}

/// The legacy model's refusal of another model and of the XPP model's own options.
void refuseXppOptions(const FileOptions& o) {
    if (o.model && xq::lowerCased(*o.model) != "legacy") throw UsageError("--model is legacy or xpp");
    if (o.mac) throw UsageError("--mac is for --model xpp");
    if (o.byDifference) throw UsageError("--by-difference is for --model xpp");
    if (o.normalise) throw UsageError("--normalise is for --model xpp");
}

/// The notes the command prints on `file` as it quantifies it ("xquant: FILE: note" lines of
/// `printed`), each without that prefix.
std::vector<std::string> notesOn(const std::string& file, const std::string& printed) {
    std::vector<std::string> notes;
    std::istringstream lines(printed);
    const std::string prefix = "xquant: " + file + ": ";
    for (std::string line; std::getline(lines, line);)
        notes.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
    return notes;
}

/// A file's refusal named as the command names it: "FILE: reason".
AnalysisError fileRefusal(const std::string& file, const AnalysisError& error) {
    const std::string message = error.what();
    return AnalysisError(message.rfind(file, 0) == 0 ? message : file + ": " + message);
}

/// A measurement file through the command's per-file step; the options checked as values, in the
/// argument names.
py::dict quantifyMeasurementFile(const std::string& method, const std::string& file, const FileOptions& o) {
    // The options of the other forms, as the command line refuses them without --lines or --model xpp.
    refuseXppOptions(o);
    if (o.resolutionEv) throw UsageError("unknown option --resolution");
    if (!o.refine) throw UsageError("unknown option --no-refine");

    xq::FileQuantification request;
    request.options.method = methodOf(method);
    request.options.spectrometer = spectrometerOf(request.options.method, o.spectrometer);
    request.options.kRatioInput = o.kRatios;
    if (request.options.kRatioInput && !xq::methodTakesKRatios(request.options.method))
        throw AnalysisError("kratios is for zafquant and microquant only");
    request.uncertainty = o.uncertainty;
    if (request.uncertainty && request.options.kRatioInput)
        throw AnalysisError("uncertainty needs counts; it cannot be combined with kratios");
    if (o.conditions) request.conditions = *o.conditions;
    if (o.detector) request.detector = *o.detector;
    if (request.detector && !xq::readsDetector(request.options))
        throw AnalysisError(request.options.method == xq::Method::microquant
                                ? "microquant reads no detector file"
                                : "kratios reads no detector file: the first stage is skipped");
    request.oxides = o.oxides || !o.ratios.empty();
    for (const auto& [symbol, ratio] : o.ratios) {
        if (xq::lookUpSymbol(symbol) == 0)
            throw AnalysisError("ratios: \"" + xq::shownExcerpt(symbol) + "\" is not an element symbol the programs know");
        if (!(ratio >= 0) || !std::isfinite(ratio))
            throw AnalysisError("the oxygen ratio of " + xq::shownExcerpt(symbol) + " is negative or not finite");
        request.ratios[symbol] = xq::storeFloat(ratio, "the oxygen ratio of " + symbol);
    }

    std::ostringstream notes;
    xq::Analysis analysis;
    xq::QuantifiedFile q;
    {
        py::gil_scoped_release released;
        try {
            q = xq::quantifyFile(request, file, analysis, nullptr, notes);
        } catch (const AnalysisError& error) {
            throw fileRefusal(file, error);
        }
    }
    py::dict record = methodRecordOf(request, file, analysis, q);
    record["preparation_notes"] = notesOn(file, notes.str());
    return record;
}

/// The spectrum options of `o` as the source reads them: --resolution, --lines, --elements, --no-refine.
xq::SpectrumOptions spectrumOptionsOf(const FileOptions& o) {
    xq::SpectrumOptions spectrum;
    if (o.resolutionEv) spectrum.resolutionEv = resolutionOf(*o.resolutionEv);
    if (o.lines) spectrum.lines = *o.lines;
    if (o.elements) spectrum.elements = *o.elements;
    spectrum.refine = o.refine;
    return spectrum;
}

/// A spectrum fitted, its net counts quantified by the method: `xquant METHOD --lines|--elements`.
py::dict quantifySpectrumFile(const std::string& method, const std::string& file, const FileOptions& o) {
    xq::FileQuantification request;
    request.options.method = methodOf(method);
    if (o.conditions) request.conditions = *o.conditions;
    if (o.detector) request.detector = *o.detector;
    if (o.spectrometer) request.options.spectrometer = xq::spectrometerOption(*o.spectrometer);
    if (o.kRatios) throw UsageError(xq::spectraAreNoKRatios);
    request.oxides = o.oxides;
    if (!o.ratios.empty()) {
        request.ratios = xq::oxygenRatiosOf(ratioPairsOf(o.ratios));
        request.oxides = true;
    }
    request.uncertainty = o.uncertainty;
    refuseXppOptions(o);
    const std::unique_ptr<xq::AnalysisSource> source = xq::spectrumSource(spectrumOptionsOf(o));
    source->checkOptions(false, "");
    source->useInstrumentFiles(request.conditions, request.detector);
    xq::checkFileQuantification(request, o.spectrometer.has_value());

    std::ostringstream notes;
    xq::Analysis analysis;
    xq::QuantifiedFile q;
    {
        py::gil_scoped_release released;
        try {
            q = xq::quantifyFile(request, file, analysis, source.get(), notes);
        } catch (const AnalysisError& error) {
            throw fileRefusal(file, error);
        }
    }
    py::dict record = methodRecordOf(request, file, analysis, q);
    record["preparation_notes"] = notesOn(file, notes.str());
    return record;
}

/// zafquant's k-ratios corrected by XPP: `xquant zafquant --model xpp`, of a measurement file or,
/// with lines or elements, of a spectrum fitted first.
py::dict quantifyXppFile(const std::string& method, const std::string& file, const FileOptions& o) {
    methodOf(method);
    const bool spectra = o.lines || o.elements;
    const auto notAnOption = [](const char* option) {
        return UsageError(std::string(option) + " is not an option of --model xpp");
    };
    xq::XppCommandLine line;
    line.command = method;
    if (o.conditions) line.conditions = *o.conditions;
    if (o.detector) line.detector = *o.detector;
    if (o.spectrometer) throw notAnOption("--spectrometer");
    if (o.kRatios) {
        if (spectra) throw UsageError(xq::spectraAreNoKRatios);
        line.kRatios = true;
    }
    line.oxides = o.oxides;
    if (!o.ratios.empty()) {
        for (const auto& [symbol, ratio] : ratioPairsOf(o.ratios)) line.ratios[symbol] = ratio;
        line.oxides = true;
    }
    if (o.uncertainty) throw notAnOption("--uncertainty");
    if (o.mac) line.macTable = xq::macTableOption(*o.mac);
    if (o.byDifference) line.byDifference = xq::upperCased(*o.byDifference);
    if (o.normalise) {
        line.normaliseGiven = true;
        if (const std::optional<float> total = xq::normaliseOption<float>(*o.normalise)) line.normalisedTotal = *total / 100.0;
    }
    if (!spectra && o.resolutionEv) throw notAnOption("--resolution");
    if (!spectra && !o.refine) throw notAnOption("--no-refine");
    std::unique_ptr<xq::AnalysisSource> source;
    if (spectra) {
        source = xq::spectrumSource(spectrumOptionsOf(o));
        source->checkOptions(false, "");
        source->useInstrumentFiles(line.conditions, line.detector);
    }
    line.operands = {file};
    xq::completeXppQuantification(line, true);

    std::ostringstream notes;
    xq::XppFileResult q;
    {
        py::gil_scoped_release released;
        try {
            q = xq::quantifyXppFile(line, file, source.get(), notes);
        } catch (const AnalysisError& error) {
            throw fileRefusal(file, error);
        }
    }
    py::dict record = xppRecordOf(line, q);
    record["preparation_notes"] = notesOn(file, notes.str());
    return record;
}

/// quantify_file's one call: the form the options ask for, as the command chooses it (the XPP
/// model by --model xpp, a spectrum by its lines or elements), refusals as AnalysisError.
py::dict quantifyFileOf(const std::string& method, const std::string& file, const py::dict& options) {
    const FileOptions o = fileOptionsOf(options);
    methodOf(method);  // the first word the command reads
    try {
        if (o.model && xq::lowerCased(*o.model) == "xpp") return quantifyXppFile(method, file, o);
        if (o.lines || o.elements) return quantifySpectrumFile(method, file, o);
        return quantifyMeasurementFile(method, file, o);
    } catch (const UsageError& error) {
        throw AnalysisError(error.what());
    }
}

}  // namespace

void addFileFunctions(py::module_& module) {
    module.def("quantify_file", &quantifyFileOf, py::arg("method"), py::arg("path"), py::arg("options"),
               "The fields of xquant METHOD --format json for one file (measurement file or spectrum; "
               "zafquant's XPP model with model=\"xpp\").");
}
