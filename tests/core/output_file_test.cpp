// Output files: written whole under a temporary name and renamed, never over an input, never into
// a FIFO, a device or a directory; a link to a file is followed, a link to nothing refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/checked_math.h"
#include "core/output_file.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

namespace fs = std::filesystem;

// Looks at the directory's own entries, not those of its subdirectories; each name containing the
// marker adds 1.
int partialFiles(const fs::path& directory) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(directory))
        found += entry.path().filename().string().find(".partial-") != std::string::npos;
    return found;
}

// Returns the error message, or an empty string when the file was written.
std::string refusal(const fs::path& target, const std::vector<fs::path>& inputs) {
    try {
        writeOutputFile(target, "new bytes", inputs);
    } catch (const AnalysisError& error) {
        return error.what();
    }
    return "";
}

TEST(OutputFile, TargetsThatAreInputsOrNoFilesAreRefusedBeforeAnythingIsWritten) {
    const testing::TempDir dir;
    const fs::path d = dir.path();
    dir.write("steel.msa", "the spectrum");
    // This directory must exist for the path sub/../steel.msa to resolve.
    fs::create_directory(d / "sub");
    fs::create_directory(d / "folder.svg");
    fs::create_symlink(d / "steel.msa", d / "link.msa");
    // A hard link has its own name and no link to follow, so it can be recognised only by
    // comparing the files themselves, not their paths.
    fs::create_hard_link(d / "steel.msa", d / "hard.msa");
    fs::create_symlink(d / "nowhere" / "gone.svg", d / "dangling.svg");
    // Opening a FIFO for writing normally waits for a reader, so it has to be recognised before it
    // is opened or the test would hang.
    ASSERT_EQ(::mkfifo((d / "fifo.svg").c_str(), 0600), 0);
    const std::vector<fs::path> inputs = {d / "steel.msa"};
    const struct {
        fs::path target;
        std::string reason;
    } cases[] = {
        {d / "steel.msa", "it is the input " + (d / "steel.msa").string() + "; name another output file"},
        {d / "sub/../steel.msa", "it is the input"},
        {d / "link.msa", "it is the input"},
        {d / "hard.msa", "it is the input"},
        {d / "fifo.svg", "it is a FIFO"},
        {"/dev/null", "it is a device"},
        {d / "folder.svg", "it is a directory"},
        {d / "dangling.svg", "it is a symbolic link to " + (d / "nowhere" / "gone.svg").string() + ", which does not exist"},
        {d / "missing" / "plot.svg", "No such file or directory"},
        {"", "without a name"},
    };
    for (const auto& c : cases) {
        // If the write succeeds the message is empty and contains none of the reasons, so a
        // missing refusal fails here too.
        const std::string message = refusal(c.target, inputs);
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.target << ": " << message;
    }
    EXPECT_EQ(dir.read("steel.msa"), "the spectrum");
    EXPECT_TRUE(fs::is_symlink(d / "dangling.svg"));
    // The missing directory behind the dangling link must not be created either.
    EXPECT_FALSE(fs::exists(d / "nowhere"));
    EXPECT_TRUE(fs::is_fifo(d / "fifo.svg"));
    EXPECT_EQ(partialFiles(d), 0);
}

TEST(OutputFile, AnOldFileIsReplacedWholeWithItsPermissionsAndALinkIsFollowed) {
    const testing::TempDir dir;
    const fs::path d = dir.path();
    dir.write("plot.svg", "an old plot");
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so the later
    // check shows that the old permissions were carried over.
    fs::permissions(d / "plot.svg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory(d / "results");
    dir.write("results/real.dat", "old lines");
    fs::create_symlink(d / "results" / "real.dat", d / "latest.dat");

    // The input named here doesn't exist in this directory, and that must not stop the write.
    writeOutputFile(d / "plot.svg", "a new plot", {d / "steel.msa"});
    EXPECT_EQ(dir.read("plot.svg"), "a new plot");
    EXPECT_EQ(fs::status(d / "plot.svg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The file behind the link is replaced and the link stays; renaming over the link itself would
    // leave results/real.dat with its old lines.
    writeOutputFile(d / "latest.dat", "new lines");
    EXPECT_TRUE(fs::is_symlink(d / "latest.dat"));
    EXPECT_EQ(dir.read("results/real.dat"), "new lines");
    // Empty content still creates a file.
    writeOutputFile(d / "fresh.png", "");
    EXPECT_TRUE(fs::exists(d / "fresh.png"));
    EXPECT_EQ(partialFiles(d) + partialFiles(d / "results"), 0);
}

TEST(OutputFile, AFileNotCommittedLeavesTheOldOneAndNoPartialFile) {
    const testing::TempDir dir;
    dir.write("plot.png", "old");
    {
        // The inner block ends the object's life without a commit. While it lives the partial file
        // exists beside the old one, and its destruction must remove it.
        OutputFile file(dir.path() / "plot.png");
        file.append("half a pic");
        EXPECT_EQ(partialFiles(dir.path()), 1);
    }
    EXPECT_EQ(dir.read("plot.png"), "old");
    EXPECT_EQ(partialFiles(dir.path()), 0);
}

TEST(OutputFile, AReadOnlyFileIsNotReplaced) {
    // Root bypasses permission bits, so the refusal can't be provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const testing::TempDir dir;
    dir.write("kept.dat", "kept");
    // Renaming over a file needs write permission on the directory, not on the file, so the rename
    // alone would replace this one.
    fs::permissions(dir.path() / "kept.dat", fs::perms::owner_read);
    EXPECT_NE(refusal(dir.path() / "kept.dat", {}).find("Permission denied"), std::string::npos);
    EXPECT_EQ(dir.read("kept.dat"), "kept");
}

}  // namespace
}  // namespace xq
