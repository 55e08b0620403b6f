// A method's quantification of many analyses, or of a whole map: measurement files and maps of
// intensities by default, the analyses of another source (spectra, spectrum images) when given.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_options.h"
#include "cli/result_output.h"
#include "cli/subcommand.h"
#include "xquant/map_files.h"
#include "xquant/map_run.h"
#include "xquant/xquant.h"

namespace xq {

/// Where a quantification's analyses come from when its files are not measurement files (spectra,
/// spectrum images): the command runs as for measurement files, on the analyses the source gives.
class AnalysisSource {
public:
    virtual ~AnalysisSource() = default;
    /// Reads the source's own option at `scan` (the command line of `xquant map` when `onMap`);
    /// false when it is not one of them. The options are read in one pass with the method's.
    virtual bool readOption(OptionScanner& scan, bool onMap) = 0;
    /// Refuses, once the command line is read, options that cannot run together; `mapLines` is
    /// the map's --lines.
    virtual void checkOptions(bool onMap, const std::string& mapLines) const = 0;
    /// The instrument files named on the command line, in place of what the source holds.
    virtual void useInstrumentFiles(const std::optional<std::filesystem::path>& conditions,
                                    const std::optional<std::filesystem::path>& detector) = 0;
    /// For a map whose command line names no lines: the lines the source chooses (SYMBOL:LINE,...),
    /// its notes on `err`; empty when it chooses none.
    virtual std::string mapLinesOf(std::ostream& err) const = 0;
    /// True when the source chooses a map's lines itself (--elements).
    virtual bool choosesMapLines() const = 0;
    /// The analysis of the operand `file` (element table, measurement, conditions, layers), and the
    /// one-sigma uncertainties of its intensities when they are known; notes go to `err`.
    virtual std::optional<PerElement> readAnalysis(const std::string& file, const MethodOptions& options,
                                                   Analysis& analysis, std::ostream& err) const = 0;
    /// For a map: the conditions and layers in `instruments`, and the intensities of the map
    /// `input`, one value per line of `lines` along the last axis.
    virtual MapArray readMap(const std::string& input, const MethodOptions& options, const ElementTable& lines,
                             Analysis& instruments, unsigned threads, std::ostream& err) const = 0;
};

/// What quantifying measurement files asks for beside the files themselves.
struct FileQuantification {
    MethodOptions options;
    bool oxides = false;                  ///< each element's oxygen ratio: `ratios`, else the usual one
    std::map<std::string, float> ratios;  ///< oxygen ratios by upper-case symbol
    bool uncertainty = false;             ///< counting uncertainties of the per cents
    std::optional<std::filesystem::path> conditions, detector;  ///< none: those beside each file
};

/// --spectrometer: eds or wds (e or w), in any case.
Spectrometer spectrometerOption(const std::string& text);

/// --ratio's pairs as the request holds them: by upper-case symbol, each an element the programs
/// know.
std::map<std::string, float> oxygenRatiosOf(const std::vector<std::pair<std::string, float>>& pairs);

/// Refuses a request whose options cannot run together, in the words of the command line;
/// `spectrometerGiven`: --spectrometer was given.
void checkFileQuantification(const FileQuantification& request, bool spectrometerGiven);

/// One file quantified as `xquant METHOD FILE` quantifies it: its analysis read into `analysis`
/// (the measurement file and its instrument files, or the analysis `source` gives), and the result
/// the writers write (it points into `analysis`). AnalysisError when it cannot be quantified.
QuantifiedFile quantifyFile(const FileQuantification& request, const std::string& file, Analysis& analysis,
                            const AnalysisSource* source, std::ostream& err);

/// Quantifies by the command line `arguments` ("map"?, METHOD, its options and files): measurement
/// files or a map of intensities, or the analyses of `source` when it is given.
int runQuantification(const std::vector<std::string>& arguments, const CommandStreams& streams,
                      AnalysisSource* source);

/// Weight fractions of a map of intensities held in memory, written to `output` (.npy or .csv).
MapSummary quantifyMapInMemory(const PixelQuantifier& quantifier, const MapArray& intensities,
                               const std::filesystem::path& output, const std::vector<std::string>& lineNames,
                               unsigned threads, const MapProgress& progress, bool plain);

/// Draws the progress bar on `err`: `done` of `total` pixels or spectra (`unit`), over the last one.
void drawProgress(std::ostream& err, std::size_t done, std::size_t total, const char* unit);

/// The whole of a file named on the command line; a missing one is "File not found: NAME".
std::string readFileAt(const std::filesystem::path& path);

/// Cond.dat or spt.dat: the file named on the command line (`given`), else the one beside the
/// measurement file `beside`, found ignoring case.
std::filesystem::path instrumentFile(const std::optional<std::filesystem::path>& given,
                                     const std::filesystem::path& beside, const char* name);

}  // namespace xq
