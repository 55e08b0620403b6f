// `xquant thin`: the thin-film quantification, the same as `xquant quantify --thin-film`.
#include "cli/subcommand.h"
#include "cli/thin_film_run.h"

namespace xq {

namespace {

int runThinCommand(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return runThinFilm("thin", arguments, streams);
}

}  // namespace

extern const Subcommand thinCommand;
const Subcommand thinCommand{"thin", thinFilmSynopsis, thinFilmOptions, thinFilmDescription, runThinCommand};

}  // namespace xq
