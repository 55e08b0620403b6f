// `xquant quantify --model xpp --standard SYM=FILE[:MATERIAL] ... UNKNOWN.msa...`: unknowns
// quantified against measured standards, from their EMSA spectra to a composition.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "spectrum/line_data.h"
#include "standards/measured_spectrum.h"
#include "standards/standards_analysis.h"
#include "xpp/mass_absorption.h"

namespace xq {

struct StandardArgument {
    int atomicNumber = 0;
    std::optional<spectrum::Family> family;
    std::vector<std::string> files;
    std::string material;
};

enum class QuantifyFormat { table, csv, json };

struct QuantifyLine {
    std::vector<StandardArgument> standards;
    std::vector<int> strip;
    std::optional<int> byDifference;
    bool oxides = false;
    std::map<int, double> ratios;
    std::optional<double> normaliseTo;
    xpp::MacTable mac = xpp::MacTable::heinrich;
    bool doseFromCounts = false;
    std::optional<double> resolutionEv;
    std::optional<double> takeOffDeg;
    QuantifyFormat format = QuantifyFormat::table;
    std::vector<std::string> unknowns;
};

/// The options of `xquant quantify` from arguments[first...]; `command` names the command in
/// messages. `ownOption`, when given, is offered every option first and takes those it returns
/// true for (the options of a command that adds its own to these).
QuantifyLine parseQuantifyLine(const std::vector<std::string>& arguments, std::size_t first, const char* command,
                               const std::function<bool(OptionScanner&)>& ownOption);

/// The recipe of the analysis the options ask for: the standards read (each file once), the
/// elements stripped, by difference and oxygen by stoichiometry.
standards::AnalysisRecipe recipeOf(const QuantifyLine& line, standards::DoseRule rule);

/// An unknown or standard spectrum as `xquant quantify` reads it.
standards::MeasuredSpectrum readSpectrum(const std::string& file, standards::DoseRule rule,
                                         const std::optional<double>& takeOffDeg);

/// True for the command line of `xquant quantify`.
bool isStandardsCommandLine(const std::vector<std::string>& arguments);

/// Runs `xquant quantify`; the exit statuses are xquant's.
int runStandardsCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

/// The `xquant quantify` part of --help.
std::string standardsHelp();

}  // namespace xq
