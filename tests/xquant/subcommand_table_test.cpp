// The table of subcommands: each is chosen by its word and shows its own usage.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/command_line.h"
#include "xquant_test_support.h"

namespace xq {
namespace {

using testing::runCommand;

TEST(SubcommandTable, EverySubcommandAndMapFormShowsItsOwnUsage) {
    const std::string general = runCommand({"--help"}).out;
    std::set<std::string> usages{general};
    const auto check = [&](const std::vector<std::string>& words) {
        std::vector<std::string> arguments = words;
        arguments.push_back("--help");
        const testing::CommandRun help = runCommand(arguments);
        std::string wordsText;
        for (const std::string& word : words) wordsText += " " + word;
        EXPECT_EQ(help.status, exitDone) << wordsText;
        EXPECT_EQ(help.out.rfind("Usage: xquant" + wordsText, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\nOptions:\n"), std::string::npos) << wordsText;
        EXPECT_TRUE(usages.insert(help.out).second) << wordsText << " shows another subcommand's usage";
    };
    for (const Subcommand* command : xquantSubcommands()) check({command->name});
    for (const Subcommand* form : mapForms()) check({"map", form->name});
    // --help after an option's value and before "--" is still the subcommand's usage.
    EXPECT_EQ(runCommand({"extract", "--lines", "FE:K", "--help"}).out, runCommand({"extract", "--help"}).out);
}

TEST(SubcommandTable, TheFirstWordChoosesTheSubcommand) {
    const testing::CommandRun none = runCommand({});
    EXPECT_EQ(none.status, exitUsage);
    EXPECT_EQ(none.err, "xquant: no method given (zafquant, semiquant, microquant or thinfilm)\n"
                        "Try 'xquant --help' for more information.\n");
    const testing::CommandRun unknown = runCommand({"quantfy", "a.msa"});
    EXPECT_EQ(unknown.status, exitUsage);
    EXPECT_EQ(unknown.err.rfind("xquant: unknown method \"quantfy\"", 0), 0u) << unknown.err;
    // A subcommand's word later on the line is an operand, not a subcommand.
    const testing::CommandRun later = runCommand({"zafquant", "--", "extract"});
    EXPECT_EQ(later.status, exitSomeFailed);
    EXPECT_NE(later.err.find("extract: File not found: extract"), std::string::npos) << later.err;
}

}  // namespace
}  // namespace xq
