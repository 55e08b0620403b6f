// The xquant command: many measurement files, or a whole map, quantified by one method.
#pragma once

#include <filesystem>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "cli/command_options.h"
#include "xquant/map_files.h"
#include "xquant/xquant.h"

namespace xq {

/// Exit statuses of xquant.
inline constexpr int exitDone = 0;        ///< every file quantified, or the map written
inline constexpr int exitSomeFailed = 1;  ///< a file could not be quantified, or the map not written
inline constexpr int exitUsage = 2;       ///< the command line is wrong

/// Runs xquant with the arguments after the program name. Results go to `out`, messages, the map's
/// summary and its progress bar (when `progressBar`) to `err`.
int runXquant(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              bool progressBar);

/// Where a quantification's analyses come from when its files are not measurement files (spectra,
/// spectrum images): the command runs as for measurement files, on the analyses the source gives.
class AnalysisSource {
public:
    virtual ~AnalysisSource() = default;
    /// The analysis of the operand `file` (element table, measurement, conditions, layers), and the
    /// one-sigma uncertainties of its intensities when they are known; notes go to `err`.
    virtual std::optional<PerElement> readAnalysis(const std::string& file, const MethodOptions& options,
                                                      Analysis& analysis, std::ostream& err) const = 0;
    /// For a map: the conditions and layers in `instruments`, and the intensities of the map
    /// `input`, one value per line of `lines` along the last axis.
    virtual MapArray readMap(const std::string& input, const MethodOptions& options, const ElementTable& lines,
                             Analysis& instruments, unsigned threads, std::ostream& err) const = 0;
};

/// runXquant on the analyses of `source` in place of measurement files and maps of intensities.
int runQuantification(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      bool progressBar, const AnalysisSource* source);

/// Runs one xquant command as every command runs: `parse()` reads its command line, `run(line)`
/// carries it out and gives the exit status. A command line that cannot run is shown with the
/// pointer to --help (exitUsage); a fault of the input found while the command line is read exits
/// with exitUsage, one found while it runs with exitSomeFailed; a lack of memory is "not enough
/// memory for <memoryFor>", never the end of the process.
template <typename Parse, typename Run>
int runCommand(std::ostream& err, const char* memoryFor, Parse parse, Run run) {
    const auto fault = [&err](const std::exception& error, int status) {
        err << "xquant: " << error.what() << std::endl;
        return status;
    };
    const auto usageFault = [&err](const UsageError& error) {
        err << "xquant: " << error.what() << "\nTry 'xquant --help' for more information." << std::endl;
        return exitUsage;
    };
    std::optional<decltype(parse())> line;
    try {
        line.emplace(parse());
    } catch (const UsageError& error) {
        return usageFault(error);
    } catch (const AnalysisError& error) {
        return fault(error, exitUsage);
    } catch (const std::bad_alloc&) {
        err << "xquant: not enough memory for " << memoryFor << std::endl;
        return exitSomeFailed;
    }
    try {
        return run(*line);
    } catch (const UsageError& error) {
        return usageFault(error);
    } catch (const AnalysisError& error) {
        return fault(error, exitSomeFailed);
    } catch (const std::bad_alloc&) {
        err << "xquant: not enough memory for " << memoryFor << std::endl;
        return exitSomeFailed;
    }
}

/// The text of --help.
std::string xquantHelp();

/// The whole of a file named on the command line; a missing one is "File not found: NAME".
std::string readFileAt(const std::filesystem::path& path);

/// Cond.dat or spt.dat: the file named on the command line (`given`), else the one beside the
/// measurement file `beside`, found ignoring case.
std::filesystem::path instrumentFile(const std::optional<std::filesystem::path>& given,
                                     const std::filesystem::path& beside, const char* name);

}  // namespace xq
