#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <set>

#include "xquant/xquant.h"

namespace xq {

namespace {

// The options of a subcommand that take a value, read off its option text: a line "  --name VALUE"
// (one blank between the name and the value's form), not "  --name      what it does".
std::set<std::string> optionsTakingValues(const char* optionText) {
    std::set<std::string> names;
    const std::string text = optionText ? optionText : "";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start < end && text.compare(start, 2, "--") == 0) {
            const std::size_t nameEnd = std::min(text.find(' ', start), end);
            if (nameEnd + 1 < end && text[nameEnd + 1] != ' ') names.insert(text.substr(start, nameEnd - start));
        }
        at = end + 1;
    }
    return names;
}

bool asks(const Subcommand& command, const std::vector<std::string>& arguments,
          std::initializer_list<const char*> names) {
    // After "--" every argument is an operand, also one named --help; so is the value of an option
    // that takes one (--plot --help names a plot, it does not ask for help).
    const std::set<std::string> takingValues = optionsTakingValues(command.options);
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        for (const char* name : names)
            if (arguments[i] == name) return true;
        if (takingValues.count(arguments[i])) ++i;
    }
    return false;
}

int refuseFirstWord(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the command line",
        [&]() -> int {
            if (arguments.empty()) throw UsageError("no method given (zafquant, semiquant, microquant or thinfilm)");
            throw UsageError("unknown method \"" + arguments[0] + "\" (zafquant, semiquant, microquant or thinfilm)");
        },
        [](int status) { return status; });
}

const std::vector<const Subcommand*>& rootForms() { return xquantSubcommands(); }

// The usage lines of `xquant --help`: the four methods' forms, then every other subcommand's and
// map form's own, as the table lists them.
std::string rootSynopsis() {
    std::string lines = "xquant METHOD [options] FILE...\n"
                        "xquant METHOD --lines SYM:L,...|--elements SYM,... [options] SPECTRUM.msa...\n"
                        "xquant zafquant --model xpp [options] FILE...|SPECTRUM.msa...\n";
    for (const Subcommand* command : xquantSubcommands()) {
        if (methodNamed(command->name)) continue;
        lines += std::string(command->synopsis) + "\n";
        if (command->forms)
            for (const Subcommand* form : command->forms())
                if (!methodNamed(form->name)) lines += std::string(form->synopsis) + "\n";
    }
    return lines;
}


constexpr const char* rootOptions = R"(  --help                this text; after a subcommand, that subcommand's own usage and options
  --version             the version of xquant
)";

constexpr const char* rootHelp =
    R"(Quantifies measurement files (NAME.dat: five header lines, then one line per element), EMSA spectra
or whole X-ray maps by the computation of one of the interactive programs (METHOD is zafquant,
semiquant, microquant or thinfilm), with the same results to the last bit; quantifies unknowns
against measured standards, predicts k-ratios and looks up mass absorption coefficients with the
XPP matrix correction. The first word chooses the subcommand; 'xquant SUBCOMMAND --help' shows
its own options.

Exit status: 0 when every file was quantified (or the map written), 1 when a file failed (the others
are still done) or the map could not be made, 2 for a wrong command line.

Examples:
  xquant zafquant run1/spot*.dat
  xquant semiquant --oxides --ratio FE=1.5 --format csv sample.dat > sample.csv
  xquant map zafquant --lines SI:K,CR:K,FE:K,NI:K --threads 8 map.npy fractions.npy
  xquant extract --elements FE,CR,NI steel.msa
  xquant mac FE:K NI
  xquant zafquant --help
)";

const Subcommand xquantCommand{"xquant", "", rootOptions, rootHelp, refuseFirstWord, rootForms};

}  // namespace

std::vector<std::string> withWords(std::vector<std::string> words, const std::vector<std::string>& arguments) {
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::string usageOf(const Subcommand& command) {
    std::string usage;
    const std::string lines = &command == &xquantCommand ? rootSynopsis() : std::string(command.synopsis);
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        // Each line's own indentation is the usage's, not the synopsis's.
        const std::size_t start = std::min(lines.find_first_not_of(' ', at), end);
        usage += (usage.empty() ? "Usage: " : "       ") + lines.substr(start, end - start) + "\n";
        at = end + 1;
    }
    return usage + "\n" + command.help + "\nOptions:\n" + command.options +
           (&command == &xquantCommand ? "" : "  --help                this text\n");
}

int runSubcommand(const Subcommand& command, const std::vector<std::string>& arguments,
                  const CommandStreams& streams) {
    if (command.forms && !arguments.empty())
        for (const Subcommand* form : command.forms())
            if (arguments[0] == form->name)
                return runSubcommand(*form, std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                                     streams);
    if (asks(command, arguments, {"--help", "-h"})) {
        streams.out << usageOf(command);
        return exitDone;
    }
    if (asks(command, arguments, {"--version"})) {
        streams.out << "xquant " << XQUANT_VERSION << "\n";
        return exitDone;
    }
    return command.run(arguments, streams);
}

std::string xquantHelp() { return usageOf(xquantCommand); }

int runXquant(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              bool progressBar) {
    // Results that cannot be written (a full disk, a closed stream, a reader that has gone) end the
    // run at the first failed write, whose cause is then still known.
    const std::ios::iostate exceptions = out.exceptions();
    int error = 0;
    int status = exitDone;
    try {
        out.exceptions(std::ios::badbit);
        errno = 0;
        status = runSubcommand(xquantCommand, arguments, CommandStreams{out, err, progressBar});
        out.flush();
    } catch (const std::ios::failure&) {
        error = errno != 0 ? errno : EIO;
    }
    out.clear(out.rdstate() & std::ios::eofbit);
    out.exceptions(exceptions);
    if (error == 0) return status;
    err << "xquant: cannot write to standard output: " << std::strerror(error) << std::endl;
    return exitSomeFailed;
}

}  // namespace xq
