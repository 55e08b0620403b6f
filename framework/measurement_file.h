// Cutting the measurement file into the work files data.dat, elem.dat, line.dat and cps.dat.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace xq {

/// The work files, in the order they are written and deleted.
inline constexpr std::array<const char*, 4> workFileNames = {"data.dat", "elem.dat", "line.dat", "cps.dat"};

/// Header records of a measurement file, dropped before the element lines.
inline constexpr int headerRecordCount = 5;

/// What preprocessing learnt about the measurement file, for messages about its lines.
struct MeasurementFile {
    std::string name;                     ///< the file's name as found in the directory
    std::vector<int> elementLineNumbers;  ///< line of the file on which element line i+1 starts
    std::vector<std::string> elementRecords;
};

/// Refuses a base name whose measurement file would be one of the work files.
void refuseWorkFileName(const std::filesystem::path& directory, const std::string& baseName);

/// Builds the four work files in `directory` from the measurement file baseName + ".dat".
MeasurementFile preprocess(const std::filesystem::path& directory, const std::string& baseName);

/// Number of text records in a file.
int countEntries(const std::filesystem::path& file);

/// Reads every record of a file.
std::vector<std::string> readRecords(const std::filesystem::path& file);

/// Removes the work files of `directory` (those that exist).
void deleteWorkFiles(const std::filesystem::path& directory);

}  // namespace xq
