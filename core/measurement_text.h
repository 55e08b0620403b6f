// The text of a measurement file as the four programs read it, written from intensities found
// elsewhere (a fitted spectrum): five header lines, then one line per element.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace xq {

/// What the five header lines say. Text that the programs' record rule would cut (commas, double
/// quotes, control characters) is written as blanks, and a line is cut to headerTextLimit bytes,
/// so that the header is always exactly five records.
struct MeasurementHeader {
    std::string spectrumName;           ///< the spectrum file's name, without its directory
    std::string title;                  ///< the spectrum's own title
    std::optional<double> beamKv, liveTimeS;
    std::string method;                 ///< how the intensities were found
};

/// One element line: "SY L" and its intensity in the last 15 columns. Anything but one or two
/// upper-case letters and one line letter is an AnalysisError.
struct MeasurementEntry {
    std::string symbol;  ///< one or two letters, upper case
    std::string line;    ///< the family letter: "K", "L" or "M"
    double intensity;    ///< stored as a float; one beyond the float range is an AnalysisError
};

/// Longest header line written, in bytes: well inside the 255 characters of a record.
inline constexpr std::size_t headerTextLimit = 200;

/// One element line without its line end: the symbol in two columns, a blank, the line letter, two
/// blanks, and the intensity's shortest float text right-aligned in 15 columns ("FE K        62274.22").
std::string elementRecordText(const MeasurementEntry& entry);

/// The whole file, lines ended by CR LF.
std::string measurementFileText(const MeasurementHeader& header, const std::vector<MeasurementEntry>& entries);

}  // namespace xq
