// `xquant map quantify --model xpp --standard SYM=FILE[:MATERIAL]... [options] IMAGE... OUTPUT.npy`:
// a spectrum image (a .npy cube with --calibration, a directory of EMSA files, or EMSA files, one
// per pixel) quantified pixel by pixel against measured standards, with the options of
// `xquant quantify`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xq {

/// True for the command line of `xquant map quantify`.
bool isMapQuantifyCommandLine(const std::vector<std::string>& arguments);

/// Runs `xquant map quantify`; the exit statuses are xquant's.
int runMapQuantifyCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

/// The `xquant map quantify` part of --help.
std::string mapQuantifyHelp();

}  // namespace xq
