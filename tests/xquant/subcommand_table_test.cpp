// The table of subcommands: each is chosen by its word and shows its own usage.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/command_line.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;

// The general usage goes into the set first, then the usage of each subcommand and map form. A
// subcommand that fell back on the general text, or shared another's text, therefore fails as a
// duplicate.
TEST(SubcommandTable, EverySubcommandAndMapFormShowsItsOwnUsage) {
    const std::string general = runCommand({"--help"}).out;
    std::set<std::string> usages{general};
    // Runs the given words with --help added at the end and checks the status, the first words of
    // the output, the options section and that the text is new. It fills the captured set, so the
    // calls depend on each other.
    const auto check = [&](const std::vector<std::string>& words) {
        std::vector<std::string> arguments = words;
        arguments.push_back("--help");
        const testing::CommandRun help = runCommand(arguments);
        std::string wordsText;
        for (const std::string& word : words) wordsText += " " + word;
        EXPECT_EQ(help.status, exitDone) << wordsText;
        // rfind with position 0 matches only at the very start of the output. Each word brings its
        // own leading space, so {"map", "zafquant"} must give "Usage: xquant map zafquant".
        EXPECT_EQ(help.out.rfind("Usage: xquant" + wordsText, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\nOptions:\n"), std::string::npos) << wordsText;
        // insert().second is false when the same text is already in the set.
        EXPECT_TRUE(usages.insert(help.out).second) << wordsText << " shows another subcommand's usage";
    };
    for (const Subcommand* command : xquantSubcommands()) check({command->name});
    for (const Subcommand* form : mapForms()) check({"map", form->name});
    // --help after an option's value and before "--" is still the subcommand's usage.
    EXPECT_EQ(runCommand({"extract", "--lines", "FE:K", "--help"}).out, runCommand({"extract", "--help"}).out);
    // As an option's value, --help, -h and --version are that value, not the flags.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"extract", "--lines", "FE:K", "--plot", "--help", "steel.msa"},
          {"quantify", "--model", "xpp", "--standard", "-h", "a.msa"},
          {"zafquant", "--conditions", "--version", "a.dat"}}) {
        const testing::CommandRun run = runCommand(arguments);
        // The flag word has been taken as the value of the option before it, so the run goes on to
        // its operand instead of stopping with help and exitDone.
        EXPECT_NE(run.status, exitDone) << arguments[0] << "\n" << run.out;
        EXPECT_EQ(run.out.find("Usage:"), std::string::npos) << arguments[0];
        EXPECT_EQ(run.out.find("xquant 1"), std::string::npos) << arguments[0];
    }
}

TEST(SubcommandTable, TheFirstWordChoosesTheSubcommand) {
    const testing::CommandRun none = runCommand({});
    EXPECT_EQ(none.status, exitUsage);
    // The whole error text is compared, so the list of methods, the hint and both line ends are
    // fixed by this test.
    EXPECT_EQ(none.err, "xquant: no method given (zafquant, semiquant, microquant or thinfilm)\n"
                        "Try 'xquant --help' for more information.\n");
    const testing::CommandRun unknown = runCommand({"quantfy", "a.msa"});
    EXPECT_EQ(unknown.status, exitUsage);
    EXPECT_EQ(unknown.err.rfind("xquant: unknown method \"quantfy\"", 0), 0u) << unknown.err;
    // A subcommand's word later on the line is an operand, not a subcommand.
    const testing::CommandRun later = runCommand({"zafquant", "--", "extract"});
    // After "--" the word is read as a file name. The command line itself is valid, so the status
    // is exitSomeFailed and not exitUsage, and the message shows the word twice: as the operand's
    // label and as the missing path.
    EXPECT_EQ(later.status, exitSomeFailed);
    EXPECT_NE(later.err.find("extract: File not found: extract"), std::string::npos) << later.err;
}

// Every subcommand that takes an option reads its values by one rule: the same bad value gets
// the same refusal from each of them.
TEST(SubcommandTable, EverySubcommandRefusesABadValueAlike) {
    using Line = std::vector<std::string>;
    // Beginnings of command lines to which a bad option is added. The words already there set the
    // model or mode under which the option is taken: plain zafquant refuses --mac for another
    // reason, so the --mac case uses xpp.
    const Line zafquant = {"zafquant"}, semiquant = {"semiquant"}, xpp = {"zafquant", "--model", "xpp"},
               spectra = {"zafquant", "--lines", "FE:K"}, xppSpectra = {"zafquant", "--model", "xpp", "--lines", "FE:K"}, map = {"map", "zafquant", "--lines", "FE:K"},
               mapSpectra = {"map", "zafquant", "--spectra", "--lines", "FE:K"}, extract = {"extract", "--lines", "FE:K"},
               quantify = {"quantify", "--model", "xpp", "--standard", "SI=si.msa"}, mac = {"mac"},
               predict = {"predict"};
    // One bad value, the message expected without its "xquant: " prefix and closing hint, and the
    // command lines that must all answer with it.
    struct Case {
        std::string option, value, message;
        std::vector<Line> takers;
    };
    // Ends in "not " so that each case can add the quoted item. Only the offending pair is quoted:
    // "FE=1.5,TI=" is refused for "TI=", not for the whole list.
    const std::string ratioForm = "--ratio takes SYMBOL=RATIO pairs separated by commas (FE=1.5,TI=2), not ";
    // Several values are ones a lenient number reader would let through: 0x10 is 16 and 0x82 is
    // 130 in hexadecimal, inf is above 0, and "130 " only has a trailing space. 1e400 is beyond
    // the range of a double, whose largest value is about 1.8e308. In the last case map already
    // has a good --lines, and the bad second one must still be refused.
    const std::vector<Case> cases = {
        {"--format", "xml", "--format is table, csv or json, not \"xml\"",
         {zafquant, semiquant, xpp, spectra, xppSpectra, extract, quantify, predict}},
        {"--mac", "heinrich86", "--mac is heinrich or xraylib, not \"heinrich86\"", {xpp, xppSpectra, mac, predict, quantify}},
        {"--threads", "0", "--threads takes a whole number from 1 to 1024, not \"0\"", {map, mapSpectra, extract}},
        {"--threads", "0x10", "--threads takes a whole number from 1 to 1024, not \"0x10\"", {map, mapSpectra, extract}},
        {"--resolution", "0x82", "--resolution takes a number above 0, not \"0x82\"", {spectra, xppSpectra, mapSpectra, extract, quantify}},
        {"--resolution", "inf", "--resolution takes a number above 0, not \"inf\"", {spectra, xppSpectra, mapSpectra, extract, quantify}},
        {"--resolution", "nan", "--resolution takes a number above 0, not \"nan\"", {spectra, xppSpectra, mapSpectra, extract, quantify}},
        {"--resolution", "0", "--resolution takes a number above 0, not \"0\"", {spectra, xppSpectra, mapSpectra, extract, quantify}},
        {"--resolution", "", "--resolution takes a number above 0, not \"\"", {spectra, xppSpectra, mapSpectra, extract, quantify}},
        {"--resolution", "130 ", "--resolution takes a number above 0, not \"130 \"", {spectra, extract, quantify}},
        {"--beam-kv", "-20", "--beam-kv takes a number above 0, not \"-20\"", {spectra, mapSpectra, extract}},
        {"--offset", "1e400", "--offset takes a number, not \"1e400\"", {mapSpectra, extract}},
        {"--ratio", "FE", ratioForm + "\"FE\"", {zafquant, semiquant, xpp, xppSpectra, spectra, quantify}},
        {"--ratio", "FE=0x1", ratioForm + "\"FE=0x1\"", {zafquant, semiquant, xpp, xppSpectra, spectra, quantify}},
        {"--ratio", "FE=1.5,TI=", ratioForm + "\"TI=\"", {zafquant, semiquant, xpp, xppSpectra, spectra, quantify}},
        {"--ratio", "FE=-1", "--ratio: the oxygen ratio of FE is negative", {zafquant, semiquant, xpp, xppSpectra, spectra, quantify}},
        {"--normalise", "all", "--normalise (none, 100 or a total in per cent) takes a number, not \"all\"", {xpp, xppSpectra, quantify}},
        {"--normalise", "0", "--normalise takes a positive total in per cent", {xpp, xppSpectra, quantify}},
        {"--composition", "FE=1", "--composition is for xquant predict", {xpp, xppSpectra}},
        {"--lines", "FE", "--lines takes SYMBOL:LINE items separated by commas (FE:K,AU:L), not \"FE\"", {map}},
    };
    for (const Case& c : cases)
        for (const Line& taker : c.takers) {
            Line arguments = taker;
            // The same two operands follow for every taker, even for those that do not work on
            // .npy files. The bad value must thus be reported ahead of any complaint about the
            // operands.
            arguments.insert(arguments.end(), {c.option, c.value, "in.npy", "out.npy"});
            const testing::CommandRun run = runCommand(arguments);
            std::string shown;
            for (const std::string& word : arguments) shown += word + " ";
            EXPECT_EQ(run.status, exitUsage) << shown;
            // Equality with the full text also rules out a second message, for instance one about
            // a missing file.
            EXPECT_EQ(run.err, "xquant: " + c.message + "\nTry 'xquant --help' for more information.\n") << shown;
        }
}

// Values every subcommand that takes the option accepts: a resolution with a plus sign, the table
// of coefficients in capitals. The files do not exist: what is left is that they are not found.
TEST(SubcommandTable, EverySubcommandAcceptsAGoodValueAlike) {
    using Line = std::vector<std::string>;
    // Each line names a missing file that starts with "none". For quantify that is the standard,
    // while the unknown is u.msa, so the search below passes only if the missing standard is
    // reported.
    const std::vector<Line> lines = {
        {"extract", "--lines", "FE:K", "--resolution", "+130", "none.msa"},
        {"zafquant", "--lines", "FE:K", "--resolution", "+130", "none.msa"},
        {"quantify", "--model", "xpp", "--standard", "SI=none.msa", "--resolution", "+130", "u.msa"},
        {"quantify", "--model", "xpp", "--standard", "SI=none.msa", "--mac", "XRAYLIB", "u.msa"},
        {"zafquant", "--model", "xpp", "--mac", "XRAYLIB", "none.dat"},
        {"zafquant", "--model", "xpp", "--lines", "FE:K", "--resolution", "130", "none.msa"},
    };
    for (const Line& arguments : lines) {
        const testing::CommandRun run = runCommand(arguments);
        // exitSomeFailed shows that the options were accepted and the run got as far as the files;
        // a refused value would give exitUsage. Each line has at least six words, so index 3 is
        // valid.
        EXPECT_EQ(run.status, exitSomeFailed) << arguments[0] << " " << arguments[3] << ": " << run.err;
        EXPECT_NE(run.err.find("File not found: none"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace xq
