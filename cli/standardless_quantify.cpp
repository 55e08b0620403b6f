/*
 * Turns a request to quantify spectra into analysis options, runs the analysis file by file and
 * writes the results as a table, CSV or JSON; a separate routine prints line intensities
 * calculated from physics. Control runs from the parsed command line through StandardlessRequest
 * to the library's options, which are built once and shared by the whole run. The three result
 * writers rely on the fitted lines and the result's elements having the same order, so that one
 * index serves both. Results go to the output stream and notes to the error stream, so redirected
 * CSV or JSON holds data alone.
 */
#include "cli/standardless_quantify.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/command_options.h"
#include "cli/output_text.h"
#include "cli/standards_options.h"
#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/number_format.h"
#include "core/text.h"
#include "detector/detector_file.h"
#include "spectrum/emsa_file.h"
#include "standardless/spectrum_analysis.h"
#include "xquant/map_files.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Narrows to float before formatting, so CSV and JSON figures carry about seven significant digits
// at most, not the full double.
std::string number(double value) { return floatText(static_cast<float>(value)); }

// Pairs element i with fitted line i, which holds only while both lists keep the same order.
// Elements past the end of the lines have no fitted line and get an empty string: with two lines
// and three elements, index 2 gives "".
std::string lineOf(const standardless::SpectrumAnalysis& a, std::size_t i) {
    return i < a.lines.size() ? std::string(1, letterOf(a.lines[i].family)) : std::string();
}

// Writes one file's result for reading: a heading, a row per element, the totals, the standards
// used and the warnings. Cells that do not apply show "-", so the columns stay in place.
void writeTable(std::ostream& out, const std::string& file, const standardless::SpectrumAnalysis& a) {
    const standardless::StandardlessResult& r = a.result;
    // An empty standard marks a line quantified without one, so a single line with a standard is
    // enough to change the heading.
    bool mixed = false;
    for (const standardless::FittedLine& l : a.lines) mixed = mixed || !l.standard.empty();
    out << file << (mixed ? ": standardless with standards, XPP, " : ": standardless, XPP, ") << fixed(a.beamKv, 1) << " kV, take-off " << fixed(a.takeOffDeg, 1)
        << " degrees, detector " << a.detectorName << "\n";
    // The oxide column is headed as soon as one element has an oxide percentage. It comes last, so
    // a row without the value can simply end early.
    bool oxides = false;
    for (const auto& e : r.elements) oxides = oxides || e.oxidePercent.has_value();
    char row[200];
    std::snprintf(row, sizeof row, "%-7s %-4s %9s %9s %8s %9s %8s%s\n", "Element", "Line", "k-ratio", "Weight %", "+/-",
                  "band +/-", "Atomic %", oxides ? "  Oxide %" : "");
    out << row;
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const auto& e = r.elements[i];
        const std::string line = lineOf(a, i);
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        // Fractions become percentages here, and errorBand is relative to the mass fraction: 0.25
        // with a sigma of 0.004 and a band of 0.1 prints 25.000, 0.400 and 2.500. The strings
        // behind the c_str() calls are temporaries that live until the end of this statement, so
        // the call must not be split by storing their pointers.
        std::snprintf(row, sizeof row, "%-7s %-4s %9s %9.3f %8s %9s %8.3f", xpp::symbolOf(e.atomicNumber).c_str(),
                      line.empty() ? originName(e.origin) : line.c_str(),
                      measured ? fixed(e.kRatio, 5).c_str() : "-", 100.0 * e.massFraction,
                      measured ? fixed(100.0 * e.massFractionSigma, 3).c_str() : "-",
                      e.standardless ? fixed(100.0 * e.massFraction * e.errorBand, 3).c_str() : "-", e.atomicPercent);
        out << row;
        if (e.oxidePercent) out << "  " << fixed(*e.oxidePercent, 3);
        out << "\n";
    }
    out << "Normalised to 100 %";
    if (r.analyticalTotal) out << "; raw analytical total from dose and solid angle: " << fixed(100.0 * *r.analyticalTotal, 2) << " %";
    if (r.oxideTotal) out << "; oxide total " << fixed(*r.oxideTotal, 3) << " %";
    out << "\n+/- is the counting sigma; band +/- the validated error of standardless results of that kind of line "
           "(95 %)\n";
    // Names the standard behind each line that has one; an empty material means the pure element.
    for (const standardless::FittedLine& l : a.lines)
        if (!l.standard.empty())
            out << xpp::symbolOf(l.atomicNumber) << ' ' << letterOf(l.family) << " against the standard " << l.standard << " ("
                << (l.standardMaterial.empty() ? "pure " + xpp::symbolOf(l.atomicNumber) : l.standardMaterial) << ")\n";
    for (const std::string& w : r.warnings) out << "Warning: " << w << "\n";
}

// Writes one JSON object with no newline or comma after it, because runStandardlessQuantify places
// the separators and the enclosing brackets.
void writeJson(std::ostream& out, const std::string& file, const standardless::SpectrumAnalysis& a, xpp::MacTable mac) {
    const standardless::StandardlessResult& r = a.result;
    out << "{\"file\": " << jsonString(file) << ", \"model\": \"xpp\", \"standardless\": true, \"mac\": \""
        << xpp::nameOf(mac) << "\", \"detector\": " << jsonString(a.detectorName) << ", \"beamKv\": " << number(a.beamKv)
        << ", \"takeOffDeg\": " << number(a.takeOffDeg) << ", \"elements\": [";
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const auto& e = r.elements[i];
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        out << (i ? ", " : "") << "{\"symbol\": " << jsonString(xpp::symbolOf(e.atomicNumber))
            << ", \"line\": " << jsonString(lineOf(a, i)) << ", \"origin\": " << jsonString(originName(e.origin));
        // A measured element takes one of two shapes, and one that was not measured takes neither.
        // Without a standard it carries the efficiency and the error band, given both relative and
        // as a weight fraction: 0.1 of 0.25 is 0.025.
        if (measured && e.standardless)
            out << ", \"kRatio\": " << number(e.kRatio) << ", \"efficiency\": " << number(e.efficiency)
                << ", \"errorBand\": " << number(e.errorBand)
                << ", \"weightFractionBand\": " << number(e.errorBand * e.massFraction);
        // The index is checked because this branch reads a.lines directly, without the bounds
        // check in lineOf.
        if (measured && !e.standardless && i < a.lines.size())
            out << ", \"kRatio\": " << number(e.kRatio) << ", \"standard\": " << jsonString(a.lines[i].standard)
                << ", \"standardMaterial\": "
                << jsonString(a.lines[i].standardMaterial.empty() ? "pure " + xpp::symbolOf(e.atomicNumber)
                                                                  : a.lines[i].standardMaterial);
        out << ", \"weightFraction\": " << number(e.massFraction) << ", \"weightFractionSigma\": " << number(e.massFractionSigma)
            << ", \"weightPercent\": " << number(100.0 * e.massFraction) << ", \"atomicPercent\": " << number(e.atomicPercent);
        if (e.oxidePercent) out << ", \"oxidePercent\": " << number(*e.oxidePercent);
        out << "}";
    }
    out << "], \"normalised\": true, \"totalWeightPercent\": 100";
    if (r.analyticalTotal) out << ", \"analyticalTotalPercent\": " << number(100.0 * *r.analyticalTotal);
    if (r.oxideTotal) out << ", \"oxideTotalPercent\": " << number(*r.oxideTotal);
    out << ", \"notes\": [";
    for (std::size_t i = 0; i < a.notes.size(); ++i) out << (i ? ", " : "") << jsonString(a.notes[i]);
    out << "], \"warnings\": [";
    for (std::size_t i = 0; i < r.warnings.size(); ++i) out << (i ? ", " : "") << jsonString(r.warnings[i]);
    out << "]}";
}

// Writes a row per element in the order of the header line in runStandardlessQuantify; a column
// added or moved here must change there too. Values that do not apply become empty fields, which
// keeps eleven columns in the row. The analytical total belongs to the file, so it is repeated on
// each of its rows.
void writeCsv(std::ostream& out, const std::string& file, const standardless::SpectrumAnalysis& a) {
    const standardless::StandardlessResult& r = a.result;
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const auto& e = r.elements[i];
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        out << csvField(file) << ',' << xpp::symbolOf(e.atomicNumber) << ',' << lineOf(a, i) << ','
            << csvField(originName(e.origin)) << ',' << (measured ? number(e.kRatio) : "") << ','
            << number(e.massFraction) << ',' << number(e.massFractionSigma) << ','
            << (e.standardless ? number(e.errorBand) : "") << ',' << number(e.atomicPercent) << ','
            << (e.oxidePercent ? number(*e.oxidePercent) : "") << ','
            << (r.analyticalTotal ? number(100.0 * *r.analyticalTotal) : "") << '\n';
    }
}

}  // namespace

const char* originName(xpp::ElementOrigin origin) {
    switch (origin) {
        case xpp::ElementOrigin::measured: return "measured";
        case xpp::ElementOrigin::byDifference: return "by difference";
        case xpp::ElementOrigin::byStoichiometry: return "by stoichiometry";
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new origin is not handled.
    return "measured";
}

// Tries the built-in names first, so a file with the same name as a built-in detector is not read.
// The error code keeps the file test from throwing: a path that cannot be examined, or a
// directory, ends in the usage error that lists the valid names.
detector::DetectorModel detectorModelOf(const std::string& nameOrFile) {
    if (auto d = detector::builtInDetector(nameOrFile)) return *d;
    std::error_code error;
    if (fs::is_regular_file(fs::path(nameOrFile), error))
        return detector::readDetectorFile(readWholeFile(fs::path(nameOrFile), nameOrFile), nameOrFile);
    std::string names;
    for (const char* n : detector::builtInDetectorNames) names += std::string(names.empty() ? "" : ", ") + n;
    throw UsageError("--detector-model: \"" + nameOrFile + "\" is neither a built-in detector (" + names +
                     ") nor a detector file");
}

// Keeps the order and any duplicates of the list. An unknown symbol is rethrown as a usage error,
// so the message names the option and the symbol at fault.
std::vector<int> elementListOf(const std::string& text, const std::string& option) {
    std::vector<int> elements;
    for (const std::string& symbol : splitAt(text, ',')) {
        try {
            elements.push_back(xpp::atomicNumberOf(symbol));
        } catch (const AnalysisError&) {
            throw UsageError(option + ": \"" + symbol + "\" is no element from B to U");
        }
    }
    return elements;
}

// Copies what the command line holds. The unknowns, standards, dose rule and output format are not
// set here and keep the defaults of StandardlessRequest until the caller fills them in.
StandardlessRequest standardlessRequestOf(const QuantifyLine& line, const std::vector<int>& elements,
                                          const std::optional<std::string>& detectorModel) {
    StandardlessRequest request;
    request.elements = elements;
    request.strip = line.strip;
    request.byDifference = line.byDifference;
    request.oxides = line.oxides;
    request.ratios = line.ratios;
    request.mac = line.mac;
    request.resolutionEv = line.resolutionEv;
    request.takeOffDeg = line.takeOffDeg;
    request.detectorModel = detectorModel;
    return request;
}

// Resolving the detector may read a file and may throw. When none is named, o.detector keeps its
// default.
standardless::SpectrumAnalysisOptions analysisOptionsOf(const StandardlessRequest& request) {
    standardless::SpectrumAnalysisOptions o;
    o.elements = request.elements;
    o.strip = request.strip;
    o.byDifference = request.byDifference;
    o.oxides = request.oxides;
    o.oxygenRatios = request.ratios;
    o.usualOxygenRatio = [](int z) -> double { return usualOxygenRatio(z); };
    if (request.detectorModel) o.detector = detectorModelOf(*request.detectorModel);
    o.macTable = request.mac;
    o.takeOffDeg = request.takeOffDeg;
    o.resolutionEv = request.resolutionEv;
    o.standards = request.standards;
    o.doseRule = request.doseRule;
    return o;
}

// Tests for the file first, so a missing one gives this message rather than a read error. A
// spectrum without a title takes the file's name.
spectrum::EmsaSpectrum unknownSpectrumOf(const std::string& file) {
    std::error_code error;
    if (!fs::exists(fs::path(file), error)) throw AnalysisError("File not found: " + file);
    spectrum::EmsaSpectrum s = spectrum::readEmsa(readWholeFile(fs::path(file), file), file);
    if (s.title.empty()) s.title = file;
    return s;
}

// The options are built before anything is written, so a bad detector model ends the run with no
// partial output. The return value is the status from quantifyEach.
int runStandardlessQuantify(const StandardlessRequest& request, std::ostream& out, std::ostream& err) {
    const standardless::SpectrumAnalysisOptions o = analysisOptionsOf(request);
    int written = 0;
    if (request.format == OutputFormat::json) out << "[";
    if (request.format == OutputFormat::csv)
        out << "file,symbol,line,origin,kRatio,weightFraction,weightFractionSigma,errorBand,atomicPercent,oxidePercent,"
               "analyticalTotalPercent\n";
    // Reading and analysis come before any output for the file, and the count rises only at the
    // end. A file that throws in either step therefore leaves no stray separator or half-written
    // record.
    const int status = quantifyEach(request.unknowns, out, err, [&](const std::string& file) {
        const standardless::SpectrumAnalysis a = standardless::analyseSpectrum(unknownSpectrumOf(file), o);
        for (const std::string& note : a.notes) err << "xquant: " << file << ": " << note << '\n';
        if (request.format == OutputFormat::table) {
            if (written) out << '\n';
            writeTable(out, file, a);
        } else if (request.format == OutputFormat::csv) {
            writeCsv(out, file, a);
        } else {
            // The separator goes before an object, not after it, so no trailing comma can occur.
            // Two files give "[", newline, first object, comma, newline, second object, newline,
            // "]"; no file written gives "[]".
            out << (written ? ",\n" : "\n");
            writeJson(out, file, a, request.mac);
        }
        // The table prints its warnings itself. CSV has no column for them, and JSON users see
        // them here as well as in the object.
        if (request.format != OutputFormat::table)
            for (const std::string& w : a.result.warnings) err << "xquant: " << file << ": warning: " << w << '\n';
        err.flush();
        ++written;
    });
    if (request.format == OutputFormat::json) out << (written ? "\n]\n" : "]\n");
    out.flush();
    return status;
}

// Computes the rows first and formats them afterwards, so the three formats show the same figures.
// The recorded intensity is the emitted one times the detector efficiency: 2.0e-6 at 0.8 gives
// 1.60000e-06. Fluorescence has its own column in CSV and field in JSON, but none in the table.
void writePredictedIntensities(const xpp::Material& material, const std::vector<xpp::XrayLine>& lines,
                               const xpp::Conditions& conditions, xpp::MacTable mac,
                               const detector::DetectorModel& detector, bool detectorNamed, OutputFormat format,
                               std::ostream& out) {
    struct Row {
        std::string symbol, line;
        physics::EmittedIntensity e;
        double efficiency;
    };
    std::vector<Row> rows;
    for (const xpp::XrayLine& line : lines) {
        const physics::EmissionParameters p = physics::emissionParameters(line);
        // The line's name starts with the element symbol and one separator, which are cut off: for
        // a two-letter symbol the text from index 3 remains. The efficiency is taken at the same
        // energy as the emission parameters.
        rows.push_back({xpp::symbolOf(line.atomicNumber), xpp::nameOf(line).substr(xpp::symbolOf(line.atomicNumber).size() + 1),
                        physics::emittedIntensity(material, p, conditions, mac), detector::efficiency(detector, p.energyKeV)});
    }
    // Intensities per electron can be very small, so they are written with an exponent and six
    // significant digits: 0.0000123456 becomes 1.23456e-05. JSON accepts this form as a number.
    const auto sci = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.5e", v);
        return std::string(text);
    };
    if (format == OutputFormat::table) {
        out << "Intensities from physics at " << number(conditions.beamEnergyKeV) << " keV, take-off "
            << number(conditions.takeOffDeg) << " degrees, photons per electron and steradian; detector "
            << detector.name << (detectorNamed ? "" : " (the default)") << "\n\n";
        char row[200];
        std::snprintf(row, sizeof row, "%-7s %-4s %12s %9s %9s %12s %10s %12s\n", "Element", "Line", "generated", "[R]",
                      "f(chi)", "emitted", "efficiency", "recorded");
        out << row;
        for (const Row& r : rows) {
            std::snprintf(row, sizeof row, "%-7s %-4s %12s %9.5f %9.5f %12s %10.5f %12s\n", r.symbol.c_str(), r.line.c_str(),
                          sci(r.e.generated.photonsPerSr).c_str(), r.e.generated.backscatterFactor, r.e.absorption,
                          sci(r.e.emitted()).c_str(), r.efficiency, sci(r.e.emitted() * r.efficiency).c_str());
            out << row;
        }
    } else if (format == OutputFormat::csv) {
        out << "symbol,line,generatedPerSr,backscatterFactor,absorption,fluorescence,emittedPerSr,efficiency,recordedPerSr\n";
        for (const Row& r : rows)
            out << r.symbol << ',' << r.line << ',' << sci(r.e.generated.photonsPerSr) << ',' << number(r.e.generated.backscatterFactor)
                << ',' << number(r.e.absorption) << ',' << number(r.e.fluorescence) << ',' << sci(r.e.emitted()) << ','
                << number(r.efficiency) << ',' << sci(r.e.emitted() * r.efficiency) << '\n';
    } else {
        out << "{\"model\": \"xpp\", \"detector\": " << jsonString(detector.name) << ", \"lines\": [";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            out << (i ? ", " : "") << "{\"symbol\": " << jsonString(r.symbol) << ", \"line\": " << jsonString(r.line)
                << ", \"generatedPerSr\": " << sci(r.e.generated.photonsPerSr)
                << ", \"backscatterFactor\": " << number(r.e.generated.backscatterFactor)
                << ", \"absorption\": " << number(r.e.absorption) << ", \"fluorescence\": " << number(r.e.fluorescence)
                << ", \"emittedPerSr\": " << sci(r.e.emitted()) << ", \"efficiency\": " << number(r.efficiency)
                << ", \"recordedPerSr\": " << sci(r.e.emitted() * r.efficiency) << "}";
        }
        out << "]}\n";
    }
}

}  // namespace xq
