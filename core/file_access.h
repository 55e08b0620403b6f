// Files of the working directory, found as on a file system whose names ignore case.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

/// Path of the file `name` in `directory`: the exact name when it exists, else the one
/// entry whose name matches ignoring ASCII case. None is "File not found", several
/// inexact matches an ambiguity; both name the file.
std::filesystem::path findFile(const std::filesystem::path& directory, const std::string& name);

/// The whole content of a file, or an error naming it. Only a regular file is read: a pipe or a
/// device could hold the run for ever or never end.
std::string readWholeFile(const std::filesystem::path& path, const std::string& label);

/// The first bytes of a file, read in pieces, up to its end or a Ctrl-Z, or up to the end of
/// its `lineLimit`th line (a CR with the LFs behind it, or an LF, ends a line), or as far as a
/// line longer than `lineLengthLimit` bytes: then `longLine` is that line's number.
struct LeadingLines {
    std::string bytes;
    int longLine = 0;
};
LeadingLines readLeadingLines(const std::filesystem::path& path, const std::string& label, int lineLimit,
                              std::size_t lineLengthLimit);

/// The same leading part of bytes already in memory, by the same rule.
LeadingLines leadingLinesOf(std::string_view bytes, int lineLimit, std::size_t lineLengthLimit);

/// Removes an earlier file of the work file's name when it is a plain file with a single link;
/// refuses, naming it, a symbolic link, a hard link of another file or anything else there.
void removeReplacedFile(const std::filesystem::path& path);

/// Writes lines, each ended by CR LF, into a file made fresh: an earlier file of that name is
/// removed only when it is a plain file with a single link; a symbolic link, a hard link of
/// another file or anything else there is refused, naming it. Errors name their cause.
void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines);

/// Deletes a file the program wrote, if it exists; a failure names the file and its cause.
void removeWorkFile(const std::filesystem::path& path);

/// Compares ASCII letters without regard to case.
bool equalIgnoringCase(const std::string& a, const std::string& b);

}  // namespace xq
