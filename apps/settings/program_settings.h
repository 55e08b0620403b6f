// The settings of the four programs: everything in which they differ, as data the run
// framework reads. The programs and xquant both take them from here.
#pragma once

#include "framework/program_settings.h"

namespace xq {

ProgramSettings zafquantSettings();
ProgramSettings semiquantSettings();
ProgramSettings microquantSettings();
ProgramSettings thinfilmSettings();

}  // namespace xq
