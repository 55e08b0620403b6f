// The command line of xquant's XPP subcommands (`mac`, `predict`, `zafquant --model xpp`) and
// what their outputs share.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/option_readers.h"
#include "cli/output_text.h"
#include "core/records.h"
#include "xpp/xpp.h"

namespace xq {

class AnalysisSource;

struct XppCommandLine {
    std::string command;  ///< "mac", "predict" or a method
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    bool kRatios = false;
    std::optional<std::string> byDifference;
    bool oxides = false;
    std::map<std::string, double> ratios;  ///< by upper-case symbol
    std::optional<double> normalisedTotal;  ///< mass fraction sum asked for; none: not normalised
    bool normaliseGiven = false;
    std::optional<std::filesystem::path> conditions;
    std::optional<std::filesystem::path> detector;
    OutputFormat format = OutputFormat::table;
    std::string composition;
    std::string lines;
    bool intensity = false;                    ///< predict: the intensities from physics
    std::optional<std::string> detectorModel;  ///< predict --intensity: the detector
    std::vector<std::string> operands;
};


/// Reads an XPP command line; `arguments[0]` is "mac", "predict" or the method. A `source` of the
/// analyses (spectra) reads its own options in the same pass.
XppCommandLine parseXpp(const std::vector<std::string>& arguments, AnalysisSource* source = nullptr);

/// Refuses the options of a quantifying line (`zafquant --model xpp`) that cannot run together, and
/// sets what they leave to the model: standardless k-ratios are normalised to 100 % unless
/// --normalise says otherwise. `modelGiven`: --model xpp was given.
void completeXppQuantification(XppCommandLine& line, bool modelGiven);

/// Beam energy and take-off angle from a Cond.dat; XPP takes the beam at normal incidence.
xpp::Conditions xppConditionsOf(const AnalysisConditions& conditions, const std::string& label);

/// "Ka", "Lb" ...
std::string lineLabel(const xpp::XrayLine& line);

/// The reference of a table of mass absorption coefficients.
const char* macTableLabel(xpp::MacTable table);

}  // namespace xq
