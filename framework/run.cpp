/*
 * Drives one analysis from the first question to the removal of the work files, and wraps it as a
 * complete program. runProgram checks the terminal, installs the signal handlers, builds the
 * console and printer, and turns exceptions into a message and exit status 1. runAnalysis does the
 * work in a fixed order: read, ask, refuse, compute, show, print, delete. What differs between
 * programs comes from ProgramSettings, while the console, printer, directory and clock come from
 * RunEnvironment.
 */
#include "framework/run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <csignal>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/checked_math.h"
#include "framework/directory_lock.h"
#include "core/instrument_files.h"
#include "core/measurement_file.h"
#include "framework/result_table.h"
#include "core/text_record.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

bool isOneOf(const std::string& answer, std::initializer_list<const char*> accepted) {
    for (const char* a : accepted)
        if (answer == a) return true;
    return false;
}

// Chooses a table, not the computation. An answer such as X follows the given setting; screen and
// report pass separate settings, so the same run can show one kind of table and print the other.
bool showsOxideTable(const std::string& modeAnswer, OtherModeShows other) {
    if (isOneOf(modeAnswer, {"E", "e"})) return false;
    if (isOneOf(modeAnswer, {"O", "o"})) return true;
    return other == OtherModeShows::oxideTable;
}

}  // namespace

void refuseUnusableInput(const ProgramSettings& settings, const MeasurementFile& measurement,
                         const AnalysisInput& input) {
    // Calls the overload that takes a method; the flag tells it whether this program reads
    // detector layers at all.
    refuseUnusableInput(*settings.method, settings.detectorReading != DetectorReading::never, measurement, input);
}

void runAnalysis(const ProgramSettings& settings, RunEnvironment& environment) {
    Console& console = environment.console;
    const fs::path& directory = environment.directory;
    // Held until the function returns or throws, so it covers the reading of the work files as
    // well as their deletion.
    const DirectoryLock lock(directory);

    DetectorLayers layers;
    // The place of this read decides which fault the user meets first: here a bad detector file
    // ends the run before any question. With DetectorReading::never, layers keeps its initial
    // state.
    if (settings.detectorReading == DetectorReading::beforeTitle) layers = readDetectorLayers(directory);

    console.clear();
    console.writeAt(5, settings.titleColumn, settings.screenTitle);
    const std::string baseName = typedAnswer(console.ask(9, 22, "File name (without *.dat) : "));
    const MeasurementFile measurement = preprocess(directory, baseName);

    if (settings.detectorReading == DetectorReading::afterPreprocessing) layers = readDetectorLayers(directory);

    std::optional<Spectrometer> spectrometer;
    if (settings.asksSpectrometer) {
        const std::string prompt = "Spectrometer type (EDS/WDS) : ";
        // The prompt is 30 characters long, so the answer starts at column 50.
        const int answerColumn = 20 + static_cast<int>(prompt.size());
        for (std::string typed;;) {
            // A refused answer is wiped before the question is asked again in the same place.
            if (!typed.empty()) console.writeAt(13, answerColumn, std::string(typed.size(), ' '));
            // The answer is kept as typed, because the wipe needs its full length; typedAnswer is
            // applied only for the interpretation.
            typed = console.ask(13, 20, prompt);
            spectrometer = spectrometerFromAnswer(typedAnswer(typed));
            if (spectrometer) break;
        }
    }

    const AnalysisConditions conditions = readConditions(directory, settings.method->conditionForms);
    const int elementCount = countEntries(directory / workFileNames[1]);

    const std::string modeAnswer =
        typedAnswer(console.ask(settings.modePosition.row, settings.modePosition.column, settings.modePrompt));
    // Only O or o asks for oxygen ratios. Any other answer is computed along the element path,
    // even where showsOxideTable then picks the oxide table.
    const bool oxideMode = isOneOf(modeAnswer, {"O", "o"});

    ElementTable table = readElementTable(directory, elementCount, settings.method->tableForm, measurement);
    const AnalysisInput input{table, conditions, layers, spectrometer};
    // Comes before the oxygen questions and the computation, so refused input costs the user no
    // further typing.
    refuseUnusableInput(settings, measurement, input);
    if (oxideMode)
        askOxygenRatios(console, table, settings.ratioHeadingPerEntry);
    else if (settings.clearsBeforeElementMode)
        console.clear();

    ResultRows rows = settings.method->compute(input).rows;
    // Works on the computed rows, and has to run before they are shown or printed.
    deriveShares(table, rows);
    const bool oxideTable = showsOxideTable(modeAnswer, settings.screenForOtherMode);
    showResultTable(console, oxideTable ? settings.oxideTable : settings.elementTable, table, rows);

    const std::string hardCopy = typedAnswer(
        console.ask(settings.hardCopyPosition.row, settings.hardCopyPosition.column, "Hard copy (y/n): "));
    // Only N or n skips the report; any other answer prints it.
    if (!isOneOf(hardCopy, {"N", "n"})) {
        console.clear();
        const std::string sampleName = console.ask(settings.sampleNamePosition.row,
                                                   settings.sampleNamePosition.column, "Please type sample name: ");
        const bool oxideReport = showsOxideTable(modeAnswer, settings.reportForOtherMode);
        environment.printer.print(
            composeReport(settings.report, oxideReport, sampleName, conditions, table, rows, environment.clock));
    }

    // Reached only once the report, if wanted, has been printed: a printer fault throws earlier
    // and the work files remain for another run.
    deleteWorkFiles(directory);
    console.clear();
    console.finish();
}

namespace {
// At namespace scope because a signal handler receives nothing but the signal number. runProgram
// sets it before installing the handler.
bool outputIsTerminal = false;

// Uses write rather than a stream, since stream output is not allowed in a signal handler. The
// length 4 must be kept in step with terminalReset. Restoring the default action and raising the
// signal again lets the process end by that same signal, which its parent can then see.
extern "C" void restoreTerminalAndStop(int signalNumber) {
    if (outputIsTerminal) {
        const ssize_t ignored = ::write(STDOUT_FILENO, terminalReset, 4);
        (void)ignored;
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
}  // namespace

namespace {

/// Refuses a terminal too small for the screen: its rows would wrap or scroll the table away.
void refuseSmallTerminal(const ProgramSettings& settings) {
    winsize size{};
    // A size that cannot be read or is reported as zero is unknown, not small, so the run goes on.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
    const int rowsNeeded = std::max({settings.hardCopyPosition.row, settings.sampleNamePosition.row,
                                     settings.modePosition.row, lastResultTableRow()});
    if (size.ws_col < screenColumns || size.ws_row < rowsNeeded)
        throw AnalysisError("The terminal has " + std::to_string(size.ws_col) + " columns and " +
                            std::to_string(size.ws_row) + " rows: " + settings.programName +
                            " needs at least " + std::to_string(screenColumns) + " columns and " +
                            std::to_string(rowsNeeded) + " rows (enlarge the window)");
}

}  // namespace

int runProgram(const ProgramSettings& settings) {
    outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (outputIsTerminal) {
        try {
            // Checked before the console exists and before the handlers are installed, so a
            // refusal leaves the screen untouched and needs no cleanup.
            refuseSmallTerminal(settings);
        } catch (const AnalysisError& error) {
            std::cerr << settings.programName << ": " << error.what() << std::endl;
            return 1;
        }
    }
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) std::signal(signalNumber, restoreTerminalAndStop);
    // A printer pipe or screen pipe whose reader has gone is a write error with a message, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);

    StreamConsole console(std::cin, std::cout, outputIsTerminal, ::isatty(STDIN_FILENO) == 1);
    FilePrinter printer(fs::path("printer.prn"));
    // Holds references to console and printer, which therefore have to be declared first and
    // outlive it. The clock keeps its default, localNow.
    RunEnvironment environment{console, printer, fs::path(".")};
    try {
        runAnalysis(settings, environment);
        return 0;
    } catch (const AnalysisError& error) {
        // The console is ended first, so that the message is written after its closing output.
        console.endOnError();
        std::cerr << settings.programName << ": " << error.what() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        console.endOnError();
        std::cerr << settings.programName << ": " << error.what() << std::endl;
        return 1;
    }
}

}  // namespace xq
