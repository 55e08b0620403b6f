// The thin-film quantification of `xquant quantify --thin-film ...` and `xquant thin ...`: thin
// films by the ratio or the zeta-factor method, with k-factors or zeta factors from thin
// standards, a k-factor table or physics, and the film's absorption.
#pragma once

#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace xq {

/// True when the arguments of `xquant quantify` (after its word) ask for a thin film.
bool asksForThinFilm(const std::vector<std::string>& arguments);

/// Runs the thin-film quantification on the arguments after `word` ("quantify" or "thin").
int runThinFilm(const char* word, const std::vector<std::string>& arguments, const CommandStreams& streams);

/// Its synopsis, options and description, for the `thin` subcommand's --help.
extern const char* const thinFilmSynopsis;
extern const char* const thinFilmOptions;
extern const char* const thinFilmDescription;

}  // namespace xq
