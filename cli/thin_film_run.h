// The thin-film quantification of `xquant quantify --thin-film ...` and `xquant thin ...`: thin
// films by the ratio or the zeta-factor method, with k-factors or zeta factors from thin
// standards, a k-factor table or physics, and the film's absorption.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cli/subcommand.h"
#include "films/film_analysis.h"

namespace xq {

/// True when the arguments of `xquant quantify` (after its word) ask for a thin film.
bool asksForThinFilm(const std::vector<std::string>& arguments);

/// The values of element e's record in every thin-film output (the film's lines in order, then
/// oxygen by stoichiometry), by key in their order, in the units shown: counts, k-factor, zeta
/// factor (ug/cm2 per count per nA s), absorption factor, weight fraction and per cents, sigmas.
std::vector<std::pair<std::string, double>> thinFilmElementValues(const films::FilmReport& report, std::size_t e,
                                                                  films::FilmMethod method);

/// Runs the thin-film quantification on the arguments after `word` ("quantify" or "thin").
int runThinFilm(const char* word, const std::vector<std::string>& arguments, const CommandStreams& streams);

/// Its synopsis, options and description, for the `thin` subcommand's --help.
extern const char* const thinFilmSynopsis;
extern const char* const thinFilmOptions;
extern const char* const thinFilmDescription;

}  // namespace xq
