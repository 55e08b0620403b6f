// XPP on measurement files: `xquant zafquant --model xpp [options] FILE...`.
#pragma once

#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace xq {

/// Runs the XPP quantification of measurement files; `arguments` begin with the method.
int runXppFiles(const std::vector<std::string>& arguments, const CommandStreams& streams);

/// The same on spectra in place of measurement files (--lines or --elements): each fitted, its
/// net counts through zafquant's first stage, or taken as k-ratios with --kratios.
int runXppOnSpectra(const std::vector<std::string>& arguments, const CommandStreams& streams);

}  // namespace xq
