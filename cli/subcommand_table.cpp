// The table of xquant's subcommands, and of the forms of `xquant map`: one row each, in the
// order --help lists them. A subcommand is defined in its own file, cli/command_NAME.cpp.
#include "cli/subcommand.h"

namespace xq {

extern const Subcommand zafquantCommand, semiquantCommand, microquantCommand, thinfilmCommand, mapCommand,
    extractCommand, quantifyCommand, thinCommand, macCommand, predictCommand, calibrateDetectorCommand;
extern const Subcommand mapZafquantForm, mapSemiquantForm, mapMicroquantForm, mapThinfilmForm, mapQuantifyForm;

const std::vector<const Subcommand*>& xquantSubcommands() {
    static const std::vector<const Subcommand*> table = {
        &zafquantCommand, &semiquantCommand, &microquantCommand, &thinfilmCommand, &mapCommand,
        &extractCommand,  &quantifyCommand,  &thinCommand,       &macCommand,        &predictCommand,
        &calibrateDetectorCommand,
    };
    return table;
}

const std::vector<const Subcommand*>& mapForms() {
    static const std::vector<const Subcommand*> table = {
        &mapZafquantForm, &mapSemiquantForm, &mapMicroquantForm, &mapThinfilmForm, &mapQuantifyForm,
    };
    return table;
}

}  // namespace xq
