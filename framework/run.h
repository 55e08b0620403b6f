// The run sequence shared by the four programs: one analysis from the first question to
// the deletion of the work files.
#pragma once

#include <filesystem>

#include "core/input_refusals.h"
#include "framework/console.h"
#include "framework/printer.h"
#include "framework/program_settings.h"
#include "framework/report.h"

namespace xq {

struct RunEnvironment {
    Console& console;
    Printer& printer;
    std::filesystem::path directory;  ///< the working directory
    Clock clock = localNow;
};

/// Runs one analysis. Any fault throws AnalysisError, leaving the screen and the work files as they are.
void runAnalysis(const ProgramSettings& settings, RunEnvironment& environment);

/// The refusals of core/input_refusals.h for the program's method, its detector layers read
/// unless the program never reads them.
void refuseUnusableInput(const ProgramSettings& settings, const MeasurementFile& measurement,
                         const AnalysisInput& input);

/// The program on the real screen, keyboard and printer file, in the current directory.
/// Returns the exit status: 0 after a complete run, 1 after an error, whose message is
/// written to standard error as "program: message".
int runProgram(const ProgramSettings& settings);

}  // namespace xq
