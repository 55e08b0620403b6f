// The settings of the four programs that their readers and refusals use, as apps/ sets them;
// the screen and report settings are left out, and each computation target adds the program's
// check and computation (the computation libraries are linked one at a time: they are never
// meant to share one program).
#pragma once

#include "framework/program_settings.h"

namespace xq::fuzz {

enum class Program { zafquant, semiquant, microquant, thinfilm };

inline constexpr Program allPrograms[] = {Program::zafquant, Program::semiquant, Program::microquant,
                                          Program::thinfilm};

/// Name, detector reading, element-table form, condition forms and the all-zero refusal.
ProgramSettings readerSettingsOf(Program program);

}  // namespace xq::fuzz
