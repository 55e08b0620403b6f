// Files of the working directory, found as on a file system whose names ignore case.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace xq {

/// Path of the file `name` in `directory`: the exact name when it exists, else the one
/// entry whose name matches ignoring ASCII case. None is "File not found", several
/// inexact matches an ambiguity; both name the file.
std::filesystem::path findFile(const std::filesystem::path& directory, const std::string& name);

/// The whole content of a file, or an error naming it.
std::string readWholeFile(const std::filesystem::path& path, const std::string& label);

/// Writes lines, each ended by CR LF, replacing the file.
void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines);

/// Compares ASCII letters without regard to case.
bool equalIgnoringCase(const std::string& a, const std::string& b);

}  // namespace xq
