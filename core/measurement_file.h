// Cutting the measurement file into the work files data.dat, elem.dat, line.dat and cps.dat.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_access.h"
#include "core/records.h"
#include "core/text_record.h"

namespace xq {

/// The work files, in the order they are written and deleted.
inline constexpr std::array<const char*, 4> workFileNames = {"data.dat", "elem.dat", "line.dat", "cps.dat"};

/// Columns of an element line's symbol, the field elem.dat holds.
inline constexpr std::size_t symbolLength = 2;

/// Header records of a measurement file, dropped before the element lines.
inline constexpr int headerRecordCount = 5;

/// Why a line of the measurement file is not read as one record of its own.
enum class LineSplit {
    comma,             ///< a comma ends the record inside the line
    lengthLimit,       ///< the line has 255 characters or more
    textAfterQuote,    ///< text follows a closing double quote
    quoteOverLineEnd,  ///< a double quote runs over the end of the line
};

/// A line of the measurement file that is read as more than one record, or whose record
/// runs on over the following lines.
struct SplitLine {
    int line;       ///< line of the file, from 1
    bool inHeader;  ///< its first record is one of the header records
    LineSplit cause;
};

/// What preprocessing learnt about the measurement file, for messages about its lines.
struct MeasurementFile {
    std::string name;                     ///< the file's name as found in the directory
    std::vector<int> elementLineNumbers;  ///< line of the file on which element record i+1 starts
    std::vector<std::string> elementRecords;
    std::vector<SplitLine> splitLines;  ///< lines read as several records, in file order
    std::vector<std::string> headerRecords;  ///< the records dropped as the header
    std::vector<int> headerLineNumbers;      ///< line of the file on which header record i+1 starts
    /// The spectrum whose keywords gave the conditions, and the one whose keywords gave the
    /// detector layers, where they did: refusals then name its keywords, not Cond.dat or spt.dat.
    std::string conditionsSpectrum;
    std::string layersSpectrum;
};

/// Lines of the four work files, as cut from a measurement file.
struct WorkFileLines {
    std::vector<std::string> data;
    std::vector<std::string> elem;
    std::vector<std::string> line;
    std::vector<std::string> cps;
};

/// Cuts the bytes of the measurement file `name` into the work files' lines, in memory, as
/// preprocessing does on disk: of the bytes, only the leading lines the programs read
/// (readMeasurementBytes); data lines are the records after the header, and the fields are cut
/// from them as they read back from data.dat.
WorkFileLines cutMeasurementFile(const std::string& name, const std::string& bytes, MeasurementFile& measurement);

/// Refuses a measurement file with a line that is not read as one record of its own (a comma,
/// 255 characters or more, a double quote): such a line shifts the header or adds element
/// lines that the file does not show.
void refuseSplitLines(const MeasurementFile& measurement);

/// Refuses a base name whose measurement file would be one of the work files.
void refuseWorkFileName(const std::filesystem::path& directory, const std::string& baseName);

/// Lines of a measurement file that matter: the header and one more than the element lines the
/// table holds; a file with more is refused at that line.
inline constexpr int measurementLinesRead = headerRecordCount + maxElements + 1;

/// Longest line read before a measurement file is refused for it: far beyond any record.
inline constexpr std::size_t longestMeasurementLine = 65536;

/// The leading bytes of a measurement file, read line by line as far as a refusal or a result can
/// depend on them, so that a huge file never fills the memory.
LeadingLines readMeasurementBytes(const std::filesystem::path& path, const std::string& label);

/// Refuses a measurement file whose reading stopped at a line too long, when its leading part
/// alone did not already show it cannot be read.
void refuseLongLine(const MeasurementFile& measurement, const LeadingLines& text);

/// Builds the four work files in `directory` from the measurement file baseName + ".dat".
MeasurementFile preprocess(const std::filesystem::path& directory, const std::string& baseName);

/// Number of text records in a file.
int countEntries(const std::filesystem::path& file);

/// Reads every record of a file.
std::vector<std::string> readRecords(const std::filesystem::path& file);

/// How messages name entry i (1-based) of the file: "name line 7", or "name element line i" when
/// the line number is not known.
std::string elementLineLabel(const MeasurementFile& measurement, int entry);

/// Removes the work files of `directory` (those that exist); a file that cannot be removed is an
/// error naming it and the cause.
void deleteWorkFiles(const std::filesystem::path& directory);

}  // namespace xq
