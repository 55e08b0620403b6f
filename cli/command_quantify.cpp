// `xquant quantify --model xpp --standard SYM=FILE[:MATERIAL] ... UNKNOWN.msa...`: unknowns
// quantified against measured standards, from their EMSA spectra to a composition.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text.h"
#include "core/text_record.h"
#include "spectrum/emsa_file.h"
#include "standards/material_text.h"
#include "standards/standards_analysis.h"
#include "xpp/atomic_data.h"
#include "cli/standards_options.h"
#include "cli/subcommand.h"
#include "cli/thin_film_run.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "xquant/map_files.h"
#include "cli/output_text.h"
#include "cli/standardless_quantify.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// ---- output ----

std::string storedText(double value, const std::string& what) { return floatText(storeFloat(value, what)); }

// One element's row: what the fit and the correction give, stored as floats, by column key;
// formatted by each writer.
struct Row {
    // For an element that was not measured, line, standard and material stay empty. The writers
    // take an empty standard as the sign of that.
    std::string symbol, line, origin, standard, material;
    // A missing key means that the value does not exist, which is not the same as zero: the table
    // shows "-", CSV an empty field, and JSON leaves the key out.
    std::map<std::string, float> values;
};

// Sets the order of the CSV columns and JSON keys, which the map would otherwise sort by name. A
// value stored in a Row under a key not listed here appears in neither format; the table chooses
// its columns itself.
const std::vector<std::string> valueKeys = {"kRatio",        "kRatioSigma",   "zFactor",
                                            "aFactor",       "fFactor",       "weightFraction",
                                            "weightFractionSigma", "weightPercent", "weightPercentSigma",
                                            "atomicPercent", "oxidePercent"};

// Joins two parallel lists: the composition's elements and the measurements, where measurement i
// belongs to element i. Elements past the end of the measurements get a row with their fractions
// but without line, standard, k-ratio or factors.
std::vector<Row> rowsOf(const standards::UnknownResult& result) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < result.composition.elements.size(); ++i) {
        const standards::ElementComposition& e = result.composition.elements[i];
        const std::string symbol = xpp::symbolOf(e.atomicNumber);
        Row row;
        row.symbol = symbol;
        row.origin = originName(e.origin);
        // With three elements and two measurements, elements 0 and 1 take the measured columns and
        // element 2 goes without. This needs the measured elements to come first and in the same
        // order in both lists.
        if (i < result.measurements.size()) {
            const standards::ElementMeasurement& m = result.measurements[i];
            row.line = std::string(1, letterOf(m.family));
            row.standard = m.standardLabel;
            // An empty material text stands for a pure-element standard, which is spelled out for
            // the reader.
            row.material = m.materialText.empty() ? "pure " + symbol : m.materialText;
            // The second argument names the value together with its element, so that a message
            // about it can say which one is meant.
            row.values["kRatio"] = storeFloat(m.kRatio.value, "the k-ratio of " + symbol);
            row.values["kRatioSigma"] = storeFloat(m.kRatio.sigma, "the k-ratio sigma of " + symbol);
            row.values["zFactor"] = e.zFactor;
            row.values["aFactor"] = e.aFactor;
            row.values["fFactor"] = e.fFactor;
        }
        row.values["weightFraction"] = storeFloat(e.massFraction, "the mass fraction of " + symbol);
        row.values["weightFractionSigma"] = storeFloat(e.massFractionSigma, "the mass fraction sigma of " + symbol);
        // The per cent is worked out from the result's own fraction and not from the float stored
        // above, so it does not take over that rounding.
        row.values["weightPercent"] = storeFloat(100 * e.massFraction, "the weight per cent of " + symbol);
        row.values["weightPercentSigma"] = storeFloat(100 * e.massFractionSigma, "the weight per cent sigma of " + symbol);
        row.values["atomicPercent"] = storeFloat(e.atomicPercent, "the atomic per cent of " + symbol);
        // The key is set only when the result has an oxide value; the table decides from its
        // presence whether to show the column.
        if (e.oxidePercent) row.values["oxidePercent"] = storeFloat(*e.oxidePercent, "the oxide per cent of " + symbol);
        rows.push_back(row);
    }
    return rows;
}

// Gives NaN for a key the row lacks. It uses find because operator[] would insert a zero and
// cannot be called on a const map.
double valueOf(const Row& row, const std::string& key) {
    const auto found = row.values.find(key);
    return found == row.values.end() ? std::nan("") : found->second;
}

// Collects the cells as text first, then measures the columns, then prints, because a column's
// width is known only when its last cell is.
void writeTable(std::ostream& out, const standards::UnknownResult& result, double dose, bool doseIsLiveTime) {
    const std::vector<Row> rows = rowsOf(result);
    bool oxides = false;
    // One row with an oxide value is enough to show the column; the rows without one get "-" in
    // it. The heading and the cell depend on the same flag, so a row has as many cells as there
    // are headings.
    for (const Row& r : rows) oxides = oxides || r.values.count("oxidePercent");
    std::vector<std::string> headings = {"Element", "Line", "Standard", "k-ratio", "+/-", "[Z]", "[A]", "[F]",
                                         "Weight %", "+/-", "Atomic %"};
    if (oxides) headings.push_back("Oxide %");
    std::vector<std::vector<std::string>> cells = {headings};
    for (const Row& r : rows) {
        const auto shown = [&](const std::string& key, int decimals) {
            const double v = valueOf(r, key);
            return std::isnan(v) ? std::string("-") : fixed(v, decimals);
        };
        // Without a standard, the third column shows where the element's value comes from instead.
        std::vector<std::string> row = {r.symbol, r.line.empty() ? "-" : r.line,
                                        r.standard.empty() ? r.origin : r.standard + " (" + r.material + ")",
                                        shown("kRatio", 5), shown("kRatioSigma", 5), shown("zFactor", 4),
                                        shown("aFactor", 4), shown("fFactor", 4), shown("weightPercent", 3),
                                        shown("weightPercentSigma", 3), shown("atomicPercent", 3)};
        if (oxides) row.push_back(shown("oxidePercent", 3));
        cells.push_back(row);
    }
    std::vector<std::size_t> widths(headings.size(), 0);
    // The heading row is among the cells measured, so a width is at least as large as any cell in
    // its column. The padding below relies on that.
    for (const auto& row : cells)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    out << result.label << ": XPP against standards, " << fixed(result.beamKv, 2) << " kV, take-off "
        << fixed(result.takeOffDeg, 2) << " degrees, dose " << fixed(dose, 3) << (doseIsLiveTime ? " s" : " nA s")
        << ", fit reduced chi-square " << fixed(result.reducedChiSquare, 2) << '\n';
    for (const auto& row : cells) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            // An unsigned subtraction that would wrap to a huge count if a cell were wider than
            // its column. A column 8 wide with a cell of 2 characters gives 6 spaces.
            const std::size_t pad = widths[c] - row[c].size();
            // The first three columns are text and stand at the left; the others stand at the
            // right, where the fixed number of decimals in a column lines up the decimal points.
            if (c < 3)
                out << row[c] << std::string(pad, ' ');
            else
                out << std::string(pad, ' ') << row[c];
            // Two spaces part the columns, and none follow the last one.
            out << (c + 1 < row.size() ? "  " : "");
        }
        out << '\n';
    }
    const standards::Composition& c = result.composition;
    // The analytical total is a fraction, so 0.985 is shown as 98.500.
    out << "Analytical total weight %: " << fixed(100 * c.analyticalTotal, 3) << " +/- "
        << fixed(100 * c.analyticalTotalSigma, 3);
    // Unlike the analytical total, this one is already in per cent and is not multiplied by 100.
    if (c.oxideTotal) out << ", oxide total %: " << fixed(*c.oxideTotal, 3);
    out << '\n';
}

// Writes one line per element and repeats the finished total at the end of each. The order of the
// fields has to match the header line that runQuantify writes. The file argument is just the text
// of the first column, which the summary uses for "mean" and "sd".
void writeCsvRows(std::ostream& out, const std::string& file, const std::vector<Row>& rows, const std::string& total) {
    for (const Row& r : rows) {
        out << csvField(file) << ',' << r.symbol << ',' << r.line << ',' << csvField(r.origin) << ',' << csvField(r.standard)
            << ',' << csvField(r.material);
        for (const std::string& key : valueKeys) {
            const auto found = r.values.find(key);
            // The comma is written for a missing value too, which keeps a line at 18 fields: 6 of
            // text, the 11 keys and the total.
            out << ',' << (found == r.values.end() ? "" : floatText(found->second));
        }
        out << ',' << total << '\n';
    }
}

// Writes only the "elements" member, with no comma before or after it; the caller opens and closes
// the object around it and adds the separators.
void writeJsonElements(std::ostream& out, const std::vector<Row>& rows) {
    out << "\"elements\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        out << (i ? ", " : "") << "{\"symbol\": " << jsonString(r.symbol) << ", \"line\": " << jsonString(r.line)
            << ", \"origin\": " << jsonString(r.origin);
        // An element without a standard lacks these two keys, while symbol, line and origin are
        // present for any element, with line as an empty string if it was not measured.
        if (!r.standard.empty())
            out << ", \"standard\": " << jsonString(r.standard) << ", \"standardMaterial\": " << jsonString(r.material);
        for (const std::string& key : valueKeys) {
            const auto found = r.values.find(key);
            if (found != r.values.end()) out << ", \"" << key << "\": " << floatText(found->second);
        }
        out << "}";
    }
    out << "]";
}

// The mean and standard deviation rows of several analyses.
std::vector<Row> spreadRows(const standards::CompositionSpread& spread, const std::vector<Row>& firstRows, bool sd) {
    std::vector<Row> rows;
    // Element i of the spread takes its texts from row i of the first analysis, so both must list
    // the same elements in the same order.
    for (std::size_t i = 0; i < spread.elements.size(); ++i) {
        const standards::ElementSpread& e = spread.elements[i];
        // The copy keeps symbol, line, origin, standard and material. Its values are cleared, or
        // figures of the first analysis such as its Z, A and F factors would appear in the
        // summary.
        Row row = firstRows[i];
        row.values.clear();
        const std::string symbol = xpp::symbolOf(e.atomicNumber);
        const double k = sd ? e.sdKRatio : e.meanKRatio, w = sd ? e.sdMassFraction : e.meanMassFraction;
        // Only an element with a standard has a k-ratio; for the others the key stays away, so
        // that no zero is shown as if it had been measured.
        if (!row.standard.empty()) row.values["kRatio"] = storeFloat(k, "the mean k-ratio of " + symbol);
        row.values["weightFraction"] = storeFloat(w, "the mean mass fraction of " + symbol);
        row.values["weightPercent"] = storeFloat(100 * w, "the mean weight per cent of " + symbol);
        // The SD rows carry no atomic per cent, which leaves that field empty in CSV.
        if (!sd) row.values["atomicPercent"] = storeFloat(e.meanAtomicPercent, "the mean atomic per cent of " + symbol);
        rows.push_back(row);
    }
    return rows;
}

// Uses fixed column widths, unlike writeTable, so the heading format and the row format below have
// to be changed together.
void writeSpreadTable(std::ostream& out, const standards::CompositionSpread& spread, const std::vector<Row>& firstRows) {
    out << "\nMean of " << spread.analyses << " analyses (SD: standard deviation of one analysis)\n";
    // A line with its fields at their set widths takes 62 characters with the line break; snprintf
    // cuts a longer one to fit.
    char line[160];
    std::snprintf(line, sizeof line, "%-7s  %9s  %9s  %9s  %9s  %8s\n", "Element", "k-ratio", "SD", "Weight %", "SD",
                  "Atomic %");
    out << line;
    for (std::size_t i = 0; i < spread.elements.size(); ++i) {
        const standards::ElementSpread& e = spread.elements[i];
        const bool measured = !firstRows[i].standard.empty();
        // The strings made by fixed live until the end of this whole statement, so their c_str()
        // pointers are valid during the call. They must not be moved into variables that hold only
        // the pointer.
        std::snprintf(line, sizeof line, "%-7s  %9s  %9s  %9.3f  %9.3f  %8.3f\n", firstRows[i].symbol.c_str(),
                      measured ? fixed(e.meanKRatio, 5).c_str() : "-", measured ? fixed(e.sdKRatio, 5).c_str() : "-",
                      100 * e.meanMassFraction, 100 * e.sdMassFraction, e.meanAtomicPercent);
        out << line;
    }
    out << "Analytical total weight %: " << fixed(100 * spread.meanTotal, 3) << ", SD " << fixed(100 * spread.sdTotal, 3)
        << '\n';
}

// Quantifies the unknowns one by one with a single StandardsAnalysis, writes each result as soon
// as it is ready, and keeps the compositions for the mean and standard deviation at the end.
// Results go to out; notes go to err, so that they do not break up CSV or JSON.
int runQuantify(const QuantifyLine& line, std::ostream& out, std::ostream& err) {
    // The same rule goes into the recipe for the standards and into the reading of the unknowns. A
    // k-ratio divides counts per dose, so the two doses must be of the same kind.
    const standards::DoseRule rule =
        line.doseFromCounts ? standards::DoseRule::liveTimeOnly : standards::DoseRule::liveTimeTimesProbeCurrent;
    if (line.doseFromCounts)
        err << "xquant: --dose-from-counts: every spectrum normalised to its live time alone; the probe current "
               "is taken as the same for the unknowns and the standards"
            << std::endl;
    const standards::AnalysisRecipe recipe = recipeOf(line, rule);
    // Stays empty until the first unknown has been read, because its constructor needs a spectrum.
    // The later unknowns then share it, so the standards are not prepared again for each file.
    std::unique_ptr<standards::StandardsAnalysis> analysis;
    std::vector<standards::Composition> compositions;
    std::vector<Row> firstRows;
    // Counts the results written, not the files tried, so the separators come out right when a
    // file yields none.
    int written = 0;
    // The array is opened before any file is read and closed after the summary, so a run without
    // results still gives an empty array.
    if (line.format == OutputFormat::json) out << "[";
    if (line.format == OutputFormat::csv) {
        out << "file,symbol,line,origin,standard,standardMaterial";
        for (const std::string& key : valueKeys) out << ',' << key;
        out << ",totalWeightPercent\n";
    }
    const int status = quantifyEach(line.unknowns, out, err, [&](const std::string& file) {
        const standards::MeasuredSpectrum unknown = readMeasuredSpectrum(file, rule, line.takeOffDeg);
        // If the constructor throws, the pointer remains empty, and a further call would build the
        // analysis from that call's spectrum.
        if (!analysis) analysis = std::make_unique<standards::StandardsAnalysis>(recipe, unknown);
        const standards::UnknownResult result = analysis->analyse(unknown);
        // Notes are reported as soon as the analysis returns, before the result itself is written.
        for (const std::string& note : result.notes) err << "xquant: " << file << ": " << note << std::endl;
        const std::vector<Row> rows = rowsOf(result);
        const standards::Composition& c = result.composition;
        const std::string total = storedText(100 * c.analyticalTotal, "the analytical total");
        if (line.format == OutputFormat::table) {
            if (written) out << '\n';
            writeTable(out, result, unknown.dose, line.doseFromCounts);
            for (const std::string& w : c.warnings) out << "Warning: " << w << '\n';
        } else if (line.format == OutputFormat::csv) {
            writeCsvRows(out, file, rows, total);
        } else {
            // The comma goes before an object and not after it, since it is not known here whether
            // another one will follow.
            out << (written ? ",\n" : "\n") << "{\"file\": " << jsonString(file)
                << ", \"model\": \"xpp\", \"mac\": \"" << xpp::nameOf(line.mac) << "\", \"beamKv\": "
                << storedText(result.beamKv, "the beam energy") << ", \"takeOffDeg\": "
                << storedText(result.takeOffDeg, "the take-off angle") << ", \"dose\": " << storedText(unknown.dose, "the dose")
                << ", \"doseUnit\": \"" << (line.doseFromCounts ? "s" : "nA s") << "\", \"reducedChiSquare\": "
                << storedText(result.reducedChiSquare, "the reduced chi-square") << ", ";
            writeJsonElements(out, rows);
            out << ", \"totalWeightPercent\": " << total << ", \"totalWeightPercentSigma\": "
                << storedText(100 * c.analyticalTotalSigma, "the total's sigma");
            // Already a per cent, so it is stored as it is, whereas the totals above are
            // multiplied by 100.
            if (c.oxideTotal) out << ", \"oxideTotalPercent\": " << storedText(*c.oxideTotal, "the oxide total");
            out << ", \"normalised\": " << (line.normaliseTo ? "true" : "false") << ", \"warnings\": [";
            for (std::size_t w = 0; w < c.warnings.size(); ++w) out << (w ? ", " : "") << jsonString(c.warnings[w]);
            out << "]}";
        }
        // CSV has no column for warnings, so they go to err; with JSON they appear there as well
        // as in the object. The table has already shown them below its rows.
        if (line.format != OutputFormat::table)
            for (const std::string& w : c.warnings) err << "xquant: " << file << ": warning: " << w << std::endl;
        // The first result supplies the symbols, lines and standards for the summary rows.
        if (firstRows.empty()) firstRows = rows;
        // Reached only when the steps above did not throw, so a file that failed takes no part in
        // the mean and is not counted.
        compositions.push_back(c);
        ++written;
    });
    // A standard deviation needs at least two results; with one, its own output is all there is.
    if (compositions.size() > 1) {
        const standards::CompositionSpread spread = standards::spreadOf(compositions);
        const std::string label = "mean of " + std::to_string(spread.analyses);
        if (line.format == OutputFormat::table) {
            writeSpreadTable(out, spread, firstRows);
        } else if (line.format == OutputFormat::csv) {
            // The summary follows as ordinary rows with "mean" and "sd" in the file column, so a
            // program that reads the CSV has to tell them from file names by that text.
            writeCsvRows(out, "mean", spreadRows(spread, firstRows, false), storedText(100 * spread.meanTotal, "the mean total"));
            writeCsvRows(out, "sd", spreadRows(spread, firstRows, true), storedText(100 * spread.sdTotal, "the total's SD"));
        } else {
            // The leading comma needs no test, because at least two objects stand before this one.
            // The summary key sets it apart from the results of single files.
            out << ",\n{\"file\": " << jsonString(label) << ", \"summary\": true, \"analyses\": " << spread.analyses << ", ";
            std::vector<Row> mean = spreadRows(spread, firstRows, false);
            const std::vector<Row> sd = spreadRows(spread, firstRows, true);
            // Folds the two sets of rows into one element list. In this object the Sigma keys hold
            // the standard deviation between the analyses, not the uncertainty of a single one.
            for (std::size_t i = 0; i < mean.size(); ++i) {
                // The k-ratio is tested first because at() throws for a missing key and elements
                // without a standard have none. The two weight values are set in every row that
                // spreadRows makes, so they need no test.
                if (sd[i].values.count("kRatio")) mean[i].values["kRatioSigma"] = sd[i].values.at("kRatio");
                mean[i].values["weightFractionSigma"] = sd[i].values.at("weightFraction");
                mean[i].values["weightPercentSigma"] = sd[i].values.at("weightPercent");
            }
            writeJsonElements(out, mean);
            out << ", \"totalWeightPercent\": " << storedText(100 * spread.meanTotal, "the mean total")
                << ", \"totalWeightPercentSigma\": " << storedText(100 * spread.sdTotal, "the total's SD") << "}";
        }
    }
    // With no result the output is "[]"; otherwise the bracket goes on a line of its own after the
    // last object.
    if (line.format == OutputFormat::json) out << (written ? "\n]\n" : "]\n");
    out.flush();
    return status;
}

// The command line with the options of the standardless form.
struct QuantifyCommandLine {
    QuantifyLine line;
    std::optional<std::string> detectorModel;  ///< without standards: the detector
    std::vector<int> elements;                 ///< without standards: the elements (else found)
};

// Reads the options shared with the standards form through parseQuantifyLine and adds the two that
// only this command line has. The combinations that contradict each other are refused afterwards,
// when the order in which the options were given no longer matters.
QuantifyCommandLine parseQuantifyCommand(const std::vector<std::string>& arguments) {
    QuantifyCommandLine c;
    // Returns true when it has used the option. It calls value() only after the name has matched,
    // since that may take the next argument; for an unknown option it returns false with the
    // scanner unmoved.
    const auto standardlessOption = [&c](OptionScanner& scan) {
        if (scan.name() == "--detector-model") {
            c.detectorModel = scan.value();
        } else if (scan.name() == "--elements") {
            c.elements = elementListOf(scan.value(), "--elements");
        } else {
            return false;
        }
        return true;
    };
    c.line = parseQuantifyLine(withWords({"quantify"}, arguments), 1, "xquant quantify", standardlessOption, false);
    // Both options would have no effect without standards, so they are refused and not silently
    // ignored.
    if (c.line.standards.empty() && (c.line.normaliseTo || c.line.doseFromCounts))
        throw UsageError("without standards the results are normalised to 100 % and the dose is LIVETIME x PROBECUR: "
                         "--normalise and --dose-from-counts are for quantify with standards");
    // For a mixed run only --normalise is refused. --dose-from-counts stays allowed there, because
    // the standards still need a dose rule.
    if (!c.line.standards.empty() && (c.detectorModel || !c.elements.empty()) && c.line.normaliseTo)
        throw UsageError("standards mixed with standardless lines (--elements, --detector-model) give results "
                         "normalised to 100 %: --normalise is for quantify against standards alone");
    return c;
}

/// With --standard and neither --elements nor --detector-model every element has its standard;
/// with either, the elements without one take the computed pure-element intensities.
bool againstStandardsAlone(const QuantifyCommandLine& c) {
    // Even with standards given, one of the two standardless options is enough to send the run the
    // other way.
    return !c.line.standards.empty() && !c.detectorModel && c.elements.empty();
}

// Chooses between the two computations. Without standards, or with standards mixed with computed
// intensities, the line is turned into a StandardlessRequest; only a run against standards alone
// goes to runQuantify.
int runQuantifyCommandLine(const QuantifyCommandLine& c, std::ostream& out, std::ostream& err) {
    if (againstStandardsAlone(c)) return runQuantify(c.line, out, err);
    StandardlessRequest request = standardlessRequestOf(c.line, c.elements, c.detectorModel);
    if (!c.line.standards.empty()) {
        // Set only when there are standards; otherwise the request keeps the dose rule it came
        // with.
        request.doseRule = c.line.doseFromCounts ? standards::DoseRule::liveTimeOnly
                                                 : standards::DoseRule::liveTimeTimesProbeCurrent;
        // Only the standards are taken from the recipe. They are built with the request's own dose
        // rule, so that they and the unknowns are measured alike.
        request.standards = recipeOf(c.line, request.doseRule).standards;
    }
    request.unknowns = c.line.unknowns;
    request.format = c.line.format;
    return runStandardlessQuantify(request, out, err);
}

int runQuantifyCommand(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    // Tested before any parsing, because the thin-film form has a parser of its own and
    // parseQuantifyCommand would meet options meant for that one.
    if (asksForThinFilm(arguments)) return runThinFilm("quantify", arguments, streams);
    return parseAndRun(
        streams.err, "the spectra", [&] { return parseQuantifyCommand(arguments); },
        [&](const QuantifyCommandLine& c) { return runQuantifyCommandLine(c, streams.out, streams.err); });
}

}  // namespace

// Without this declaration the const object below would be private to this source file.
extern const Subcommand quantifyCommand;
// The texts are raw strings, so the backslash at the end of a line in the second example is
// printed as it stands, for the shell to read, and does not join the two lines here.
const Subcommand quantifyCommand{
    "quantify",
    "xquant quantify --model xpp --standard SYM[:L]=FILE[+FILE...][:MATERIAL] ... [options] UNKNOWN.msa...\n"
    "       xquant quantify --model xpp [--detector-model NAME|FILE] [--elements SYM,...] [options] UNKNOWN.msa...",
    R"(  --model xpp           the matrix correction (XPP is the only one; required)
  --thin-film           a thin film by the ratio or zeta-factor method instead (xquant thin --help)
  --standard SYM=FILE[:MATERIAL]
                        the standard of element SYM (K, L or M lines: SYM:L=...); MATERIAL a formula
                        (SiO2, CaF2, Fe2O3) or mass fractions (O:0.4276,MG:0.1166,...), else the pure
                        element; FILE1+FILE2 sums several spectra of one standard
  --strip SYM,...       elements without a standard whose lines are fitted (synthetic profiles) and
                        taken out, not reported unless --by-difference names one
  --by-difference SYM   one element not measured: 1 minus the others
  --oxides, --ratio SYM=R,...
                        oxide per cents; oxygen, when it has no standard, by stoichiometry inside
                        the correction
  --normalise none|100|TOTAL
                        scale the mass fractions to a total (default none: the analytical total)
  --mac heinrich|xraylib
                        mass absorption coefficients (default heinrich)
  --dose-from-counts    spectra without PROBECUR: normalise to the live time alone (the probe
                        current taken as the same for all)
  --resolution EV       FWHM at Mn Ka in place of the files' FWHMMNKA
  --take-off DEG        X-ray take-off angle in place of the files' ELEVANGLE
  --format table|csv|json
                        output form (default table)
Without --standard (standardless):
  --detector-model NAME|FILE
                        the detector: polymer-si-grid, polymer-c-grid, beryllium-5um, beryllium-8um,
                        beryllium-12um, windowless, or a detector file (calibrate-detector writes
                        them); default: the spectrum's detector keywords when plausible, else
                        polymer-si-grid, and the notes say which
  --elements SYM,...    the elements to quantify (default: those whose lines the spectrum shows)
With --standard, either of these two mixes: the elements without a standard (named, or found when
only --detector-model is given) take the computed pure-element intensities, normalised to 100 %.
)",
    R"(Quantifies unknowns against measured standards, from their EMSA/MSA spectra. Each element
measured is fitted in the unknown with its standard's own spectrum, cut to the element's lines;
k-ratio = counts per dose of the unknown / of the standard, dose = LIVETIME x PROBECUR; the
composition by XPP with each standard's own composition. Several unknowns: each result, then their
mean and standard deviation.

Without any --standard the analysis is standardless: each line's counts against those the pure
element would give, computed from physics (Bote & Salvat cross sections, xraylib yields and
transition rates, XPP stopping, backscatter and absorption) and the detector's efficiency; XPP;
normalised to 100 %, the raw total from dose and solid angle shown when the file gives both. Each
result carries the error band the validation measured for its kind of line (docs/validation.md).

Examples:
  xquant quantify --model xpp --oxides --detector-model polymer-si-grid glass.msa
  xquant quantify --model xpp --standard SI=sio2.msa:SiO2 --standard O=sio2.msa:SiO2 \
      --standard FE=fe.msa --standard CA=caf2.msa:CaF2 glass_1.msa glass_2.msa
)",
    runQuantifyCommand};

}  // namespace xq
