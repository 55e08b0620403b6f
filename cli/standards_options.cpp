/*
 * Reads the command line of a quantification against standards and turns it into the recipe the
 * analysis runs on. parseQuantifyLine collects options and operands without opening a spectrum;
 * recipeOf then reads the standards' spectra, parses their materials and settles how oxygen is
 * treated. quantifyEach is the loop over the unknowns, which reports one that fails and goes on to
 * the next. Malformed options are thrown as UsageError and faults of the input as AnalysisError, a
 * difference parseAndRun turns into messages and exit statuses.
 */
#include "cli/standards_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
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
#include "cli/subcommand.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "xquant/map_files.h"
#include "cli/output_text.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Atomic number of oxygen, which recipeOf treats apart: either measured against a standard or
// formed from the cations.
constexpr int oxygen = 8;

// Turns the AnalysisError of an unknown symbol into a UsageError, so that the message names the
// option and parseAndRun adds the pointer to --help.
int elementOf(const std::string& symbol, const std::string& option) {
    try {
        return xpp::atomicNumberOf(symbol);
    } catch (const AnalysisError&) {
        throw UsageError(option + ": \"" + shownExcerpt(symbol) + "\" is no element from B to U");
    }
}

// SYM[:L]=FILE[+FILE...][:MATERIAL]
StandardArgument standardOf(const std::string& text) {
    // The first equals sign divides the element from the files, so a later one stays in the file
    // name. "=a.msa" and "SI=" are both refused here; the code below relies on text on either
    // side.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw UsageError("--standard takes SYM=FILE[:MATERIAL] (SI=sio2.msa:SiO2), not \"" + shownExcerpt(text) + "\"");
    StandardArgument s;
    std::string element = text.substr(0, equals);
    // "SI:L" gives the family L and the element "SI"; without a colon the family stays unset. The
    // letter has to be cut off before elementOf, which takes a bare symbol.
    if (const std::size_t colon = element.find(':'); colon != std::string::npos) {
        const std::string letter = upperCased(element.substr(colon + 1));
        if (letter != "K" && letter != "L" && letter != "M")
            throw UsageError("--standard " + shownExcerpt(text) + ": the line is K, L or M, not \"" + shownExcerpt(letter) + "\"");
        s.family = spectrum::familyNamed(letter[0]);
        element = element.substr(0, colon);
    }
    s.atomicNumber = elementOf(element, "--standard");
    std::string rest = text.substr(equals + 1);
    // The first colon ends the file names and the remainder is the material, colons included:
    // "sio2.msa:O:0.53,SI:0.47" gives the file sio2.msa and the material "O:0.53,SI:0.47".
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        s.material = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
        if (s.material.empty()) throw UsageError("--standard " + text + ": an empty material after the colon");
    }
    // Names joined with '+' are spectra of one standard, which standardSpectrum sums later.
    for (const std::string& file : splitAt(rest, '+')) {
        if (file.empty()) throw UsageError("--standard " + text + ": an empty file name");
        s.files.push_back(file);
    }
    return s;
}

}  // namespace

// The list options --standard and --strip add up when repeated, while a repeated single value
// replaces the earlier one. The demands on the line as a whole are checked after the loop, so
// options and operands may come in any order.
QuantifyLine parseQuantifyLine(const std::vector<std::string>& arguments, std::size_t first, const char* command,
                               const std::function<bool(OptionScanner&)>& ownOption, bool standardsRequired) {
    QuantifyLine line;
    bool modelGiven = false;
    OptionScanner scan(arguments, first);
    while (scan.nextOption(line.unknowns)) {
        const std::string& argument = scan.name();
        if (ownOption && ownOption(scan)) continue;
        const auto value = [&scan] { return scan.value(); };
        const auto flag = [&scan] { scan.flag(); };
        if (argument == "--model") {
            if (upperCased(value()) != "XPP")
                throw UsageError("xquant quantify corrects with the XPP model only: --model xpp");
            modelGiven = true;
        } else if (argument == "--standard") {
            line.standards.push_back(standardOf(value()));
        } else if (argument == "--strip") {
            for (const std::string& symbol : splitAt(value(), ',')) line.strip.push_back(elementOf(symbol, "--strip"));
        } else if (argument == "--by-difference") {
            line.byDifference = elementOf(value(), "--by-difference");
        } else if (argument == "--oxides") {
            flag();
            line.oxides = true;
        } else if (argument == "--ratio") {
            for (const auto& [symbol, ratio] : ratioListOption<double>("--ratio", value()))
                line.ratios[elementOf(symbol, "--ratio")] = ratio;
            line.oxides = true;
        } else if (argument == "--normalise" || argument == "--normalize") {
            // The last --normalise wins: the reset clears an earlier total, since the reader may
            // return none. The total is given in per cent and kept as a fraction, so 100 becomes
            // 1.
            line.normaliseTo.reset();
            if (const std::optional<double> total = normaliseOption<double>(value())) line.normaliseTo = *total / 100;
        } else if (argument == "--mac") {
            line.mac = macTableOption(value());
        } else if (argument == "--dose-from-counts") {
            flag();
            line.doseFromCounts = true;
        } else if (argument == "--resolution") {
            line.resolutionEv = positiveOption("--resolution", value());
        } else if (argument == "--take-off") {
            line.takeOffDeg = decimalOption<double>("--take-off", value());
            // The negated comparison also refuses a NaN, which a test for "at most 0" would let
            // through.
            if (!(*line.takeOffDeg > 0) || *line.takeOffDeg > 90)
                throw UsageError("--take-off takes an angle above 0 and at most 90 degrees");
        } else if (argument == "--format") {
            line.format = outputFormatOption(value());
        } else {
            throw UsageError("unknown option " + shownExcerpt(argument) + " for " + command);
        }
    }
    if (!modelGiven) throw UsageError(std::string(command) + " needs --model xpp");
    if (line.standards.empty() && standardsRequired)
        throw UsageError(std::string(command) + " needs a --standard SYM=FILE[:MATERIAL] for each measured element");
    if (line.unknowns.empty()) throw UsageError("no unknown spectrum given");
    return line;
}

standards::MeasuredSpectrum readMeasuredSpectrum(const std::string& file, standards::DoseRule rule,
                                         const std::optional<double>& takeOffDeg) {
    // The error_code overload reports trouble with the path through its argument instead of
    // throwing a filesystem_error, for which parseAndRun has no handler.
    std::error_code error;
    if (!fs::exists(fs::path(file), error)) throw AnalysisError("File not found: " + file);
    standards::MeasuredSpectrum s =
        standards::measuredSpectrum(spectrum::readEmsa(readWholeFile(fs::path(file), file), file), file, rule);
    if (takeOffDeg) s.takeOffDeg = takeOffDeg;
    return s;
}

namespace {

// Standards read once per file, however many elements they serve.
standards::MeasuredSpectrum standardSpectrum(const StandardArgument& s, standards::DoseRule rule,
                                             const std::optional<double>& takeOffDeg,
                                             std::map<std::string, standards::MeasuredSpectrum>& read) {
    std::vector<standards::MeasuredSpectrum> parts;
    for (const std::string& file : s.files) {
        // The key is the name as typed, so one SiO2 file that serves SI and O is read once. The
        // spectrum is copied into parts, which leaves the map's own for the next element.
        auto found = read.find(file);
        if (found == read.end()) found = read.emplace(file, readMeasuredSpectrum(file, rule, takeOffDeg)).first;
        parts.push_back(found->second);
    }
    return standards::summedSpectrum(parts);
}

}  // namespace

int quantifyEach(const std::vector<std::string>& unknowns, std::ostream& out, std::ostream& err,
                 const std::function<void(const std::string& file)>& quantifyOne) {
    std::size_t failed = 0;
    for (const std::string& file : unknowns) {
        try {
            quantifyOne(file);
        } catch (const AnalysisError& error) {
            ++failed;
            // Results written so far go out before the message, so that the two streams keep their
            // order when they share a terminal.
            out.flush();
            const std::string message = error.what();
            err << "xquant: " << (message.rfind(file, 0) == 0 ? message : file + ": " + message) << std::endl;
        }
    }
    if (failed > 0)
        err << "xquant: " << failed << " of " << unknowns.size() << " unknowns could not be quantified" << std::endl;
    return failed > 0 ? exitSomeFailed : exitDone;
}

// Reads the standards first, then copies the plain options, and works out the oxide part last,
// because that depends on whether a standard of oxygen was among them.
standards::AnalysisRecipe recipeOf(const QuantifyLine& line, standards::DoseRule rule) {
    standards::AnalysisRecipe recipe;
    std::map<std::string, standards::MeasuredSpectrum> read;
    bool oxygenMeasured = false;
    for (const StandardArgument& s : line.standards) {
        standards::StandardUse use;
        use.atomicNumber = s.atomicNumber;
        use.family = s.family;
        use.spectrum = standardSpectrum(s, rule, line.takeOffDeg, read);
        use.materialText = s.material;
        if (!s.material.empty()) use.material = standards::parseMaterial(s.material);
        oxygenMeasured = oxygenMeasured || s.atomicNumber == oxygen;
        recipe.standards.push_back(std::move(use));
    }
    recipe.strip = line.strip;
    recipe.byDifference = line.byDifference;
    recipe.macTable = line.mac;
    recipe.resolutionEv = line.resolutionEv;
    recipe.composition.normaliseTo = line.normaliseTo;
    if (line.oxides) {
        // The elements that can bind oxygen are those with a standard and the one by difference. A
        // --ratio for another element would have no effect, so it is refused.
        std::vector<int> cations;
        for (const StandardArgument& s : line.standards) cations.push_back(s.atomicNumber);
        if (line.byDifference) cations.push_back(*line.byDifference);
        for (const auto& [z, ratio] : line.ratios)
            if (std::find(cations.begin(), cations.end(), z) == cations.end())
                throw AnalysisError("--ratio names " + xpp::symbolOf(z) + ", which is neither measured nor by difference");
        for (const int z : cations) {
            if (z == oxygen) continue;
            const auto given = line.ratios.find(z);
            // A ratio from the command line goes before the usual one. A ratio of 0 is still
            // recorded for the oxide per cents but forms no oxygen.
            const double ratio = given != line.ratios.end() ? given->second : usualOxygenRatio(z);
            recipe.composition.oxideRatios.push_back({z, ratio});
            // Oxygen not measured is formed from the cations inside the correction.
            if (!oxygenMeasured && ratio > 0) recipe.oxygenByStoichiometry.push_back({z, ratio});
        }
        // Oxygen by stoichiometry is still fitted (not reported): its K line would otherwise go to
        // its neighbours and stand unexplained in the model.
        if (!oxygenMeasured && std::find(recipe.strip.begin(), recipe.strip.end(), oxygen) == recipe.strip.end())
            recipe.strip.push_back(oxygen);
    }
    return recipe;
}


}  // namespace xq
