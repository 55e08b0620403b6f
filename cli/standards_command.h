// `xquant quantify --model xpp --standard SYM=FILE[:MATERIAL] ... UNKNOWN.msa...`: unknowns
// quantified against measured standards, from their EMSA spectra to a composition.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xq {

/// True for the command line of `xquant quantify`.
bool isStandardsCommandLine(const std::vector<std::string>& arguments);

/// Runs `xquant quantify`; the exit statuses are xquant's.
int runStandardsCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

/// The `xquant quantify` part of --help.
std::string standardsHelp();

}  // namespace xq
