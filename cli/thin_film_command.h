// `xquant quantify --thin-film ...` (also `xquant thin ...`): thin films by the ratio or the
// zeta-factor method, with k-factors or zeta factors from thin standards, a k-factor table or
// physics, and the film's absorption.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xq {

/// True for the command line of the thin-film quantification.
bool isThinFilmCommandLine(const std::vector<std::string>& arguments);

/// Runs it; the exit statuses are xquant's.
int runThinFilmCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

/// Its part of --help.
std::string thinFilmHelp();

}  // namespace xq
