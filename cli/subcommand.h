// The xquant command as a table of subcommands: each is chosen by its first word (a form of
// `xquant map` by the word after "map"), has its own usage and options, and runs on the
// arguments after its word.
//
// Adding a subcommand: one file cli/command_NAME.cpp that defines `const Subcommand NAMECommand`
// (name, synopsis, options, help, run), its row in the table of cli/subcommand_table.cpp and the
// file in cli/CMakeLists.txt. A form of `xquant map` is a row of the map table there.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "core/checked_math.h"

namespace xq {

/// Exit statuses of xquant.
inline constexpr int exitDone = 0;        ///< every file quantified, or the map written
inline constexpr int exitSomeFailed = 1;  ///< a file could not be quantified, or the map not written
inline constexpr int exitUsage = 2;       ///< the command line is wrong

/// Where a subcommand writes: results to `out`; messages, notes and the progress bar (when
/// `progressBar`) to `err`.
struct CommandStreams {
    std::ostream& out;
    std::ostream& err;
    bool progressBar = false;
};

/// One subcommand of xquant.
struct Subcommand {
    const char* name;      ///< the word that chooses it
    const char* synopsis;  ///< its usage lines ("xquant NAME [options] FILE...")
    const char* options;   ///< its options as --help shows them
    const char* help;      ///< what it does, and examples
    /// Runs it on the arguments after its word; gives the exit status.
    int (*run)(const std::vector<std::string>& arguments, const CommandStreams& streams);
    /// Forms chosen by the next word ("xquant map zafquant"); null for none.
    const std::vector<const Subcommand*>& (*forms)() = nullptr;
};

/// The subcommands of xquant, and the forms of `xquant map`.
const std::vector<const Subcommand*>& xquantSubcommands();
const std::vector<const Subcommand*>& mapForms();

/// The text `xquant NAME --help` shows: usage, what it does, its options.
std::string usageOf(const Subcommand& command);

/// Runs `command` on `arguments`: its form when the first argument names one, its usage when
/// --help or -h comes before "--", the version for --version, else its run.
int runSubcommand(const Subcommand& command, const std::vector<std::string>& arguments,
                  const CommandStreams& streams);

/// Carries out one subcommand as every subcommand does: `parse()` reads its command line,
/// `run(line)` carries it out and gives the exit status. A command line that cannot run is shown
/// with the pointer to --help (exitUsage); a fault of the input found while the command line is
/// read exits with exitUsage, one found while it runs with exitSomeFailed; a lack of memory is
/// "not enough memory for <memoryFor>", never the end of the process.
template <typename Parse, typename Run>
int parseAndRun(std::ostream& err, const char* memoryFor, Parse parse, Run run) {
    const auto fault = [&err](const std::exception& error, int status) {
        err << "xquant: " << error.what() << std::endl;
        return status;
    };
    const auto usageFault = [&err](const UsageError& error) {
        err << "xquant: " << error.what() << "\nTry 'xquant --help' for more information." << std::endl;
        return exitUsage;
    };
    std::optional<decltype(parse())> line;
    try {
        line.emplace(parse());
    } catch (const UsageError& error) {
        return usageFault(error);
    } catch (const AnalysisError& error) {
        return fault(error, exitUsage);
    } catch (const std::bad_alloc&) {
        err << "xquant: not enough memory for " << memoryFor << std::endl;
        return exitSomeFailed;
    }
    try {
        return run(*line);
    } catch (const UsageError& error) {
        return usageFault(error);
    } catch (const AnalysisError& error) {
        return fault(error, exitSomeFailed);
    } catch (const std::bad_alloc&) {
        err << "xquant: not enough memory for " << memoryFor << std::endl;
        return exitSomeFailed;
    }
}

/// The arguments with `words` in front: the command line as the subcommand's words and its own.
std::vector<std::string> withWords(std::vector<std::string> words, const std::vector<std::string>& arguments);

}  // namespace xq
