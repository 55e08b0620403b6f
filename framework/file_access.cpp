/*
 * Finds files by name without regard to ASCII case, and reads and writes them whole in binary
 * mode, so line ends stay as they are given. Failures become an AnalysisError that names the file.
 */
#include "framework/file_access.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "framework/checked_math.h"

namespace xq {

namespace fs = std::filesystem;

namespace {
// Changes A to Z alone, whatever the locale; other bytes, such as those of accented letters, must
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
    // The name may carry a folder: for "sub/A.dat" the search runs in "sub" under the directory.
    // Only the last part is matched without regard to case.
    const fs::path folder = (directory / relative).parent_path();
    const std::string leaf = relative.filename().string();
    std::error_code error;
    // An exact match wins at once, even when other entries differ from it only in case.
    if (!leaf.empty() && fs::exists(folder / leaf, error)) return folder / leaf;

    std::vector<fs::path> matches;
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

std::string readWholeFile(const fs::path& path, const std::string& label) {
    std::error_code error;
    // On some systems a directory opens like a file and fails only when read, so it is refused
    // beforehand with a clear message.
    if (fs::is_directory(path, error)) throw AnalysisError("Cannot read " + label + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AnalysisError("Cannot open " + label + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw AnalysisError("Cannot read " + label);
    return bytes;
}

void writeLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw AnalysisError("Cannot write " + path.filename().string() + ": " + std::strerror(errno));
    out << bytes;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here; the
    // stream is tested again afterwards.
    out.close();
    if (!out) throw AnalysisError("Cannot write " + path.filename().string());
}

}  // namespace xq
