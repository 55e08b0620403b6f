// The standardless forms of xquant: `quantify --model xpp` without standards, the intensities
// `predict --intensity` prints, and the detector they use (`--detector-model NAME|FILE`).
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/option_readers.h"
#include "detector/detector_model.h"
#include "spectrum/emsa_file.h"
#include "standardless/spectrum_analysis.h"
#include "standards/standards_analysis.h"
#include "xpp/xpp.h"

namespace xq {

/// "measured", "by difference" or "by stoichiometry", as quantify's outputs name an element's origin.
const char* originName(xpp::ElementOrigin origin);

/// A built-in detector by name, else the detector file of that name; a UsageError naming both
/// when it is neither.
detector::DetectorModel detectorModelOf(const std::string& nameOrFile);

/// What `xquant quantify` without --standard needs.
struct StandardlessRequest {
    std::vector<std::string> unknowns;
    std::vector<int> elements;  ///< --elements; empty: found in each spectrum
    std::vector<int> strip;
    std::optional<int> byDifference;
    bool oxides = false;
    std::map<int, double> ratios;
    xpp::MacTable mac = xpp::MacTable::heinrich;
    std::optional<double> resolutionEv;
    std::optional<double> takeOffDeg;
    std::optional<std::string> detectorModel;
    OutputFormat format = OutputFormat::table;
    /// Elements measured against standards, mixed with the standardless ones.
    std::vector<standards::StandardUse> standards;
    standards::DoseRule doseRule = standards::DoseRule::liveTimeTimesProbeCurrent;
};

struct QuantifyLine;

/// The standardless part of a quantify command line, as quantify and map quantify both read it.
StandardlessRequest standardlessRequestOf(const QuantifyLine& line, const std::vector<int>& elements,
                                          const std::optional<std::string>& detectorModel);

/// The options of the standardless analysis of each unknown.
standardless::SpectrumAnalysisOptions analysisOptionsOf(const StandardlessRequest& request);

/// An unknown's spectrum as quantify reads it: "File not found: FILE" when missing, the file's
/// name as its title when it has none.
spectrum::EmsaSpectrum unknownSpectrumOf(const std::string& file);

/// Quantifies every unknown; notes and warnings to `err`. Exit status as quantify's.
int runStandardlessQuantify(const StandardlessRequest& request, std::ostream& out, std::ostream& err);

/// The elements of an --elements list (SYM,SYM,...): a UsageError for an unknown symbol.
std::vector<int> elementListOf(const std::string& text, const std::string& option);

/// `predict --intensity`: per line, the intensity the material generates and emits per electron
/// and steradian, and what the detector records of it.
void writePredictedIntensities(const xpp::Material& material, const std::vector<xpp::XrayLine>& lines,
                               const xpp::Conditions& conditions, xpp::MacTable mac,
                               const detector::DetectorModel& detector, bool detectorNamed, OutputFormat format,
                               std::ostream& out);

}  // namespace xq
