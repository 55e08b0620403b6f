// The XPP model on xquant's command line. Measurement files are read as zafquant reads them;
// their intensities are k-ratios against pure-element standards (--kratios) or go through
// zafquant's standardless first stage, whose k-ratios XPP then corrects instead of the three
// legacy passes.

#include "cli/xpp_commands.h"

#include <algorithm>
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
#include "xpp/xpp.h"
#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/output_text.h"
#include "xquant/xquant.h"
#include "zaf/first_stage.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Runs the XPP subcommands from argument list to printed result. runXppCommandLine parses the
// arguments into one XppCommandLine, which is read-only from then on, and hands it to runMac,
// runPredict or runFiles. For measurement files, quantifyFile builds the model's setup and
// k-ratios, calls the model and derives weight, atomic and oxide per cents; a table, CSV or JSON
// writer then prints that result. The writers rely on positions: the lines of the setup, the
// elements of the result and the derived vectors are matched by index. A file that fails with an
// AnalysisError is reported and the next one is tried.
constexpr int oxygen = 8;

enum class Normalisation { none, toTotal };

// Holds the options as given, plus the defaults parseXpp fills in. Empty optionals mean "not
// given", and the command that needs the value picks its own fallback.
struct XppCommandLine {
    std::string command;  ///< "mac", "predict" or a method
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    bool kRatios = false;
    std::optional<std::string> byDifference;
    bool oxides = false;
    // Oxygen atoms per atom of the element, for example 2 for SI in SiO2. A symbol given again
    // replaces its earlier ratio.
    std::map<std::string, double> ratios;  ///< by upper-case symbol
    std::optional<double> normalisedTotal;  ///< mass fraction sum asked for; none: not normalised
    // Needed besides normalisedTotal because "--normalise none" and no option at all both leave
    // the total empty, yet only the second may receive the default.
    bool normaliseGiven = false;
    std::optional<fs::path> conditions;
    std::optional<fs::path> detector;
    // parseXpp admits "table", "csv" and "json" only; the output code relies on that and treats
    // whatever is not table or csv as JSON.
    std::string format = "table";
    std::string composition;
    std::string lines;
    std::vector<std::string> operands;
};

// A whole decimal number, or a usage error naming what it is for.
double numberOf(const std::string& text, const std::string& what) {
    // The numeric prefix must reach the end of the text, so trailing characters such as the unit
    // in "15keV" are refused instead of being dropped.
    if (text.empty() || decimalPrefixLength(text) != text.size())
        throw UsageError(what + " must be a number, not \"" + text + "\"");
    const double value = parseDecimalPrefix(text, what);
    if (!std::isfinite(value)) throw UsageError(what + " must be a finite number");
    return value;
}

// SYMBOL=VALUE pairs separated by commas.
std::vector<std::pair<std::string, double>> pairsOf(const std::string& text, const std::string& option) {
    std::vector<std::pair<std::string, double>> pairs;
    for (const std::string& item : splitAt(text, ',')) {
        // Splits at the first equals sign. "=0.6" has no symbol and "FE" no value, so both are
        // refused here; in "FE=1=2" the rest "1=2" is refused by numberOf.
        const std::size_t equals = item.find('=');
        if (equals == 0 || equals == std::string::npos)
            throw UsageError(option + " takes SYMBOL=VALUE pairs separated by commas, not \"" + item + "\"");
        const std::string symbol = upperCased(item.substr(0, equals));
        pairs.push_back({symbol, numberOf(item.substr(equals + 1), option + " value of " + symbol)});
    }
    return pairs;
}

// Reads the options in one pass and then applies the rules that depend on the command. Each
// violation throws UsageError, so a line that is returned already satisfies what runMac,
// runPredict and runFiles assume about operands and options.
XppCommandLine parseXpp(const std::vector<std::string>& arguments) {
    XppCommandLine line;
    line.command = arguments.at(0);
    bool modelGiven = false;
    OptionScanner scan(arguments, 1);
    while (scan.nextOption(line.operands)) {
        const std::string& argument = scan.name();
        const auto value = [&scan] { return scan.value(); };
        const auto flag = [&scan] { scan.flag(); };
        if (argument == "--model") {
            const std::string model = lowerCased(value());
            // Only these two commands get a message of their own for "legacy"; for the others it
            // falls through to the general refusal below.
            if (model == "legacy" && (line.command == "mac" || line.command == "predict"))
                throw UsageError("xquant " + line.command + " has the XPP model only");
            if (model != "xpp") throw UsageError("--model is legacy or xpp");
            modelGiven = true;
        } else if (argument == "--mac") {
            const std::string name = lowerCased(value());
            if (name == "heinrich")
                line.macTable = xpp::MacTable::heinrich;
            else if (name == "xraylib")
                line.macTable = xpp::MacTable::xraylib;
            else
                throw UsageError("--mac is heinrich or xraylib, not \"" + name + "\"");
        } else if (argument == "--kratios") {
            flag();
            line.kRatios = true;
        } else if (argument == "--by-difference") {
            line.byDifference = upperCased(value());
        } else if (argument == "--oxides") {
            flag();
            line.oxides = true;
        } else if (argument == "--ratio") {
            for (const auto& [symbol, ratio] : pairsOf(value(), "--ratio")) {
                // Zero is allowed and useful: "--ratio FE=0" overrides the usual ratio of iron,
                // and quantifyFile then gives iron no oxygen.
                if (ratio < 0) throw UsageError("--ratio: the oxygen ratio of " + symbol + " is negative");
                line.ratios[symbol] = ratio;
            }
            // --ratio alone switches on oxygen by stoichiometry; without this the ratios would be
            // stored but never read.
            line.oxides = true;
        } else if (argument == "--normalise" || argument == "--normalize") {
            const std::string name = lowerCased(value());
            line.normaliseGiven = true;
            if (name == "none") {
                // Clears a total set by an earlier --normalise, so the last one on the line wins.
                line.normalisedTotal.reset();
            } else {
                const double total = numberOf(name, "--normalise (none, 100 or a total in per cent)");
                if (!(total > 0)) throw UsageError("--normalise takes a positive total in per cent");
                // Per cent becomes a mass fraction sum: "--normalise 98.5" is stored as 0.985.
                line.normalisedTotal = total / 100.0;
            }
        } else if (argument == "--conditions") {
            line.conditions = value();
        } else if (argument == "--detector") {
            line.detector = value();
        } else if (argument == "--format") {
            line.format = value();
            if (line.format != "table" && line.format != "csv" && line.format != "json")
                throw UsageError("--format is table, csv or json, not \"" + line.format + "\"");
        } else if (argument == "--composition") {
            line.composition = value();
        } else if (argument == "--lines") {
            line.lines = value();
        } else {
            throw UsageError(argument + " is not an option of " +
                                (line.command == "mac" || line.command == "predict" ? "xquant " + line.command
                                                                                     : "--model xpp"));
        }
    }
    // Any other first word counts as a quantifying command here; the branch below then accepts
    // zafquant alone, with "map" getting its own message.
    const bool quantifying = line.command != "mac" && line.command != "predict";
    if (quantifying) {
        if (line.command == "map") throw UsageError("xquant map has the legacy model only");
        if (line.command != "zafquant")
            throw UsageError("--model xpp is for zafquant (xquant zafquant --model xpp ...)");
        if (!modelGiven) throw UsageError("this command line needs --model xpp");
        if (!line.composition.empty() || !line.lines.empty())
            throw UsageError("--composition and --lines are for xquant predict");
        if (line.kRatios && line.detector)
            throw UsageError("--kratios reads no detector file: the first stage is skipped");
        if (line.operands.empty()) throw UsageError("no measurement file given");
        // Measured k-ratios keep their analytical total; standardless k-ratios have none.
        if (!line.normaliseGiven && !line.kRatios) line.normalisedTotal = 1.0;
    } else {
        // --ratio needs no test of its own because it sets oxides, and normaliseGiven also catches
        // "--normalise none".
        if (line.kRatios || line.byDifference || line.oxides || line.normaliseGiven || line.detector)
            throw UsageError("--kratios, --by-difference, --oxides, --ratio, --normalise and --detector are "
                                "for quantifying measurement files");
    }
    if (line.command == "mac") {
        // runMac reads operand 0 as the line and the rest as absorbers without checking the count
        // again, so this test guards its indexing.
        if (line.operands.size() < 2)
            throw UsageError("xquant mac takes a line and one or more absorbers: xquant mac FE:K NI");
        if (line.conditions || !line.composition.empty() || !line.lines.empty() || line.format != "table")
            throw UsageError("xquant mac takes --mac only");
    }
    if (line.command == "predict") {
        if (line.composition.empty() || line.lines.empty())
            throw UsageError("xquant predict needs --composition SYM=C,... and --lines SYM:LINE,...");
        if (!line.operands.empty()) throw UsageError("xquant predict takes no file operands");
    }
    return line;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Nine significant digits are enough to recover any single-precision value exactly. The price is
// visible rounding in floats: 0.1f prints as 0.100000001.
std::string general(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Beam energy and take-off angle from a Cond.dat; XPP takes the beam at normal incidence.
xpp::Conditions xppConditionsOf(const AnalysisConditions& conditions, const std::string& label) {
    // Throws AnalysisError, so for measurement files a tilted specimen fails only the files that
    // use these conditions and the run goes on. The label is the path of the conditions file,
    // which tells the user where the tilt was read.
    if (conditions.tiltDeg != 0)
        throw AnalysisError(label + ": the XPP model takes the beam at normal incidence, and the specimen tilt is " +
                            general(conditions.tiltDeg) + " degrees");
    return {conditions.voltageKv, conditions.takeOffDeg};
}

std::string lineLabel(const xpp::XrayLine& line) {
    // The family's numeric value is the index, so a family added to the enumeration needs its
    // letter at the same position here.
    static constexpr const char* families[] = {"K", "L", "M"};
    return std::string(families[static_cast<int>(line.family)]) +
           (line.branch == xpp::LineBranch::alpha ? "a" : "b");
}

const char* macTableLabel(xpp::MacTable table) {
    return table == xpp::MacTable::heinrich ? "Heinrich 1986 with Pouchou & Pichoir 1991" : "xraylib CS_Total";
}

const char* originLabel(xpp::ElementOrigin origin) {
    switch (origin) {
        case xpp::ElementOrigin::measured: return "measured";
        case xpp::ElementOrigin::byDifference: return "difference";
        case xpp::ElementOrigin::byStoichiometry: return "stoichiometry";
    }
    // Reached only by a value outside the named enumerators; it keeps the function from ending
    // without a result.
    return "measured";
}

// --- xquant mac -------------------------------------------------------------------------------

int runMac(const XppCommandLine& line, std::ostream& out) {
    const xpp::XrayLine emitter = xpp::parseXrayLine(line.operands[0]);
    const double energy = xpp::lineEnergy(emitter);
    for (std::size_t i = 1; i < line.operands.size(); ++i) {
        const int absorber = xpp::atomicNumberOf(line.operands[i]);
        const xpp::MassAbsorption mac = xpp::massAbsorption(emitter, absorber, line.macTable);
        out << xpp::nameOf(emitter) << " (" << fixed(energy, 4) << " keV) in " << xpp::symbolOf(absorber) << ": "
            << general(static_cast<float>(mac.value)) << " cm2/g (" << mac.source << ")\n";
    }
    return exitDone;
}

// --- xquant predict ---------------------------------------------------------------------------

int runPredict(const XppCommandLine& line, std::ostream& out) {
    const fs::path conditionsPath = line.conditions ? *line.conditions : findFile(".", "Cond.dat");
    const AnalysisConditions read =
        readConditionsText(conditionsPath.string(), readFileAt(conditionsPath), Method::zafquant);
    xpp::QuantificationSetup setup;
    setup.conditions = xppConditionsOf(read, conditionsPath.string());
    setup.options.macTable = line.macTable;
    // The predictions are read back by position, k[i] belonging to setup.lines[i], so the output
    // follows the order of --lines.
    for (const std::string& item : splitAt(line.lines, ',')) setup.lines.push_back({xpp::parseXrayLine(item), {}});
    xpp::Material specimen;
    for (const auto& [symbol, fraction] : pairsOf(line.composition, "--composition")) {
        if (!(fraction >= 0)) throw UsageError("--composition: the mass fraction of " + symbol + " is negative");
        const int z = xpp::atomicNumberOf(symbol);
        // Compares atomic numbers, not spellings, because the specimen holds one constituent per
        // element and a second entry would count its mass again.
        for (const xpp::Constituent& c : specimen)
            if (c.atomicNumber == z) throw UsageError("--composition names " + symbol + " twice");
        specimen.push_back({z, fraction});
    }
    const std::vector<xpp::LinePrediction> k = xpp::predictKRatios(setup, specimen);
    if (line.format == "table") {
        out << "XPP prediction at " << general(setup.conditions.beamEnergyKeV) << " keV, take-off "
            << general(setup.conditions.takeOffDeg) << " degrees; coefficients " << macTableLabel(line.macTable)
            << "\n\nElement Line   k-ratio      [Z]      [A]      [F]\n";
        for (std::size_t i = 0; i < k.size(); ++i) {
            char row[128];
            std::snprintf(row, sizeof row, "%-7s %-4s %9.5f %8.4f %8.4f %8.4f\n",
                          xpp::symbolOf(setup.lines[i].line.atomicNumber).c_str(),
                          lineLabel(setup.lines[i].line).c_str(), k[i].kRatio, k[i].zFactor, k[i].aFactor,
                          k[i].fFactor);
            out << row;
        }
    } else if (line.format == "csv") {
        out << "symbol,line,kRatio,zFactor,aFactor,fFactor\n";
        for (std::size_t i = 0; i < k.size(); ++i)
            out << xpp::symbolOf(setup.lines[i].line.atomicNumber) << "," << lineLabel(setup.lines[i].line) << ","
                << general(k[i].kRatio) << "," << general(k[i].zFactor) << "," << general(k[i].aFactor) << ","
                << general(k[i].fFactor) << "\n";
    } else {
        out << "{\"model\": \"xpp\", \"mac\": \"" << xpp::nameOf(line.macTable) << "\", \"lines\": [";
        for (std::size_t i = 0; i < k.size(); ++i)
            out << (i ? ", " : "") << "{\"symbol\": \"" << xpp::symbolOf(setup.lines[i].line.atomicNumber)
                << "\", \"line\": \"" << lineLabel(setup.lines[i].line) << "\", \"kRatio\": " << general(k[i].kRatio)
                << ", \"zFactor\": " << general(k[i].zFactor) << ", \"aFactor\": " << general(k[i].aFactor)
                << ", \"fFactor\": " << general(k[i].fFactor) << "}";
        out << "]}\n";
    }
    return exitDone;
}

// --- xquant zafquant --model xpp FILE... -----------------------------------------------------

struct XppFileResult {
    std::string file;
    xpp::QuantificationSetup setup;
    xpp::QuantificationResult result;
    std::vector<float> weightFraction;  ///< normalised as asked, else as computed
    std::vector<float> atomicPercent;
    std::vector<float> oxidePercent;    ///< cations with an oxygen ratio; else 0
    // Zero means that the element has no oxide; the table and JSON writers test this to leave the
    // oxide value out.
    std::vector<double> oxygenPerAtom;
};

// Reads the measurement and its conditions, translates them into a model setup, obtains k-ratios
// from the file or from the standardless first stage, and converts the model's mass fractions into
// the reported per cents. Problems with the file's content are thrown as AnalysisError, which
// runFiles turns into a message for this file alone.
XppFileResult quantifyFile(const XppCommandLine& line, const std::string& file) {
    const fs::path path(file);
    Analysis analysis;
    analysis.table = readMeasurement(file, readFileAt(path), Method::zafquant, analysis.measurement);
    const fs::path conditionsPath = instrumentFile(line.conditions, path, "Cond.dat");
    analysis.conditions = readConditionsText(conditionsPath.string(), readFileAt(conditionsPath), Method::zafquant);
    const ElementTable& table = analysis.table;
    if (table.elementCount == 0) throw AnalysisError(file + ": no element lines");

    XppFileResult quantified;
    quantified.file = file;
    xpp::QuantificationSetup& setup = quantified.setup;
    setup.conditions = xppConditionsOf(analysis.conditions, conditionsPath.string());
    setup.options.macTable = line.macTable;
    // The element table counts from 1 while setup.lines counts from 0, so table[i] becomes
    // setup.lines[i - 1]. The k-ratios below are filled in the same order, which is what ties each
    // to its line.
    for (int i = 1; i <= table.elementCount; ++i) {
        const std::string symbol = trimmed(table[i].symbol);
        std::string family = trimmed(table[i].lineName);
        // Rebuilds the SYMBOL:LINE form that --lines takes, such as "FE:K", so both inputs go
        // through the same parser.
        setup.lines.push_back({xpp::parseXrayLine(symbol + ":" + family), {}});
    }
    if (line.byDifference) setup.options.byDifference = xpp::atomicNumberOf(*line.byDifference);
    if (line.oxides) {
        std::vector<int> cations;
        for (const xpp::AnalysedLine& l : setup.lines) cations.push_back(l.line.atomicNumber);
        // The element found by difference has no line in the file, yet it can carry oxygen and may
        // be named in --ratio, so it joins the list.
        if (setup.options.byDifference) cations.push_back(*setup.options.byDifference);
        for (const auto& [symbol, ratio] : line.ratios) {
            const int z = xpp::atomicNumberOf(symbol);
            // Checked for each file, since files may hold different elements: a ratio for SI fails
            // a file without silicon and leaves the others to run.
            if (std::find(cations.begin(), cations.end(), z) == cations.end())
                throw AnalysisError("--ratio names " + symbol + ", which is not an element of " + file);
        }
        for (const int z : cations) {
            const auto given = line.ratios.find(xpp::symbolOf(z));
            // A ratio from the command line takes precedence over the usual one. The lookup works
            // because the map is keyed by upper-case symbol, so symbolOf has to give the same
            // spelling.
            const double ratio = given != line.ratios.end() ? given->second : usualOxygenRatio(z);
            // An element with ratio zero gets no entry at all, and the lookup further down then
            // reports 0 for it.
            if (ratio > 0) setup.options.oxygenRatios.push_back({z, ratio});
        }
    }

    std::vector<double> kRatios;
    if (line.kRatios) {
        // With --kratios the intensity column already holds k-ratios and is taken over unchanged;
        // no detector file is opened on this path.
        for (int i = 1; i <= table.elementCount; ++i) kRatios.push_back(table[i].intensity);
    } else {
        const fs::path detectorPath = instrumentFile(line.detector, path, "spt.dat");
        // The layers must be in the analysis before refuseUnusableAnalysis examines it and before
        // the first stage receives them.
        analysis.layers = readDetectorText(detectorPath.string(), readFileAt(detectorPath));
        MethodOptions standardless;
        standardless.method = Method::zafquant;
        refuseUnusableAnalysis(standardless, analysis);
        const PerElement k = zaf::firstStageKRatios(table, analysis.conditions, analysis.layers,
                                                    zaf::zafquantFirstStage);
        // The first stage also counts elements from 1, so the loop shifts its values to the
        // zero-based order of setup.lines.
        for (int i = 1; i <= table.elementCount; ++i) kRatios.push_back(k[static_cast<std::size_t>(i)]);
    }
    quantified.result = xpp::quantifyKRatios(setup, kRatios);

    const xpp::QuantificationResult& result = quantified.result;
    // From here on the per cents rest on weightFraction. The result itself stays as the model
    // returned it, so massFraction and the analytical total are still the values before
    // normalisation.
    if (line.normalisedTotal) {
        quantified.weightFraction = xpp::normalisedFractions(result, *line.normalisedTotal);
    } else {
        for (const xpp::QuantifiedElement& e : result.elements) quantified.weightFraction.push_back(e.massFraction);
    }
    // Sums mass fraction over atomic weight, the relative number of atoms. Shares of 0.01 and 0.03
    // give 25 and 75 atomic per cent. A common scale factor cancels, so normalising changes these
    // values by no more than rounding.
    double moles = 0;
    for (std::size_t i = 0; i < result.elements.size(); ++i)
        moles += quantified.weightFraction[i] / xpp::atomicWeight(result.elements[i].atomicNumber);
    const double oxygenWeight = xpp::atomicWeight(oxygen);
    for (std::size_t i = 0; i < result.elements.size(); ++i) {
        const int z = result.elements[i].atomicNumber;
        const double atoms = quantified.weightFraction[i] / xpp::atomicWeight(z);
        quantified.atomicPercent.push_back(
            storeFloat(checkedDivide(100.0 * atoms, moles, "the atomic per cents"), "the atomic per cent"));
        double ratio = 0;
        for (const xpp::OxygenRatio& r : setup.options.oxygenRatios)
            if (r.atomicNumber == z) ratio = r.oxygenPerAtom;
        quantified.oxygenPerAtom.push_back(ratio);
        // Converts the element's weight into that of its oxide by adding the mass of the bound
        // oxygen. For silicon with ratio 2 the factor is 1 + 2 x 15.999 / 28.085 = 2.139, so a
        // weight fraction of 0.4674 gives about 100 per cent oxide.
        const double oxide = ratio > 0 ? 100.0 * quantified.weightFraction[i] * (1.0 + ratio * oxygenWeight / xpp::atomicWeight(z)) : 0.0;
        quantified.oxidePercent.push_back(storeFloat(oxide, "the oxide per cent"));
    }
    return quantified;
}

// Prints a heading, one row per element and the analytical total. "Mass frac." is the model's own
// value and "Wt%" the normalised one, so the two columns differ by more than the factor 100 when
// the total is not 100 per cent.
void writeTable(std::ostream& out, const XppCommandLine& line, const XppFileResult& q) {
    out << q.file << ": XPP at " << general(q.setup.conditions.beamEnergyKeV) << " keV, take-off "
        << general(q.setup.conditions.takeOffDeg) << " degrees; coefficients " << macTableLabel(line.macTable) << "; "
        << (line.kRatios ? "measured k-ratios" : "standardless k-ratios") << "; "
        << (line.normalisedTotal ? "normalised to " + general(*line.normalisedTotal * 100.0) + " %" : "not normalised")
        << "\n\nElement Line    k-ratio      [Z]      [A]      [F]  Mass frac.     Wt%      At%"
        << (line.oxides ? "  Oxide%" : "") << "  Origin\n";
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xpp::QuantifiedElement& e = q.result.elements[i];
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        char row[256];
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
            // The dash is padded to eight characters, the width of " %7.3f", so that Origin still
            // lines up.
            out << (q.oxygenPerAtom[i] > 0 ? std::string(row) : std::string("       -"));
        }
        out << "  " << originLabel(e.origin) << "\n";
    }
    out << "Analytical total " << fixed(100.0 * q.result.analyticalTotal, 3) << " %, " << q.result.iterations
        << " iterations\n\n";
}

// Column names must stay in the order in which writeCsv emits the values, including the two oxide
// columns, which both functions add under the same condition.
void writeCsvHeader(std::ostream& out, const XppCommandLine& line) {
    out << "file,symbol,line,origin,kRatio,zFactor,aFactor,fFactor,massFraction,weightPercent,atomicPercent"
        << (line.oxides ? ",oxygenRatio,oxidePercent" : "") << ",analyticalTotal,iterations\n";
}

void writeCsv(std::ostream& out, const XppCommandLine& line, const XppFileResult& q) {
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xpp::QuantifiedElement& e = q.result.elements[i];
        const bool measured = e.origin == xpp::ElementOrigin::measured;
        // Each row repeats the file name, total and iterations so that it can be read alone. For
        // an unmeasured element the line is empty and the three commas stand for four empty
        // fields, keeping the column count equal. Oxide columns depend on the option and not on
        // the element, so an element without a ratio shows 0.
        out << csvField(q.file) << "," << xpp::symbolOf(e.atomicNumber) << ","
            << (measured ? lineLabel(q.setup.lines[i].line) : "") << "," << originLabel(e.origin) << ","
            << (measured ? general(e.kRatio) + "," + general(e.zFactor) + "," + general(e.aFactor) + "," +
                               general(e.fFactor)
                         : std::string(",,,"))
            << "," << general(e.massFraction) << "," << general(100.0f * q.weightFraction[i]) << ","
            << general(q.atomicPercent[i]);
        if (line.oxides) out << "," << general(q.oxygenPerAtom[i]) << "," << general(q.oxidePercent[i]);
        out << "," << general(q.result.analyticalTotal) << "," << q.result.iterations << "\n";
    }
}

void writeJson(std::ostream& out, const XppCommandLine& line, const XppFileResult& q, bool first) {
    // The separator goes before each object except the first, so the last one leaves no trailing
    // comma. Here normalisedTotal is a fraction, 1 for 100 per cent, whereas weightPercent below
    // is in per cent.
    out << (first ? "" : ",\n") << "{\"file\": " << jsonString(q.file) << ", \"model\": \"xpp\", \"mac\": \""
        << xpp::nameOf(line.macTable) << "\", \"kRatios\": " << (line.kRatios ? "\"measured\"" : "\"standardless\"")
        << ", \"normalisedTotal\": " << (line.normalisedTotal ? general(*line.normalisedTotal) : "null")
        << ", \"analyticalTotal\": " << general(q.result.analyticalTotal) << ", \"iterations\": " << q.result.iterations
        << ", \"elements\": [";
    for (std::size_t i = 0; i < q.result.elements.size(); ++i) {
        const xpp::QuantifiedElement& e = q.result.elements[i];
        out << (i ? ", " : "") << "{\"symbol\": \"" << xpp::symbolOf(e.atomicNumber) << "\", \"origin\": \""
            << originLabel(e.origin) << "\"";
        // Keys that do not apply are left out instead of being written as null, so a reader has to
        // expect elements without line, k-ratio or factors; the oxide keys below work the same
        // way.
        if (e.origin == xpp::ElementOrigin::measured)
            out << ", \"line\": \"" << lineLabel(q.setup.lines[i].line) << "\", \"kRatio\": " << general(e.kRatio)
                << ", \"zFactor\": " << general(e.zFactor) << ", \"aFactor\": " << general(e.aFactor)
                << ", \"fFactor\": " << general(e.fFactor);
        out << ", \"massFraction\": " << general(e.massFraction)
            << ", \"weightPercent\": " << general(100.0f * q.weightFraction[i])
            << ", \"atomicPercent\": " << general(q.atomicPercent[i]);
        if (line.oxides && q.oxygenPerAtom[i] > 0)
            out << ", \"oxygenRatio\": " << general(q.oxygenPerAtom[i]) << ", \"oxidePercent\": " << general(q.oxidePercent[i]);
        out << "}";
    }
    out << "]}";
}

// Quantifies the operands in order, independently of each other. What frames the output is written
// outside the loop, so JSON remains a complete, possibly empty, array even if every file fails.
int runFiles(const XppCommandLine& line, std::ostream& out, std::ostream& err) {
    int failed = 0;
    bool first = true;
    if (line.format == "csv") writeCsvHeader(out, line);
    if (line.format == "json") out << "[\n";
    for (const std::string& file : line.operands) {
        try {
            const XppFileResult q = quantifyFile(line, file);
            if (line.format == "table")
                writeTable(out, line, q);
            else if (line.format == "csv")
                writeCsv(out, line, q);
            else
                writeJson(out, line, q, first);
            // Cleared only after a file has been written. If the first file fails, the second
            // still counts as first and gets no leading comma.
            first = false;
        } catch (const AnalysisError& error) {
            ++failed;
            // Results are pushed out before the message, so both appear in the right order when
            // they share a terminal.
            out.flush();
            const std::string message = error.what();
            // Adds the file name unless the message already begins with it. "a.dat: no element
            // lines" stays as it is, while an error that begins with the path of a conditions file
            // gets "a.dat: " in front.
            err << "xquant: " << (message.rfind(file, 0) == 0 ? message : file + ": " + message) << std::endl;
        }
    }
    if (line.format == "json") out << "\n]\n";
    if (failed > 0)
        err << "xquant: " << failed << " of " << line.operands.size() << " files could not be quantified" << std::endl;
    return failed > 0 ? exitSomeFailed : exitDone;
}

}  // namespace

// Decides from the raw arguments, before any parsing, whether they belong to the XPP commands. mac
// and predict qualify whatever model is named, which lets parseXpp give its own message for
// "--model legacy".
bool isXppCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    if (arguments[0] == "mac" || arguments[0] == "predict") return true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Words after "--" are not examined, so a file named like the option does not select the
        // model.
        if (arguments[i] == "--") break;
        if (lowerCased(arguments[i]) == "--model=xpp") return true;
        // The bound check comes first, so a trailing --model without a value is not read past the
        // end.
        if (arguments[i] == "--model" && i + 1 < arguments.size() && lowerCased(arguments[i + 1]) == "xpp")
            return true;
    }
    return false;
}

bool isXppOnlyOption(const std::string& option) {
    // Cuts off an attached value, so "--normalise=100" is recognised as "--normalise". Without an
    // equals sign find returns npos and substr keeps the whole text.
    const std::string name = option.substr(0, option.find('='));
    return name == "--mac" || name == "--by-difference" || name == "--normalise" || name == "--normalize" ||
           name == "--composition";
}

// Passes parsing and running to runCommand as two callbacks. parseXpp lets through mac, predict
// and zafquant only, so whatever is neither of the first two goes to runFiles.
int runXppCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return runCommand(
        err, "the analyses", [&] { return parseXpp(arguments); },
        [&](const XppCommandLine& line) {
            if (line.command == "mac") return runMac(line, out);
            if (line.command == "predict") return runPredict(line, out);
            return runFiles(line, out, err);
        });
}

// The raw string is returned exactly as typed, including the line break it starts with. The
// defaults it describes are set elsewhere, in XppCommandLine and parseXpp, and have to be changed
// together with this text.
std::string xppHelp() {
    return R"(
The XPP matrix correction (Pouchou & Pichoir 1991, with Reed's characteristic fluorescence), B to U:
  xquant zafquant --model xpp [options] FILE...
  xquant mac SYMBOL:LINE ABSORBER... [--mac heinrich|xraylib]
  xquant predict --composition SYM=C,... --lines SYM:LINE,... [--conditions FILE] [--mac ...] [--format ...]

  --model legacy|xpp    legacy (the default): zafquant's own correction, unchanged; xpp: the XPP model,
                        from measured k-ratios (--kratios) or after zafquant's standardless first stage
  --mac heinrich|xraylib
                        mass absorption coefficients: Heinrich 1986 with Pouchou & Pichoir's 1991
                        values for light elements and special pairs (default), or xraylib's CS_Total
  --by-difference SYM   an element not measured: its mass fraction is 1 minus all the others
  --oxides, --ratio SYM=R,...
                        oxygen by stoichiometry as part of the specimen inside the correction
  --normalise none|100|TOTAL
                        scale the mass fractions to add up to TOTAL per cent (default: none with
                        --kratios, 100 for standardless k-ratios); the analytical total is always shown
  Lines are SYMBOL:FAMILY with an optional a or b: FE:K, CU:LA, AU:MB.

Examples:
  xquant zafquant --model xpp --kratios --by-difference O kratios.dat
  xquant mac FE:K NI
  xquant predict --model xpp --composition FE=0.6,NI=0.4 --lines FE:K,NI:K --conditions Cond.dat
)";
}

}  // namespace xq
