// The options of `xquant quantify` (the standards, the elements stripped, by difference and by
// stoichiometry, normalisation, MAC table, dose, resolution, take-off, output form) and the
// analysis recipe they ask for, read once for every command that quantifies against standards.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "spectrum/line_data.h"
#include "standards/measured_spectrum.h"
#include "standards/standards_analysis.h"
#include "xpp/mass_absorption.h"

namespace xq {

struct StandardArgument {
    int atomicNumber = 0;
    std::optional<LineFamily> family;
    std::vector<std::string> files;
    std::string material;
};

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
    OutputFormat format = OutputFormat::table;
    std::vector<std::string> unknowns;
};

/// The options of `xquant quantify` from arguments[first...], the operands into `unknowns`;
/// `command` names the command in messages. `ownOption`, when given, is offered every option first
/// and takes those it returns true for (the options of a command that adds its own to these).
/// Without `standardsRequired` a line with no --standard is read as well (the standardless form).
QuantifyLine parseQuantifyLine(const std::vector<std::string>& arguments, std::size_t first, const char* command,
                               const std::function<bool(OptionScanner&)>& ownOption = {},
                               bool standardsRequired = true);

/// A spectrum as the analysis against standards reads it ("File not found: NAME" when missing),
/// its take-off angle replaced when `takeOffDeg` is given.
standards::MeasuredSpectrum readMeasuredSpectrum(const std::string& file, standards::DoseRule rule,
                                                 const std::optional<double>& takeOffDeg);

/// Quantifies every unknown in turn with `quantifyOne`: an AnalysisError of one is reported on
/// `err` ("xquant: FILE: message", the file named once) after what `out` holds so far, and the next
/// is taken; at the end the count of those that failed. The exit status of quantify: exitDone, or
/// exitSomeFailed when any failed.
int quantifyEach(const std::vector<std::string>& unknowns, std::ostream& out, std::ostream& err,
                 const std::function<void(const std::string& file)>& quantifyOne);

/// The recipe the options ask for: the standards read (each file once), the elements stripped, by
/// difference, oxygen by stoichiometry and the oxide ratios.
standards::AnalysisRecipe recipeOf(const QuantifyLine& line, standards::DoseRule rule);

}  // namespace xq
