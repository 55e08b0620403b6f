// The settings of the four programs, as the programs themselves take them from apps/settings;
// each computation target names the check and computation it exercises.
#pragma once

#include "framework/program_settings.h"

namespace xq::fuzz {

enum class Program { zafquant, semiquant, microquant, thinfilm };

inline constexpr Program allPrograms[] = {Program::zafquant, Program::semiquant, Program::microquant,
                                          Program::thinfilm};

/// The program's own settings.
ProgramSettings readerSettingsOf(Program program);

}  // namespace xq::fuzz
