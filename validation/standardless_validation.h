// The standardless section of the validation report: the cross sections against the authors'
// values, the window against its reference figure, pure-element intensities, and standardless
// compositions of spectra simulated with other physics than the analysis's own, with the error
// distribution per kind of line that the results' error bands come from.
#pragma once

#include <string>
#include <vector>

#include "standardless/error_band.h"

namespace xq {

/// One measured element of one simulated analysis.
struct StandardlessError {
    std::string specimen;
    std::string configuration;
    std::string line;  ///< "FE Ka"
    LineFamily family = LineFamily::K;
    standardless::EnergyBand energy = standardless::EnergyBand::below1Kev;
    standardless::OvervoltageBand overvoltage = standardless::OvervoltageBand::below2;
    double beamKv = 0;
    double trueFraction = 0;
    double foundFraction = 0;
    double relativeError() const { return foundFraction / trueFraction - 1.0; }
};

/// Every simulated analysis of the validation set.
std::vector<StandardlessError> simulatedStandardlessErrors();

/// The report section (Markdown, from "## Standardless analysis" on); `exampleResults` is the
/// text of the public example spectra's analyses, or empty when they were not at hand.
std::string standardlessReport(const std::vector<StandardlessError>& errors, const std::string& exampleResults);

/// The rows of the error-band table as the library's source holds them.
std::string errorBandTable(const std::vector<StandardlessError>& errors);

}  // namespace xq
