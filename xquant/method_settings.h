// What each program reads and refuses, so that an analysis read here is the one its program reads.
#pragma once

#include "framework/element_table.h"
#include "framework/instrument_files.h"
#include "framework/program_settings.h"
#include "xquant/xquant.h"

namespace xq {

/// How the method's program reads the measurement file (line codes, upper case).
ElementTableForm tableFormOf(Method method);

/// The forms of the conditions the method's program keeps.
ConditionForms conditionFormsOf(Method method);

/// The refusals of the method's program: its element-table form, whether all intensities 0 are
/// refused before the computation, and its own input check.
ProgramSettings refusalSettingsOf(const MethodOptions& options);

}  // namespace xq
