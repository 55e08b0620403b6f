/*
 * Finds, reads, writes and deletes files, raising an AnalysisError that names the file when a step
 * fails. Readers check the kind of file before they open it; the bounded reader and its in-memory
 * twin pass their bytes through the same line-counting class, so a file and its content are cut at
 * the same place. Writing first clears the name and then creates the file exclusively, so the two
 * steps must stay in that order.
 */
#include "core/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/checked_math.h"

namespace xq {

namespace fs = std::filesystem;

namespace {
// Folds A to Z only, whatever the locale; other bytes, such as those of accented letters, must
// match exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

fs::path findFile(const fs::path& directory, const std::string& name) {
    const fs::path relative(name);
    // The name may bring folders of its own; only its last part is compared without regard to
    // case. An absolute name replaces the directory, as path joining does.
    const fs::path folder = (directory / relative).parent_path();
    const std::string leaf = relative.filename().string();
    std::error_code error;
    if (!leaf.empty() && fs::exists(folder / leaf, error)) return folder / leaf;

    std::vector<fs::path> matches;
    // Errors go into the code instead of being thrown: a folder that cannot be listed ends the
    // loop and, with no match, is reported as file not found.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        if (equalIgnoringCase(it->path().filename().string(), leaf)) matches.push_back(it->path());
    }
    if (matches.empty()) throw AnalysisError("File not found: " + name);
    if (matches.size() > 1) {
        std::string names;
        for (const fs::path& match : matches) names += (names.empty() ? "" : ", ") + match.filename().string();
        throw AnalysisError("File name " + name + " is ambiguous: it matches " + names);
    }
    return matches.front();
}

namespace {

void refuseIrregularFile(const fs::path& path, const std::string& label) {
    std::error_code error;
    // Status follows symbolic links, so a link to a regular file passes. It is asked before the
    // open because opening a pipe that has no writer would block.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return;  // opening it names the fault
    if (fs::is_directory(status)) throw AnalysisError("Cannot read " + label + ": it is a directory");
    if (!fs::is_regular_file(status))
        throw AnalysisError("Cannot read " + label + ": it is not a regular file (a pipe, a device or a socket)");
}

}  // namespace

namespace {

/// Takes bytes into a LeadingLines one at a time, by the rule of readLeadingLines.
class LeadingLineTaker {
public:
    LeadingLineTaker(int lineLimit, std::size_t lineLengthLimit) : lineLimit_(lineLimit), lineLengthLimit_(lineLengthLimit) {}

    /// Takes the next byte; false when the leading part is complete, with or without it.
    bool take(char c, LeadingLines& text) {
        // Tested before the byte is stored, so Ctrl-Z stays out of the text; the byte that ends
        // the last line or overruns a line is kept.
        if (c == 26) return false;  // Ctrl-Z ends the file
        text.bytes += c;
        if (c == '\n' && afterCarriageReturn_) return true;  // LFs after a CR end the same line
        afterCarriageReturn_ = c == '\r';
        if (c == '\r' || c == '\n') {
            lineLength_ = 0;
            ++line_;
            // When a CR reaches the limit, taking stops there and the LF behind it is left out.
            return ++lines_ < lineLimit_;
        }
        // With a limit of 80 the 81st byte is still stored, then its line is noted and taking
        // stops.
        if (++lineLength_ > lineLengthLimit_) {
            text.longLine = line_;
            return false;
        }
        return true;
    }

private:
    int lineLimit_;
    std::size_t lineLengthLimit_;
    int lines_ = 0, line_ = 1;
    std::size_t lineLength_ = 0;
    bool afterCarriageReturn_ = false;
};

}  // namespace

LeadingLines readLeadingLines(const fs::path& path, const std::string& label, int lineLimit,
                              std::size_t lineLengthLimit) {
    refuseIrregularFile(path, label);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AnalysisError("Cannot open " + label + ": " + std::strerror(errno));
    LeadingLines text;
    LeadingLineTaker taker(lineLimit, lineLengthLimit);
    char piece[65536];
    while (in) {
        in.read(piece, sizeof piece);
        // The last read usually comes up short and fails the stream, but the bytes counted here
        // are still to be taken before the loop ends.
        const auto count = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < count; ++i)
            if (!taker.take(piece[i], text)) return text;
    }
    if (in.bad()) throw AnalysisError("Cannot read " + label);
    return text;
}

LeadingLines leadingLinesOf(std::string_view bytes, int lineLimit, std::size_t lineLengthLimit) {
    LeadingLines text;
    LeadingLineTaker taker(lineLimit, lineLengthLimit);
    for (const char c : bytes)
        if (!taker.take(c, text)) break;
    return text;
}

std::string readWholeFile(const fs::path& path, const std::string& label) {
    refuseIrregularFile(path, label);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AnalysisError("Cannot open " + label + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw AnalysisError("Cannot read " + label);
    return bytes;
}

void removeReplacedFile(const fs::path& path) {
    const std::string name = path.filename().string();
    // A link planted under the file's name must not lead the write to another file: only a plain
    // file of our own (one link) is replaced, and the new one is made fresh, never through a link.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1)
            throw AnalysisError("Cannot write " + name + ": it exists and is " +
                                (S_ISLNK(existing.st_mode)  ? "a symbolic link"
                                 : S_ISREG(existing.st_mode) ? "a hard link of another file"
                                                             : "not a plain file") +
                                "; remove it, it is a work file of the program");
        if (::unlink(path.c_str()) != 0)
            throw AnalysisError("Cannot write " + name + ": " + std::strerror(errno));
    } else if (errno != ENOENT) {
        // A missing file needs no removal; any other failure to look at the name stops the write.
        throw AnalysisError("Cannot write " + name + ": " + std::strerror(errno));
    }
}

void writeLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    const std::string name = path.filename().string();
    const auto fault = [&name](int error) { return AnalysisError("Cannot write " + name + ": " + std::strerror(error)); };
    removeReplacedFile(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw fault(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Saved before close can change errno; a write of 0 bytes sets no error, so EIO stands
            // in.
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            throw fault(error);
        }
        done += static_cast<std::size_t>(written);
    }
    // Closing can report a write error that came late, so its result counts too.
    if (::close(fd) != 0) throw fault(errno);
}

void removeWorkFile(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw AnalysisError("Cannot delete " + path.filename().string() + ": " + std::strerror(errno));
}

}  // namespace xq
