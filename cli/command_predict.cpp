// `xquant predict`: the k-ratios the XPP model gives for a known composition.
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
#include "cli/command_options.h"
#include "cli/quantification_run.h"
#include "cli/standardless_quantify.h"
#include "cli/xpp_command_line.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Predicts what a specimen of known composition gives, either as k-ratios with their Z, A and F
// factors or, with --intensity, as line intensities for a detector. Both ways start from the same
// inputs: the conditions read from Cond.dat, the requested lines in a QuantificationSetup and the
// composition as a Material. The intensity way hands these to its own writer and returns early.
// The k-ratio way pairs result i with line i of the setup, so the order of --lines is the order of
// the output in the three formats.
int runPredict(const XppCommandLine& line, std::ostream& out) {
    // There is no measurement file beside which Cond.dat could lie, so without --conditions the
    // working directory is searched.
    const fs::path conditionsPath = line.conditions ? *line.conditions : findFile(".", "Cond.dat");
    const AnalysisConditions read =
        readConditionsText(conditionsPath.string(), readFileAt(conditionsPath), Method::zafquant);
    xpp::QuantificationSetup setup;
    setup.conditions = xppConditionsOf(read, conditionsPath.string());
    setup.options.macTable = line.macTable;
    // The second member stays at its default, since a prediction has no measured value to give.
    // FE:K,NI:K makes two entries, in that order.
    for (const std::string& item : splitAt(line.lines, ',')) setup.lines.push_back({xpp::parseXrayLine(item), {}});
    xpp::Material specimen;
    for (const auto& [symbol, fraction] : compositionOption<float>("--composition", line.composition)) {
        const int z = xpp::atomicNumberOf(symbol);
        // Compares atomic numbers and not the text, so two spellings that lead to the same element
        // count as a repeat. Without this check the specimen could hold two constituents for one
        // element.
        for (const xpp::Constituent& c : specimen)
            if (c.atomicNumber == z) throw UsageError("--composition names " + symbol + " twice");
        specimen.push_back({z, fraction});
    }
    // This is checked after Cond.dat and the composition have been read, so an error thrown by
    // either of those is reported first. Nothing has been written to the output by then.
    if (line.detectorModel && !line.intensity) throw UsageError("--detector-model is for predict --intensity");
    if (line.intensity) {
        std::vector<xpp::XrayLine> lines;
        for (const xpp::AnalysedLine& l : setup.lines) lines.push_back(l.line);
        // The writer gets the model and, apart from it, whether the user named one, because after
        // the default is filled in the model alone no longer tells.
        const detector::DetectorModel d = detectorModelOf(line.detectorModel.value_or(detector::defaultDetectorName));
        writePredictedIntensities(specimen, lines, setup.conditions, line.macTable, d, line.detectorModel.has_value(),
                                  line.format, out);
        return exitDone;
    }
    // The loops below run to k.size() and index setup.lines with the same i, so there must be a
    // line for each prediction.
    const std::vector<xpp::LinePrediction> k = xpp::predictKRatios(setup, specimen);
    if (line.format == OutputFormat::table) {
        // The headings are spaced by hand to fit the row format below: k-ratio ends at column 22
        // and [Z] at column 31. A changed width there needs a changed heading here.
        out << "XPP prediction at " << general(setup.conditions.beamEnergyKeV) << " keV, take-off "
            << general(setup.conditions.takeOffDeg) << " degrees; coefficients " << macTableLabel(line.macTable)
            << "\n\nElement Line   k-ratio      [Z]      [A]      [F]\n";
        for (std::size_t i = 0; i < k.size(); ++i) {
            // A row with its fields at their set widths takes 50 characters with the line break,
            // and snprintf cuts a longer one at the buffer's end.
            char row[128];
            std::snprintf(row, sizeof row, "%-7s %-4s %9.5f %8.4f %8.4f %8.4f\n",
                          xpp::symbolOf(setup.lines[i].line.atomicNumber).c_str(),
                          lineLabel(setup.lines[i].line).c_str(), k[i].kRatio, k[i].zFactor, k[i].aFactor,
                          k[i].fFactor);
            out << row;
        }
    } else if (line.format == OutputFormat::csv) {
        // Symbols and line labels go out without CSV quoting, which holds as long as neither
        // contains a comma or a quote.
        out << "symbol,line,kRatio,zFactor,aFactor,fFactor\n";
        for (std::size_t i = 0; i < k.size(); ++i)
            out << xpp::symbolOf(setup.lines[i].line.atomicNumber) << "," << lineLabel(setup.lines[i].line) << ","
                << general(k[i].kRatio) << "," << general(k[i].zFactor) << "," << general(k[i].aFactor) << ","
                << general(k[i].fFactor) << "\n";
    } else {
        // The labels are put between quotes without escaping, so they must not hold a quote or a
        // backslash. The format test has no further case: what is neither table nor csv is written
        // as JSON.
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

// Parsing and running are passed as two functions, so that parseAndRun can call them in turn with
// the error stream at hand; the results themselves go to the output stream.
int runPredictCommand(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the analyses", [&] { return parseXpp(withWords({"predict"}, arguments)); },
        [&](const XppCommandLine& line) { return runPredict(line, streams.out); });
}

}  // namespace

// Gives the const object external linkage, without which it would be private to this source file.
extern const Subcommand predictCommand;
const Subcommand predictCommand{
    "predict",
    "xquant predict --composition SYM=C,... --lines SYM:LINE,... [--conditions FILE] [--mac ...] [--format ...]",
    R"(  --composition SYM=C,...
                        the specimen's mass fractions
  --lines SYM:LINE,...  the lines whose k-ratios are predicted (FE:K, CU:LA, AU:MB)
  --conditions FILE     Cond.dat to use (default: Cond.dat in the working directory)
  --mac heinrich|xraylib
                        mass absorption coefficients (default heinrich)
  --model xpp           the model (XPP is the only one)
  --format table|csv|json
                        output form (default table)
  --intensity           in place of k-ratios: the intensity the material generates and emits in each
                        line per electron and steradian, from physics, and what the detector records
  --detector-model NAME|FILE
                        with --intensity: the detector (default polymer-si-grid)
)",
    R"(The k-ratios against pure-element standards, and the Z, A and F factors, that the XPP matrix
correction (Pouchou & Pichoir 1991, with Reed's characteristic fluorescence) gives for a specimen of
known composition.

Examples:
  xquant predict --model xpp --composition FE=0.6,NI=0.4 --lines FE:K,NI:K --conditions Cond.dat
  xquant predict --model xpp --intensity --composition FE=1 --lines FE:K,FE:L --conditions Cond.dat
)",
    runPredictCommand};

}  // namespace xq
