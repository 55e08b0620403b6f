// The XPP subcommands' command line.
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
#include "cli/option_readers.h"
#include "cli/quantification_run.h"
#include "cli/output_text.h"
#include "cli/quantification_run.h"
#include "cli/xpp_command_line.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

// Turns the words after the command into an XppCommandLine and refuses unknown options and
// combinations that cannot run with a UsageError. The scan mostly records values; rules that span
// several options are checked after it, so they hold in whatever order the options come. A source
// of analyses, when given, is offered each option first and gets the instrument files once the
// scan is done. completeXppQuantification holds the rules of a quantifying command and sets its
// default normalisation. The remaining functions turn conditions, lines and coefficient tables
// into the model's input and the wording of the outputs.
XppCommandLine parseXpp(const std::vector<std::string>& arguments, AnalysisSource* source) {
    XppCommandLine line;
    line.command = arguments.at(0);
    bool modelGiven = false;
    OptionScanner scan(arguments, 1);
    while (scan.nextOption(line.operands)) {
        const std::string& argument = scan.name();
        const auto value = [&scan] { return scan.value(); };
        const auto flag = [&scan] { scan.flag(); };
        // An option the source accepts never reaches the tests below, so a name known to both
        // belongs to the source.
        if (source && source->readOption(scan, false)) {
            continue;
        } else if (argument == "--model") {
            const std::string model = lowerCased(value());
            if (model == "legacy" && (line.command == "mac" || line.command == "predict"))
                throw UsageError("xquant " + line.command + " has the XPP model only");
            if (model != "xpp") throw UsageError("--model is legacy or xpp");
            modelGiven = true;
        } else if (argument == "--mac") {
            line.macTable = macTableOption(value());
        } else if (argument == "--kratios") {
            flag();
            line.kRatios = true;
        } else if (argument == "--by-difference") {
            line.byDifference = upperCased(value());
        } else if (argument == "--oxides") {
            flag();
            line.oxides = true;
        } else if (argument == "--ratio") {
            for (const auto& [symbol, ratio] : ratioListOption<float>("--ratio", value()))
                line.ratios[upperCased(symbol)] = ratio;
            // Giving ratios implies --oxides, so the check for mac and predict below catches
            // --ratio through this flag too.
            line.oxides = true;
        } else if (argument == "--normalise" || argument == "--normalize") {
            line.normaliseGiven = true;
            const std::optional<float> total = normaliseOption<float>(value());
            // Clearing first lets a later "none" undo an earlier total. The option counts in per
            // cent and the field in mass fraction: 98 is stored as 0.98.
            line.normalisedTotal.reset();
            if (total) line.normalisedTotal = *total / 100.0;
        } else if (argument == "--conditions") {
            line.conditions = value();
        } else if (argument == "--detector") {
            line.detector = value();
        } else if (argument == "--format") {
            line.format = outputFormatOption(value());
        } else if (argument == "--composition") {
            line.composition = value();
        } else if (argument == "--lines") {
            line.lines = value();
        } else if (argument == "--intensity" && line.command == "predict") {
            flag();
            line.intensity = true;
        } else if (argument == "--detector-model" && line.command == "predict") {
            line.detectorModel = value();
        } else {
            throw UsageError(argument + " is not an option of " +
                                (line.command == "mac" || line.command == "predict" ? "xquant " + line.command
                                                                                     : "--model xpp"));
        }
    }
    // This has to follow the scan, because --conditions and --detector may stand anywhere on the
    // line.
    if (source) {
        source->checkOptions(false, "");
        source->useInstrumentFiles(line.conditions, line.detector);
    }
    const bool quantifying = line.command != "mac" && line.command != "predict";
    if (quantifying) {
        completeXppQuantification(line, modelGiven);
    } else {
        if (line.kRatios || line.byDifference || line.oxides || line.normaliseGiven || line.detector)
            throw UsageError("--kratios, --by-difference, --oxides, --ratio, --normalise and --detector are "
                                "for quantifying measurement files");
    }
    if (line.command == "mac") {
        if (line.operands.size() < 2)
            throw UsageError("xquant mac takes a line and one or more absorbers: xquant mac FE:K NI");
        // An explicit --model xpp still passes here, since modelGiven is not part of the line.
        if (line.conditions || !line.composition.empty() || !line.lines.empty() || line.format != OutputFormat::table)
            throw UsageError("xquant mac takes --mac only");
    }
    if (line.command == "predict") {
        if (line.composition.empty() || line.lines.empty())
            throw UsageError("xquant predict needs --composition SYM=C,... and --lines SYM:LINE,...");
        if (!line.operands.empty()) throw UsageError("xquant predict takes no file operands");
    }
    return line;
}

// The tests go from the command to its operands and the first that fails gives the message, so a
// wrong command is reported before a missing file.
void completeXppQuantification(XppCommandLine& line, bool modelGiven) {
    if (line.command == "map") throw UsageError("xquant map has the legacy model only");
    if (line.command != "zafquant") throw UsageError("--model xpp is for zafquant (xquant zafquant --model xpp ...)");
    if (!modelGiven) throw UsageError("this command line needs --model xpp");
    if (!line.composition.empty()) throw UsageError("--composition is for xquant predict");
    if (line.kRatios && line.detector) throw UsageError("--kratios reads no detector file: the first stage is skipped");
    if (line.operands.empty()) throw UsageError("no measurement file given");
    // Measured k-ratios keep their analytical total; standardless k-ratios have none.
    if (!line.normaliseGiven && !line.kRatios) line.normalisedTotal = 1.0;
}

// Beam energy and take-off angle from a Cond.dat; XPP takes the beam at normal incidence.
xpp::Conditions xppConditionsOf(const AnalysisConditions& conditions, const std::string& label) {
    // The comparison is exact: even a tilt of 0.1 degrees is refused, not rounded away.
    if (conditions.tiltDeg != 0)
        throw AnalysisError(label + ": the XPP model takes the beam at normal incidence, and the specimen tilt is " +
                            general(conditions.tiltDeg) + " degrees");
    return {conditions.voltageKv, conditions.takeOffDeg};
}

std::string lineLabel(const xpp::XrayLine& line) {
    // Indexed by the numeric value of the line's family, so the order here must follow that of the
    // enumerators. Any branch other than alpha is labelled "b".
    static constexpr const char* families[] = {"K", "L", "M"};
    return std::string(families[static_cast<int>(line.family)]) +
           (line.branch == xpp::LineBranch::alpha ? "a" : "b");
}

// Returns string literals, which live as long as the program, so callers may keep the pointer.
const char* macTableLabel(xpp::MacTable table) {
    return table == xpp::MacTable::heinrich ? "Heinrich 1986 with Pouchou & Pichoir 1991" : "xraylib CS_Total";
}

}  // namespace xq
