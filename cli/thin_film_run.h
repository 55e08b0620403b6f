// The thin-film quantification of `xquant quantify --thin-film ...` and `xquant thin ...`: thin
// films by the ratio or the zeta-factor method, with k-factors or zeta factors from thin
// standards, a k-factor table or physics, and the film's absorption.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_options.h"
#include "cli/subcommand.h"
#include "films/film_analysis.h"
#include "films/thin_film_request.h"

namespace xq {

/// A command line of the thin-film grammar read into the request it asks for (its standards'
/// spectra and k-factor file read), with its operands and whether the spectra must give their dose.
struct ThinFilmCommandLine {
    films::ThinFilmRequest request;
    std::vector<std::string> operands;
    bool needsDose = false;
};

/// The thin-film options of `arguments` (after the command's words) for a map of one detector;
/// `ownOption` is offered every option first and takes those it returns true for.
ThinFilmCommandLine parseThinFilmLine(const std::vector<std::string>& arguments,
                                      const std::function<bool(OptionScanner&)>& ownOption);

/// A thin film's spectrum from its EMSA file ("File not found: NAME" when missing).
films::FilmSpectrum readFilmSpectrum(const std::string& file, const films::SpectrumOverrides& overrides, bool needsDose);

/// True when the arguments of `xquant quantify` (after its word) ask for a thin film.
bool asksForThinFilm(const std::vector<std::string>& arguments);

/// The method and the source of the factors as the thin-film outputs name them: "cliff-lorimer" or
/// "zeta"; "standards", "k-factor table" or "physics".
const char* thinFilmMethodName(films::FilmMethod method);
const char* thinFilmSourceName(films::SensitivitySource source);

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
