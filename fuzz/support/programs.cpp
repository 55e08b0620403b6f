/*
 * Picks the settings function of a program and returns its result by value, so a target can
 * replace the check and computation in its own copy.
 */
#include "support/programs.h"

#include "apps/settings/program_settings.h"

namespace xq::fuzz {

ProgramSettings readerSettingsOf(Program program) {
    switch (program) {
        case Program::zafquant: return zafquantSettings();
        case Program::semiquant: return semiquantSettings();
        case Program::microquant: return microquantSettings();
        case Program::thinfilm: break;
    }
    return thinfilmSettings();
}

}  // namespace xq::fuzz
