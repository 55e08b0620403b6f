// The xquant command: many measurement files, spectra or whole maps, quantified by one method.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace xq {

/// Runs xquant with the arguments after the program name: the subcommand its first word names.
/// Results go to `out`, messages, the map's summary and its progress bar (when `progressBar`) to `err`.
int runXquant(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              bool progressBar);

/// The text of `xquant --help`.
std::string xquantHelp();

}  // namespace xq
