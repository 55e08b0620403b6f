#include "core/measurement_file.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text_record.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t lineFieldEnd = 6;  // the line designation is the last three of six characters
constexpr std::size_t lineFieldLength = 3;
constexpr std::size_t intensityFieldLength = 15;

std::string lineField(const std::string& record) {
    const std::string firstSix = record.substr(0, lineFieldEnd);
    return firstSix.size() > lineFieldLength ? firstSix.substr(firstSix.size() - lineFieldLength) : firstSix;
}

std::string lastCharacters(const std::string& record, std::size_t count) {
    return record.size() > count ? record.substr(record.size() - count) : record;
}

}  // namespace

void refuseWorkFileName(const fs::path& directory, const std::string& baseName) {
    // The system ends a path at a NUL byte, so such a name would open another file than it names.
    for (const char c : baseName)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            throw AnalysisError("The file name holds a control character (" + shownInMessage(std::string(1, c)) +
                                "): type the base name of the measurement file in plain characters");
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

namespace {

/// Every record read, header and element records alike, with the file line it starts on.
struct RecordStart {
    int line;
    bool inHeader;
    RecordEnd end;
};

std::optional<LineSplit> splitBy(RecordEnd end) {
    switch (end) {
        case RecordEnd::comma:
            return LineSplit::comma;
        case RecordEnd::lengthLimit:
            return LineSplit::lengthLimit;
        case RecordEnd::closingQuote:
            return LineSplit::textAfterQuote;
        case RecordEnd::lineEnd:
        case RecordEnd::endOfFile:
            break;
    }
    return std::nullopt;
}

bool holdsLineEnd(const std::string& record) { return record.find_first_of("\r\n") != std::string::npos; }

}  // namespace

WorkFileLines cutMeasurementFile(const std::string& name, const std::string& bytes, MeasurementFile& measurement) {
    measurement.name = name;
    std::vector<RecordStart> headerStarts, dataStarts, elementStarts;
    std::vector<SplitLine>& splits = measurement.splitLines;

    // Only the lines the programs read: a quoted record of data.dat running on past them would
    // otherwise take in lines the work files on disk never hold.
    RecordReader reader(name, leadingLinesOf(bytes, measurementLinesRead, longestMeasurementLine).bytes);
    WorkFileLines lines;
    for (int k = 0; !reader.atEnd(); ++k) {
        const int line = reader.nextLine();
        std::string record = reader.readRecord();
        const bool inHeader = k < headerRecordCount;
        if (holdsLineEnd(record)) splits.push_back({line, inHeader, LineSplit::quoteOverLineEnd});
        (inHeader ? headerStarts : dataStarts).push_back({line, inHeader, reader.lastRecordEnd()});
        if (inHeader) {
            measurement.headerRecords.push_back(record);
            measurement.headerLineNumbers.push_back(line);
        } else {
            lines.data.push_back(std::move(record));
        }
    }

    // The fields are cut from data.dat as it reads back, record by record. A data.dat line
    // that reads back as more than one record leaves them all on the same file line.
    std::string dataFile;
    for (const std::string& record : lines.data) dataFile += record + "\r\n";
    RecordReader data(workFileNames[0], dataFile);
    while (!data.atEnd()) {
        const auto dataLine = static_cast<std::size_t>(data.nextLine());
        const std::string record = data.readRecord();
        const RecordStart& dataStart = dataStarts[std::min(dataLine, dataStarts.size()) - 1];
        const int line = dataStart.line;
        // A record that ends its data.dat line ended in the measurement file as it did there.
        const RecordEnd end = data.lastRecordEnd();
        const bool endsLine = end == RecordEnd::lineEnd || end == RecordEnd::endOfFile;
        elementStarts.push_back({line, false, endsLine ? dataStart.end : end});
        measurement.elementLineNumbers.push_back(line);
        lines.elem.push_back(record.substr(0, symbolLength));
        lines.line.push_back(lineField(record));
        lines.cps.push_back(lastCharacters(record, intensityFieldLength));
        measurement.elementRecords.push_back(record);
    }

    // A line is split when the next record starts on it too; its first record tells why. A
    // quote over a line end puts extra lines into data.dat, whose lines then no longer match
    // the file's: the records as first read are taken instead.
    std::vector<RecordStart> starts = headerStarts;
    const std::vector<RecordStart>& elements = splits.empty() ? elementStarts : dataStarts;
    starts.insert(starts.end(), elements.begin(), elements.end());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        if (starts[i + 1].line != starts[i].line) continue;
        if (const auto cause = splitBy(starts[i].end)) splits.push_back({starts[i].line, starts[i].inHeader, *cause});
        while (i + 1 < starts.size() && starts[i + 1].line == starts[i].line) ++i;
    }
    std::stable_sort(splits.begin(), splits.end(),
                     [](const SplitLine& a, const SplitLine& b) { return a.line < b.line; });
    return lines;
}

void refuseSplitLines(const MeasurementFile& measurement) {
    if (measurement.splitLines.empty()) return;
    const SplitLine& split = measurement.splitLines.front();
    std::string cause;
    switch (split.cause) {
        case LineSplit::comma:
            cause = "is read as several records, as it holds a comma";
            break;
        case LineSplit::lengthLimit:
            cause = "is read as several records, as it has " + std::to_string(maxRecordLength) + " characters or more";
            break;
        case LineSplit::textAfterQuote:
            cause = "is read as several records, as text follows a closing double quote";
            break;
        case LineSplit::quoteOverLineEnd:
            cause = "opens a double quote that runs on over the end of the line";
            break;
    }
    std::string rule = split.inHeader
                           ? "each of the five header lines must be one record, or the header ends early or late "
                             "and a header line is taken for an element"
                           : "each element line must be one record";
    if (!split.inHeader && split.cause == LineSplit::comma)
        rule += " (an intensity takes a decimal point, not a comma)";
    throw AnalysisError(measurement.name + " line " + std::to_string(split.line) + " " + cause + ": " + rule);
}

LeadingLines readMeasurementBytes(const fs::path& path, const std::string& label) {
    return readLeadingLines(path, label, measurementLinesRead, longestMeasurementLine);
}

void refuseLongLine(const MeasurementFile& measurement, const LeadingLines& text) {
    if (text.longLine == 0 || !measurement.splitLines.empty()) return;
    throw AnalysisError(measurement.name + " line " + std::to_string(text.longLine) + " is longer than " +
                        std::to_string(longestMeasurementLine) + " characters: each line must be one record, shorter than " +
                        std::to_string(maxRecordLength) + " characters");
}

MeasurementFile preprocess(const fs::path& directory, const std::string& baseName) {
    refuseWorkFileName(directory, baseName);
    const fs::path source = findFile(directory, baseName + ".dat");
    const std::string name = source.filename().string();
    MeasurementFile measurement;
    const LeadingLines text = readMeasurementBytes(source, name);
    const WorkFileLines lines = cutMeasurementFile(name, text.bytes, measurement);
    refuseLongLine(measurement, text);
    // Every old work file is cleared away first, so that a refused one leaves the others untouched.
    for (const char* workFile : workFileNames) removeReplacedFile(directory / workFile);
    writeLines(directory / workFileNames[0], lines.data);
    writeLines(directory / workFileNames[1], lines.elem);
    writeLines(directory / workFileNames[2], lines.line);
    writeLines(directory / workFileNames[3], lines.cps);
    return measurement;
}

void deleteWorkFiles(const fs::path& directory) {
    for (const char* workFile : workFileNames) removeWorkFile(directory / workFile);
}

std::string elementLineLabel(const MeasurementFile& measurement, int entry) {
    const std::size_t index = static_cast<std::size_t>(entry - 1);
    if (index < measurement.elementLineNumbers.size())
        return measurement.name + " line " + std::to_string(measurement.elementLineNumbers[index]);
    return measurement.name + " element line " + std::to_string(entry);
}

}  // namespace xq
