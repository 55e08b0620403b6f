// xquant's XPP matrix correction: `xquant zafquant --model xpp ...` on measurement files,
// `xquant mac LINE ABSORBER...` and `xquant predict ...`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xq {

/// True when the command line is one of the XPP commands: `mac`, `predict`, or a method with
/// `--model xpp`.
bool isXppCommandLine(const std::vector<std::string>& arguments);

/// True for the options that only the XPP model takes (--mac, --by-difference, --normalise).
bool isXppOnlyOption(const std::string& option);

/// Runs an XPP command line; the exit statuses are xquant's.
int runXppCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

/// The XPP part of --help.
std::string xppHelp();

}  // namespace xq
