// The xquant command: many measurement files, or a whole map, quantified by one method.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xq {

/// Exit statuses of xquant.
inline constexpr int exitDone = 0;        ///< every file quantified, or the map written
inline constexpr int exitSomeFailed = 1;  ///< a file could not be quantified, or the map not written
inline constexpr int exitUsage = 2;       ///< the command line is wrong

/// Runs xquant with the arguments after the program name. Results go to `out`, messages, the map's
/// summary and its progress bar (when `progressBar`) to `err`.
int runXquant(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              bool progressBar);

/// The text of --help.
std::string xquantHelp();

}  // namespace xq
