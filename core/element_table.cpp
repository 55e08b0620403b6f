/*
 * Builds the element table from work files on disk, from the same files' lines in memory, or from
 * lines already parsed. The first two routes produce parallel lists of symbols, line texts and
 * intensities and meet in elementTableFromRecords; the third fills the entries directly. Every
 * route refuses split lines first and an overfull table second, before it fills an entry. Table
 * entries count from 1, while the vectors they come from count from 0.
 */
#include "core/element_table.h"

#include <vector>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/number_format.h"
#include "core/text.h"
#include "core/text_record.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

/// The intensity of one cps.dat record: a single numeric item.
float intensityOf(const std::string& record, const MeasurementFile& measurement, int entry) {
    // Leading blanks are skipped, and a record that is empty or all blanks counts as intensity 0,
    // not as an error.
    std::size_t start = record.find_first_not_of(' ');
    if (start == std::string::npos) return 0.0f;
    // The second search starts at the delimiter itself, so trailing blanks pass while a comma is
    // refused even at the very end: "12.5  " is accepted, "12.5," and "12 5" throw.
    const std::size_t end = record.find_first_of(" ,", start);
    if (end != std::string::npos && record.find_first_not_of(' ', end) != std::string::npos)
        throw AnalysisError(elementLineLabel(measurement, entry) + ": the intensity must stand alone, right-aligned in the "
                            "last 15 characters of the line (found \"" + shownInMessage(trimmedRight(record)) + "\")");
    // Without a delimiter end is npos; the count is then far too large, and substr cuts it at the
    // end of the record.
    const std::string_view item = std::string_view(record).substr(start, end - start);
    // Must precede the parse, so that a malformed item is refused before a number is taken from
    // it.
    refuseMalformedNumber(item, elementLineLabel(measurement, entry));
    return parseDecimalPrefix(item, elementLineLabel(measurement, entry));
}

/// The first `count` records of a work file's text.
std::vector<std::string> recordsOf(const std::string& label, const std::string& text, int count) {
    RecordReader reader(label, text);
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) records.push_back(reader.readRecord());
    return records;
}

// Errors are labelled with the bare file name, without its directory.
std::vector<std::string> recordsOf(const fs::path& file, int count) {
    const std::string label = file.filename().string();
    return recordsOf(label, readWholeFile(file, label), count);
}

/// A work file's text as written: each line ended by CR LF.
std::string workFileText(const std::vector<std::string>& lines) {
    // Gives lines held in memory the form of a file, so that the same RecordReader can serve both
    // sources.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void refuseOverfullTable(int elementCount, const MeasurementFile& measurement) {
    // The file is read no further than its 17th element line, so that is the one named.
    if (elementCount > maxElements) {
        // As a zero-based index, maxElements points at the first line too many. If the measurement
        // has no line number recorded for it, the message leaves the location out.
        const auto index = static_cast<std::size_t>(maxElements);
        const std::string where = index < measurement.elementLineNumbers.size()
                                      ? " (the " + std::to_string(maxElements + 1) + "th is line " +
                                            std::to_string(measurement.elementLineNumbers[index]) + ")"
                                      : "";
        throw AnalysisError(measurement.name + " holds more than " + std::to_string(maxElements) +
                            " element lines" + where + ": at most " + std::to_string(maxElements) +
                            " can be analysed");
    }
}

}  // namespace

ElementTable readElementTable(const fs::path& directory, int elementCount, const ElementTableForm& form,
                              const MeasurementFile& measurement) {
    refuseSplitLines(measurement);
    // Comes before the reading because elementCount decides how many records are requested from
    // each of the three files.
    refuseOverfullTable(elementCount, measurement);
    return elementTableFromRecords(recordsOf(directory / workFileNames[1], elementCount),
                                   recordsOf(directory / workFileNames[2], elementCount),
                                   recordsOf(directory / workFileNames[3], elementCount), elementCount, form,
                                   measurement);
}

ElementTable elementTableFromWorkFiles(const WorkFileLines& lines, const ElementTableForm& form,
                                      const MeasurementFile& measurement) {
    const std::string symbols = workFileText(lines.elem);
    // No count is passed in on this route, so the symbol records are read through once to obtain
    // it. Three symbol lines make elementCount 3, and three records are then taken from each of
    // the other two lists.
    RecordReader counter(workFileNames[1], symbols);
    int elementCount = 0;
    for (; !counter.atEnd(); ++elementCount) counter.readRecord();
    refuseSplitLines(measurement);
    refuseOverfullTable(elementCount, measurement);
    return elementTableFromRecords(recordsOf(workFileNames[1], symbols, elementCount),
                                   recordsOf(workFileNames[2], workFileText(lines.line), elementCount),
                                   recordsOf(workFileNames[3], workFileText(lines.cps), elementCount), elementCount,
                                   form, measurement);
}

ElementTable elementTableFromRecords(const std::vector<std::string>& symbols, const std::vector<std::string>& lines,
                                     const std::vector<std::string>& intensities, int elementCount,
                                     const ElementTableForm& form, const MeasurementFile& measurement) {
    // Both readers above have checked this already; the repeat covers callers that bring their own
    // records.
    refuseSplitLines(measurement);
    refuseOverfullTable(elementCount, measurement);
    // Longer lists are accepted and their surplus ignored. A negative count becomes huge in this
    // cast and so fails the size test.
    const auto available = static_cast<std::size_t>(elementCount);
    if (symbols.size() < available || lines.size() < available || intensities.size() < available)
        throw AnalysisError("The work files hold fewer than " + std::to_string(elementCount) + " element lines");
    ElementTable table;
    table.elementCount = elementCount;
    for (int i = 1; i <= elementCount; ++i) {
        const std::size_t index = static_cast<std::size_t>(i - 1);
        ElementEntry& entry = table[i];
        // The conversion has to come before the lookup, which knows upper case only: without it
        // "Fe" would get atomic number 0.
        entry.symbol = form.upperCase ? upperCased(symbols[index]) : symbols[index];
        entry.atomicNumber = static_cast<float>(lookUpSymbol(entry.symbol));
        entry.lineName = form.upperCase ? upperCased(lines[index]) : lines[index];
        entry.lineCode = lineCodeOf(entry.lineName, form.lineCodes);
        // The entry number i is passed along so that an error can name the element line at fault.
        entry.intensity = intensityOf(intensities[index], measurement, i);
    }
    return table;
}

ElementTable elementTableOfLines(const std::vector<ElementLine>& lines, const ElementTableForm& form,
                                 const MeasurementFile& measurement) {
    const int elementCount = static_cast<int>(lines.size());
    refuseSplitLines(measurement);
    refuseOverfullTable(elementCount, measurement);
    ElementTable table;
    table.elementCount = elementCount;
    for (int i = 1; i <= elementCount; ++i) {
        const ElementLine& line = lines[static_cast<std::size_t>(i - 1)];
        ElementEntry& entry = table[i];
        entry.symbol = upperCaseSymbolOf(line.atomicNumber);
        // Pads a one-letter symbol with blanks to the fixed width; lookUpSymbol ignores them.
        entry.symbol.resize(symbolLength, ' ');
        // Looked up again rather than copied from the line, so that an element outside the
        // programs' table, such as neon (10), gets 0 just as it would from a work file.
        entry.atomicNumber = static_cast<float>(lookUpSymbol(entry.symbol));
        entry.lineName = std::string(1, letterOf(line.family)) + "  ";
        entry.lineCode = lineCodeOf(entry.lineName, form.lineCodes);
        entry.intensity = line.intensity;
    }
    return table;
}

}  // namespace xq
