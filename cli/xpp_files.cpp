// `xquant zafquant --model xpp FILE...`: measurement files read as zafquant reads them; their
// intensities are k-ratios against pure-element standards (--kratios) or go through zafquant's
// standardless first stage, whose k-ratios XPP then corrects instead of the three legacy passes.
#include "cli/xpp_files.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text.h"
#include "core/text_record.h"
#include "standards/composition.h"
#include "xpp/xpp.h"
#include "cli/command_options.h"
#include "cli/quantification_run.h"
#include "cli/xpp_command_line.h"
#include "xquant/xquant.h"
#include "cli/output_text.h"
#include "cli/spectrum_source.h"
#include "zaf/first_stage.h"

namespace xq {

namespace fs = std::filesystem;

// The table, CSV and JSON writers all print these strings, so a change here changes all three
// formats. A value outside the three cases falls through to "measured".
const char* xppOriginLabel(xpp::ElementOrigin origin) {
    switch (origin) {
        case xpp::ElementOrigin::measured: return "measured";
        case xpp::ElementOrigin::byDifference: return "difference";
        case xpp::ElementOrigin::byStoichiometry: return "stoichiometry";
    }
    return "measured";
}

namespace {

// The analysis of a measurement file with its Cond.dat, or the one `source` gives (with its
// detector layers); `conditionsLabel` names where its conditions come from.
Analysis analysisOf(const XppCommandLine& line, const std::string& file, const AnalysisSource* source,
                    std::ostream& err, std::string& conditionsLabel) {
    Analysis analysis;
    // A source fills the whole analysis itself, detector layers included, so quantifyXppFile reads
    // a detector file only when there is no source.
    if (source) {
        MethodOptions options;
        options.method = Method::zafquant;
        options.kRatioInput = line.kRatios;
        source->readAnalysis(file, options, analysis, err);
        conditionsLabel = line.conditions ? line.conditions->string() : file + " (its conditions)";
        return analysis;
    }
    const fs::path path(file);
    analysis.table = readMeasurementFile(path, file, Method::zafquant, analysis.measurement);
    const fs::path conditionsPath = instrumentFile(line.conditions, path, "Cond.dat");
    // The layers stay unfilled on this path. quantifyXppFile adds them later, and only if the
    // k-ratios have to be worked out from intensities.
    analysis.conditions = readConditionsText(conditionsPath.string(), readFileAt(conditionsPath), Method::zafquant);
    conditionsLabel = conditionsPath.string();
    return analysis;
}

}  // namespace

// Builds the model's setup from the element table, obtains one k-ratio per line, runs XPP and
// derives the per cents from its result. The setup's lines and the k-ratios are both filled by
// walking the table from 1 to elementCount, so position n means the same line in both. The per
// cent vectors instead run parallel to result.elements, which can also hold elements without a
// line. An exception abandons the file before anything of it is written.
XppFileResult quantifyXppFile(const XppCommandLine& line, const std::string& file, const AnalysisSource* source,
                              std::ostream& err) {
    std::string conditionsLabel;
    Analysis analysis = analysisOf(line, file, source, err, conditionsLabel);
    const ElementTable& table = analysis.table;
    if (table.elementCount == 0) throw AnalysisError(file + ": no element lines");

    XppFileResult quantified;
    quantified.file = file;
    xpp::QuantificationSetup& setup = quantified.setup;
    setup.conditions = xppConditionsOf(analysis.conditions, conditionsLabel);
    setup.options.macTable = line.macTable;
    // The table counts from 1 and setup.lines from 0: table[1] becomes lines[0].
    for (int i = 1; i <= table.elementCount; ++i) {
        const std::string symbol = trimmed(table[i].symbol);
        std::string family = trimmed(table[i].lineName);
        // The symbol and line name are trimmed before being joined, so that padding does not end
        // up inside the text to parse: "Fe" and "K" give "Fe:K".
        setup.lines.push_back({xpp::parseXrayLine(symbol + ":" + family), {}});
    }
    // Set before the oxide block, which counts this element among the cations although it has no
    // line in the table.
    if (line.byDifference) setup.options.byDifference = xpp::atomicNumberOf(*line.byDifference);
    if (line.oxides) {
        std::vector<int> cations;
        for (const xpp::AnalysedLine& l : setup.lines) cations.push_back(l.line.atomicNumber);
        if (setup.options.byDifference) cations.push_back(*setup.options.byDifference);
        // The loop below looks up ratios only for the elements in `cations`, so a ratio for
        // another element would have no effect. It is refused here instead.
        for (const auto& [symbol, ratio] : line.ratios) {
            const int z = xpp::atomicNumberOf(symbol);
            if (std::find(cations.begin(), cations.end(), z) == cations.end())
                throw AnalysisError("--ratio names " + symbol + ", which is not an element of " + file);
        }
        for (const int z : cations) {
            const auto given = line.ratios.find(xpp::symbolOf(z));
            // A ratio from the command line wins over the usual one. Since only positive ratios
            // are kept, a given ratio of 0 leaves that element without oxygen: for Z = 26, 1.5
            // adds {26, 1.5}, while 0 adds nothing.
            const double ratio = given != line.ratios.end() ? given->second : usualOxygenRatio(z);
            if (ratio > 0) setup.options.oxygenRatios.push_back({z, ratio});
        }
    }

    std::vector<double> kRatios;
    // Given k-ratios pass through unchanged. Neither the detector file nor the first stage is
    // needed, so a missing spt.dat does not matter here.
    if (line.kRatios) {
        for (int i = 1; i <= table.elementCount; ++i) kRatios.push_back(table[i].intensity);
    } else {
        // The layers must be in place before the check and the first stage below, which both work
        // on the completed analysis.
        if (!source) {
            const fs::path detectorPath = instrumentFile(line.detector, fs::path(file), "spt.dat");
            analysis.layers = readDetectorText(detectorPath.string(), readFileAt(detectorPath));
        }
        MethodOptions standardless;
        standardless.method = Method::zafquant;
        refuseUnusableAnalysis(standardless, analysis);
        const PerElement k = zaf::firstStageKRatios(table, analysis.conditions, analysis.layers,
                                                    zaf::zafquantFirstStage);
        // The first stage's values are indexed from 1 like the table, so k[1] goes to kRatios[0],
        // beside setup.lines[0].
        for (int i = 1; i <= table.elementCount; ++i) kRatios.push_back(k[static_cast<std::size_t>(i)]);
    }
    quantified.result = xpp::quantifyKRatios(setup, kRatios);

    const xpp::QuantificationResult& result = quantified.result;
    // The total is a fraction, not a per cent: 1.0 is shown as "100 %" by the table. Normalising
    // fills only weightFraction; the mass fractions in `result` stay as computed, and the writers
    // show both.
    if (line.normalisedTotal) {
        quantified.weightFraction = xpp::normalisedFractions(result, *line.normalisedTotal);
    } else {
        for (const xpp::QuantifiedElement& e : result.elements) quantified.weightFraction.push_back(e.massFraction);
    }
    std::vector<int> atomicNumbers;
    std::vector<double> massFractions;
    for (std::size_t i = 0; i < result.elements.size(); ++i) {
        atomicNumbers.push_back(result.elements[i].atomicNumber);
        // Taken from weightFraction rather than from the result, so the atomic and oxide per cents
        // follow the normalisation asked for.
        massFractions.push_back(quantified.weightFraction[i]);
    }
    const std::vector<standards::ElementShares> shares =
        standards::sharesOf(atomicNumbers, massFractions, setup.options.oxygenRatios);
    for (std::size_t i = 0; i < shares.size(); ++i) {
        quantified.atomicPercent.push_back(storeFloat(shares[i].atomicPercent, "the atomic per cent"));
        // 0 stands for "no oxygen assigned to this element". The table and JSON writers test for
        // it to decide whether an oxide per cent is shown.
        double ratio = 0;
        for (const xpp::OxygenRatio& r : setup.options.oxygenRatios)
            if (r.atomicNumber == atomicNumbers[i]) ratio = r.oxygenPerAtom;
        quantified.oxygenPerAtom.push_back(ratio);
        // An element without an oxide share gets 0, which keeps this vector as long as the others.
        // oxygenPerAtom tells such a 0 from a computed one.
        quantified.oxidePercent.push_back(storeFloat(shares[i].oxidePercent.value_or(0.0), "the oxide per cent"));
    }
    return quantified;
}

std::vector<std::pair<const char*, double>> xppElementValuesOf(const XppFileResult& q, bool oxides, std::size_t i) {
    const xpp::QuantifiedElement& e = q.result.elements[i];
    std::vector<std::pair<const char*, double>> values;
    // This assignment replaces the vector's contents, so it has to come before the values appended
    // below. For an element that was not measured the list starts at massFraction.
    if (e.origin == xpp::ElementOrigin::measured)
        values = {{"kRatio", e.kRatio}, {"zFactor", e.zFactor}, {"aFactor", e.aFactor}, {"fFactor", e.fFactor}};
    values.emplace_back("massFraction", e.massFraction);
    // The product is formed in float, just as in writeXppCsv, so both formats print the same
    // number. A fraction of 0.25 gives 25.
    values.emplace_back("weightPercent", 100.0f * q.weightFraction[i]);
    values.emplace_back("atomicPercent", q.atomicPercent[i]);
    if (oxides && q.oxygenPerAtom[i] > 0) {
        values.emplace_back("oxygenRatio", q.oxygenPerAtom[i]);
        values.emplace_back("oxidePercent", q.oxidePercent[i]);
    }
    return values;
}

namespace {

void writeXppTable(std::ostream& out, const XppCommandLine& line, const XppFileResult& q) {
    out << q.file << ": XPP at " << general(q.setup.conditions.beamEnergyKeV) << " keV, take-off "
        << general(q.setup.conditions.takeOffDeg) << " degrees; coefficients " << macTableLabel(line.macTable) << "; "
        << (line.kRatios ? "measured k-ratios" : "standardless k-ratios") << "; "
        << (line.normalisedTotal ? "normalised to " + general(*line.normalisedTotal * 100.0) + " %" : "not normalised")
        << "\n\nElement Line    k-ratio      [Z]      [A]      [F]  Mass frac.     Wt%      At%"
        << (line.oxides ? "  Oxide%" : "") << "  Origin\n";
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xpp::QuantifiedElement& e = q.result.elements[i];
        // setup.lines[i] is read only for measured elements. This relies on result.elements
        // starting with the measured ones in the order of setup.lines, with the others after them.
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        char row[256];
        // Both branches use the same column widths, so the dashes of an unmeasured element stay
        // under the headings.
        if (measured)
            std::snprintf(row, sizeof row, "%-7s %-4s %10.5f %8.4f %8.4f %8.4f", xpp::symbolOf(e.atomicNumber).c_str(),
                          lineLabel(q.setup.lines[i].line).c_str(), e.kRatio, e.zFactor, e.aFactor, e.fFactor);
        else
            std::snprintf(row, sizeof row, "%-7s %-4s %10s %8s %8s %8s", xpp::symbolOf(e.atomicNumber).c_str(), "-",
                          "-", "-", "-", "-");
        out << row;
        std::snprintf(row, sizeof row, " %11.6f %8.3f %8.3f", e.massFraction, 100.0 * q.weightFraction[i],
                      q.atomicPercent[i]);
        out << row;
        if (line.oxides) {
            std::snprintf(row, sizeof row, " %7.3f", q.oxidePercent[i]);
            // The dash is padded to 8 characters, the width of the formatted number: one space and
            // seven places.
            out << (q.oxygenPerAtom[i] > 0 ? std::string(row) : std::string("       -"));
        }
        out << "  " << xppOriginLabel(e.origin) << "\n";
    }
    // The total comes from the model's result, so --normalise does not alter it: 0.985 prints as
    // 98.500.
    out << "Analytical total " << fixed(100.0 * q.result.analyticalTotal, 3) << " %, " << q.result.iterations
        << " iterations\n\n";
}

// The columns must keep the order in which writeXppCsv writes its fields: 13 of them, or 15 with
// oxides.
void writeXppCsvHeader(std::ostream& out, const XppCommandLine& line) {
    out << "file,symbol,line,origin,kRatio,zFactor,aFactor,fFactor,massFraction,weightPercent,atomicPercent"
        << (line.oxides ? ",oxygenRatio,oxidePercent" : "") << ",analyticalTotal,iterations\n";
}

void writeXppCsv(std::ostream& out, const XppCommandLine& line, const XppFileResult& q) {
    // One row per element, with the file's total and iteration count repeated on each. An
    // unmeasured element has an empty line field, and its three bare commas leave four empty
    // fields, so later columns do not shift.
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xpp::QuantifiedElement& e = q.result.elements[i];
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        out << csvField(q.file) << "," << xpp::symbolOf(e.atomicNumber) << ","
            << (measured ? lineLabel(q.setup.lines[i].line) : "") << "," << xppOriginLabel(e.origin) << ","
            << (measured ? general(e.kRatio) + "," + general(e.zFactor) + "," + general(e.aFactor) + "," +
                               general(e.fFactor)
                         : std::string(",,,"))
            << "," << general(e.massFraction) << "," << general(100.0f * q.weightFraction[i]) << ","
            << general(q.atomicPercent[i]);
        // With oxides on, an element without oxygen gets zeros here, where the table shows a dash
        // and the JSON omits the keys.
        if (line.oxides) out << "," << general(q.oxygenPerAtom[i]) << "," << general(q.oxidePercent[i]);
        out << "," << general(q.result.analyticalTotal) << "," << q.result.iterations << "\n";
    }
}

void writeXppJson(std::ostream& out, const XppCommandLine& line, const XppFileResult& q, bool first) {
    // The separator goes before a record, not after it, so a file that fails leaves no stray comma
    // behind.
    out << (first ? "" : ",\n") << "{\"file\": " << jsonString(q.file) << ", \"model\": \"xpp\", \"mac\": \""
        << xpp::nameOf(line.macTable) << "\", \"kRatios\": " << (line.kRatios ? "\"measured\"" : "\"standardless\"")
        << ", \"normalisedTotal\": " << (line.normalisedTotal ? general(*line.normalisedTotal) : "null")
        << ", \"analyticalTotal\": " << general(q.result.analyticalTotal) << ", \"iterations\": " << q.result.iterations
        << ", \"elements\": [";
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xpp::QuantifiedElement& e = q.result.elements[i];
        out << (i ? ", " : "") << "{\"symbol\": \"" << xpp::symbolOf(e.atomicNumber) << "\", \"origin\": \""
            << xppOriginLabel(e.origin) << "\"";
        if (e.origin == xpp::ElementOrigin::measured) out << ", \"line\": \"" << lineLabel(q.setup.lines[i].line) << "\"";
        // The keys and their order come from xppElementValuesOf, so a new number for the JSON is
        // added there.
        for (const auto& [key, value] : xppElementValuesOf(q, line.oxides, i))
            out << ", \"" << key << "\": " << general(value);
        out << "}";
    }
    out << "]}";
}

int quantifyXppFiles(const XppCommandLine& line, const AnalysisSource* source, std::ostream& out, std::ostream& err) {
    int failed = 0;
    bool first = true;
    if (line.format == OutputFormat::csv) writeXppCsvHeader(out, line);
    if (line.format == OutputFormat::json) out << "[\n";
    for (const std::string& file : line.operands) {
        // The quantification finishes before a writer is called, so a file that fails in it adds
        // nothing to the output. Only AnalysisError is caught and lets the run go on to the next
        // file.
        try {
            const XppFileResult q = quantifyXppFile(line, file, source, err);
            if (line.format == OutputFormat::table)
                writeXppTable(out, line, q);
            else if (line.format == OutputFormat::csv)
                writeXppCsv(out, line, q);
            else
                writeXppJson(out, line, q, first);
            // Cleared only once a file has been written. If the first of three files fails, the
            // second is still written as the first record.
            first = false;
        } catch (const AnalysisError& error) {
            ++failed;
            // Flushed so that results already written appear before the error message when both
            // streams share a terminal.
            out.flush();
            const std::string message = error.what();
            // A message that already starts with the file name is kept, such as "a.dat: no element
            // lines"; otherwise the name is put in front.
            err << "xquant: " << (message.rfind(file, 0) == 0 ? message : file + ": " + message) << std::endl;
        }
    }
    // Closed even when every file failed, which leaves an empty but valid array.
    if (line.format == OutputFormat::json) out << "\n]\n";
    if (failed > 0)
        err << "xquant: " << failed << " of " << line.operands.size() << " files could not be quantified" << std::endl;
    return failed > 0 ? exitSomeFailed : exitDone;
}

}  // namespace

int runXppFiles(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the analyses", [&] { return parseXpp(arguments); },
        [&](const XppCommandLine& line) { return quantifyXppFiles(line, nullptr, streams.out, streams.err); });
}

int runXppOnSpectra(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    // The same source goes to parseXpp and then to the quantification. This function owns it and
    // the lambdas only borrow it, so it has to outlive the parseAndRun call.
    const std::unique_ptr<AnalysisSource> source = spectrumSource(streams.progressBar);
    return parseAndRun(
        streams.err, "the analyses", [&] { return parseXpp(arguments, source.get()); },
        [&](const XppCommandLine& line) { return quantifyXppFiles(line, source.get(), streams.out, streams.err); });
}

}  // namespace xq
