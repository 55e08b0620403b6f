// XPP on measurement files: `xquant zafquant --model xpp [options] FILE...`.
#pragma once

#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace xq {

/// Runs the XPP quantification of measurement files; `arguments` begin with the method.
int runXppFiles(const std::vector<std::string>& arguments, const CommandStreams& streams);

}  // namespace xq
