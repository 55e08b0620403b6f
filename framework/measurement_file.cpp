/*
 * Turns a measurement file into four work files: the element records themselves and the symbol,
 * line and intensity fields cut from them. The cutting is done in memory, and the files are
 * written only after the whole source has been read. The line number of each element record is
 * kept for later messages.
 */
#include "framework/measurement_file.h"

#include <system_error>

#include "framework/checked_math.h"
#include "framework/file_access.h"
#include "framework/text_record.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t symbolLength = 2;
constexpr std::size_t lineFieldEnd = 6;  // the line designation is the last three of six characters
constexpr std::size_t lineFieldLength = 3;
constexpr std::size_t intensityFieldLength = 15;

// Takes the last three of the first six characters: "FE K  " gives "K  ". A shorter record shifts
// the field, so "FEKA" gives "EKA", and one of three characters or fewer is returned whole.
std::string lineField(const std::string& record) {
    const std::string firstSix = record.substr(0, lineFieldEnd);
    return firstSix.size() > lineFieldLength ? firstSix.substr(firstSix.size() - lineFieldLength) : firstSix;
}

// The intensity is counted from the end of the record, so its place does not depend on the
// record's length; a shorter record is returned whole.
std::string lastCharacters(const std::string& record, std::size_t count) {
    return record.size() > count ? record.substr(record.size() - count) : record;
}

}  // namespace

// The base name may hold a folder, so a matching name alone is not enough: "data" is refused, but
// "sub/data" passes when "sub" is another folder than the working directory. If the folders cannot
// be compared, the name passes too.
void refuseWorkFileName(const fs::path& directory, const std::string& baseName) {
    const fs::path measurement = directory / (baseName + ".dat");
    for (const char* workFile : workFileNames) {
        if (!equalIgnoringCase(measurement.filename().string(), workFile)) continue;
        std::error_code error;
        const fs::path folder = measurement.parent_path();
        if (fs::equivalent(folder.empty() ? fs::path(".") : folder, directory, error))
            throw AnalysisError("The measurement file cannot be named " + baseName + ".dat: " + workFile +
                                " is a work file of the program and would overwrite it");
    }
}

std::vector<std::string> readRecords(const fs::path& file) {
    RecordReader reader(file.filename().string(), readWholeFile(file, file.filename().string()));
    std::vector<std::string> records;
    while (!reader.atEnd()) records.push_back(reader.readRecord());
    return records;
}

int countEntries(const fs::path& file) { return static_cast<int>(readRecords(file).size()); }

WorkFileLines cutMeasurementFile(const std::string& name, const std::string& bytes, MeasurementFile& measurement) {
    measurement.name = name;
    RecordReader reader(name, bytes);
    WorkFileLines lines;
    for (int k = 0; !reader.atEnd(); ++k) {
        // Taken before the read, which moves the reader on, so that it is the line where this
        // record starts.
        const int line = reader.nextLine();
        std::string record = reader.readRecord();
        // Records 0 to 4 are the header. A file of five records or fewer leaves every list empty.
        if (k < headerRecordCount) continue;
        measurement.elementLineNumbers.push_back(line);
        lines.data.push_back(std::move(record));
    }

    // The fields are cut from data.dat as it reads back, record by record.
    std::string dataFile;
    for (const std::string& record : lines.data) dataFile += record + "\r\n";
    RecordReader data(workFileNames[0], dataFile);
    while (!data.atEnd()) {
        const std::string record = data.readRecord();
        lines.elem.push_back(record.substr(0, symbolLength));
        lines.line.push_back(lineField(record));
        lines.cps.push_back(lastCharacters(record, intensityFieldLength));
        measurement.elementRecords.push_back(record);
    }
    return lines;
}

MeasurementFile preprocess(const fs::path& directory, const std::string& baseName) {
    // Must come before any writing: writeLines replaces its target, so a measurement file with a
    // work file's name would be lost.
    refuseWorkFileName(directory, baseName);
    const fs::path source = findFile(directory, baseName + ".dat");
    const std::string name = source.filename().string();
    MeasurementFile measurement;
    const WorkFileLines lines = cutMeasurementFile(name, readWholeFile(source, name), measurement);
    // The indices follow the order of workFileNames, so a change to that array has to be matched
    // here.
    writeLines(directory / workFileNames[0], lines.data);
    writeLines(directory / workFileNames[1], lines.elem);
    writeLines(directory / workFileNames[2], lines.line);
    writeLines(directory / workFileNames[3], lines.cps);
    return measurement;
}

void deleteWorkFiles(const fs::path& directory) {
    for (const char* workFile : workFileNames) {
        // A file that is missing or cannot be removed is passed over, and the remaining ones are
        // still tried.
        std::error_code ignored;
        fs::remove(directory / workFile, ignored);
    }
}

}  // namespace xq
