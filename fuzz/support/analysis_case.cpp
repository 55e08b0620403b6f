/*
 * Turns fuzzer bytes into an analysis case, runs a program's readers, refusals and computation on
 * it, and aborts when a result is not finite. checkComputation drives this: it decodes the bytes,
 * writes and rereads the instrument files in the scratch directory, builds the element table from
 * work-file records and then computes. encodeAnalysisCase and the two choice functions go the
 * other way, from a case to bytes, so both directions must keep the same field order and the same
 * choice tables. An AnalysisError from a reader or the computation is an accepted end of a run.
 */
#include "support/analysis_case.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/checked_math.h"
#include "framework/element_table.h"
#include "core/instrument_files.h"
#include "core/measurement_file.h"
#include "framework/result_table.h"
#include "framework/run.h"
#include "core/text.h"
#include "support/scratch_directory.h"

namespace xq::fuzz {

namespace {

// The top bit of a choice byte asks for lower case and the low seven bits pick the table entry, so
// an entry at index 128 or above could not be reached.
constexpr std::uint8_t lowerCaseBit = 0x80;
constexpr std::size_t intensityFieldWidth = 15;

// Symbols no symbol table holds: an empty field (a blank line), noble gases, hydrogen, text.
constexpr const char* unknownSymbols[] = {"", "NE", "AR", "KR", "XE", "H ", "HE", "XX", "1 "};
// Line texts: the three every program's codes are given for, then texts close to them.
constexpr const char* lineTexts[] = {"K  ", "L  ", "M  ", "KA ", "K ", "K", "   ", "", "N  "};

/// The fields of every symbol the symbol table knows, in order of atomic number.
const std::vector<std::string>& knownSymbols() {
    // Built once, by trying all 26 x 27 two-character fields against lookUpSymbol; a one-letter
    // symbol is found with its trailing space. A choice byte is an index into the sorted list, so
    // a change to the symbol table shifts what stored inputs mean.
    static const std::vector<std::string> symbols = [] {
        std::vector<std::pair<int, std::string>> found;
        for (char first = 'A'; first <= 'Z'; ++first)
            for (const char second : std::string(" ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
                const std::string field{first, second};
                if (const int z = lookUpSymbol(field); z != 0) found.emplace_back(z, field);
            }
        std::sort(found.begin(), found.end());
        std::vector<std::string> fields;
        for (const auto& [z, field] : found) fields.push_back(field);
        return fields;
    }();
    return symbols;
}

std::size_t symbolChoiceCount() { return knownSymbols().size() + std::size(unknownSymbols); }

// Reads on past the end as zero bytes, so a short input still decodes to a complete case. It keeps
// only a pointer, and the data must outlive it.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Takes the four bytes in the machine's own order, so the result can be NaN or infinite;
    // decodeAnalysisCase sorts those out.
    float number() {
        std::uint8_t bytes[sizeof(float)];
        for (std::uint8_t& b : bytes) b = byte();
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The inverse of ByteReader::number, in the same native byte order.
void appendNumber(std::string& bytes, float value) {
    char raw[sizeof(float)];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof raw);
}

/// Four values, one per line, as an instrument file holds them.
std::string instrumentFileText(const std::array<float, 4>& values) {
    std::string text;
    for (const float value : values) text += numberText(value) + "\r\n";
    return text;
}

// Text already at or over the width comes back unchanged, never cut.
std::string paddedTo(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Aborting makes the fuzzer record the input as a crash. The message says whether the refusals had
// accepted the input, which tells a gap in them from a computation that fails on input they had
// turned down.
[[noreturn]] void reportNonFinite(const char* program, const char* stage, const char* field, int entry,
                                  float value, bool refused) {
    std::fprintf(stderr, "%s: %s left %s of entry %d = %g (input %s by the refusals)\n", program, stage,
                 field, entry, static_cast<double>(value), refused ? "refused" : "accepted");
    std::abort();
}

void requireFinite(const ResultRows& rows, int elementCount, const char* program, const char* stage,
                   bool refused) {
    // Rows count from 1 like the element table, so row 0 is not checked.
    for (int i = 1; i <= elementCount; ++i) {
        const ResultRow& row = rows[static_cast<std::size_t>(i)];
        const std::pair<const char*, float> fields[] = {
            {"weightFraction", row.weightFraction},
            {"kRatio", row.kRatio},
            {"zFactor", row.zFactor},
            {"aFactor", row.aFactor},
            {"fFactor", row.fFactor},
            {"peakRatio", row.peakRatio},
            {"atomicPercent", row.atomicPercent},
            {"oxidePercent", row.oxidePercent},
        };
        for (const auto& [name, value] : fields)
            if (!std::isfinite(value)) reportNonFinite(program, stage, name, i, value, refused);
    }
}

}  // namespace

// Indexes past the known symbols run on into unknownSymbols: with n known symbols, choice n gives
// the empty field and n + 1 gives "NE".
std::string symbolText(std::uint8_t choice) {
    const std::size_t index = (choice & ~lowerCaseBit) % symbolChoiceCount();
    const std::vector<std::string>& known = knownSymbols();
    const std::string text = index < known.size() ? known[index] : unknownSymbols[index - known.size()];
    return (choice & lowerCaseBit) != 0 ? lowerCased(text) : text;
}

// For example, 0x83 has low bits 3 and the case bit set, giving "ka "; 12 wraps to 12 % 9 = 3 and
// gives "KA ".
std::string lineText(std::uint8_t choice) {
    const std::string text = lineTexts[(choice & ~lowerCaseBit) % std::size(lineTexts)];
    return (choice & lowerCaseBit) != 0 ? lowerCased(text) : text;
}

// Matching ignores case but not padding, so a one-letter symbol needs its trailing space. Mixed
// case survives only as lower case: "Fe" sets the case bit and decodes to "fe". A symbol without a
// match becomes "XX", and its case is dropped.
std::uint8_t symbolChoiceOf(const std::string& symbol) {
    const std::uint8_t caseBit = upperCased(symbol) == symbol ? 0 : lowerCaseBit;
    for (std::size_t i = 0; i < symbolChoiceCount(); ++i)
        if (symbolText(static_cast<std::uint8_t>(i)) == upperCased(symbol))
            return static_cast<std::uint8_t>(i | caseBit);
    return static_cast<std::uint8_t>(symbolChoiceCount() - 2);  // "XX"
}

// Trailing spaces count here too, since "K  ", "K " and "K" are separate entries.
std::uint8_t lineChoiceOf(const std::string& line) {
    const std::uint8_t caseBit = upperCased(line) == line ? 0 : lowerCaseBit;
    for (std::size_t i = 0; i < std::size(lineTexts); ++i)
        if (upperCased(line) == lineTexts[i]) return static_cast<std::uint8_t>(i | caseBit);
    return static_cast<std::uint8_t>(std::size(lineTexts) - 1);  // "N  "
}

// Without a precision, to_chars writes the shortest text that reads back as the same float. It
// adds no terminating null, hence the length taken from result.ptr.
std::string numberText(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The layout is a flag byte, a count byte, four condition and four detector floats, then 10 bytes
// per entry: 34 bytes plus 10 for each element. A non-finite number anywhere rejects the whole
// case.
std::optional<AnalysisCase> decodeAnalysisCase(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    AnalysisCase c;
    const std::uint8_t flags = in.byte();
    c.oxideMode = (flags & 1) != 0;
    c.wavelengthDispersive = (flags & 2) != 0;
    // The remainder keeps the count between 0 and caseElementLimit, both included.
    const int elementCount = in.byte() % (caseElementLimit + 1);
    for (float& value : c.conditionValues) value = in.number();
    for (float& value : c.detectorValues) value = in.number();
    for (int i = 0; i < elementCount; ++i) {
        CaseEntry entry;
        entry.symbolChoice = in.byte();
        entry.lineChoice = in.byte();
        entry.intensity = in.number();
        entry.oxygenRatio = in.number();
        if (!std::isfinite(entry.intensity) || !std::isfinite(entry.oxygenRatio)) return std::nullopt;
        c.entries.push_back(entry);
    }
    for (const auto* values : {&c.conditionValues, &c.detectorValues})
        for (const float value : *values)
            if (!std::isfinite(value)) return std::nullopt;
    return c;
}

// Writes the fields in the order decodeAnalysisCase reads them. The count survives the round trip
// only up to caseElementLimit, because decoding reduces a larger one by the remainder.
std::string encodeAnalysisCase(const AnalysisCase& c) {
    std::string bytes;
    bytes += static_cast<char>((c.oxideMode ? 1 : 0) | (c.wavelengthDispersive ? 2 : 0));
    bytes += static_cast<char>(c.entries.size());
    for (const float value : c.conditionValues) appendNumber(bytes, value);
    for (const float value : c.detectorValues) appendNumber(bytes, value);
    for (const CaseEntry& entry : c.entries) {
        bytes += static_cast<char>(entry.symbolChoice);
        bytes += static_cast<char>(entry.lineChoice);
        appendNumber(bytes, entry.intensity);
        appendNumber(bytes, entry.oxygenRatio);
    }
    return bytes;
}

int checkComputation(const ProgramSettings& settings, const std::uint8_t* data, std::size_t size) {
    const std::optional<AnalysisCase> decoded = decodeAnalysisCase(data, size);
    // Returning -1 tells libFuzzer to keep the input out of its corpus.
    if (!decoded) return -1;
    const AnalysisCase& c = *decoded;
    const int elementCount = static_cast<int>(c.entries.size());

    // The instrument files, read by the program's own readers.
    writeScratchFile("Cond.dat", instrumentFileText(c.conditionValues));
    writeScratchFile("spt.dat", instrumentFileText(c.detectorValues));
    DetectorLayers layers;
    AnalysisConditions conditions;
    try {
        if (settings.detectorReading != DetectorReading::never)
            layers = readDetectorLayers(scratchDirectory());
        conditions = readConditions(scratchDirectory(), settings.method->conditionForms);
    } catch (const AnalysisError&) {
        return 0;
    }

    // The work-file records of the element lines, identified as the program identifies them.
    std::vector<std::string> symbols;
    std::vector<std::string> lines;
    std::vector<std::string> intensities;
    MeasurementFile measurement;
    measurement.name = "sample.dat";
    for (int i = 0; i < elementCount; ++i) {
        const CaseEntry& entry = c.entries[static_cast<std::size_t>(i)];
        symbols.push_back(symbolText(entry.symbolChoice));
        lines.push_back(lineText(entry.lineChoice));
        const std::string number = numberText(entry.intensity);
        // Right-aligns the number: "100" gets 12 spaces in front. The min keeps the unsigned
        // subtraction from wrapping should a number be wider than the field.
        intensities.push_back(
            std::string(intensityFieldWidth - std::min(number.size(), intensityFieldWidth), ' ') + number);
        // Element lines follow the header records directly and line numbers start at 1, so the
        // first is headerRecordCount + 1.
        measurement.elementLineNumbers.push_back(headerRecordCount + 1 + i);
        measurement.elementRecords.push_back(paddedTo(symbols.back(), 2) + " " + paddedTo(lines.back(), 3) +
                                             intensities.back());
    }
    ElementTable table;
    try {
        table = elementTableFromRecords(symbols, lines, intensities, elementCount, settings.method->tableForm,
                                        measurement);
    } catch (const AnalysisError&) {
        return 0;
    }
    // The table counts from 1 and the case entries from 0. Outside oxide mode the decoded ratios
    // are ignored.
    if (c.oxideMode)
        for (int i = 1; i <= elementCount; ++i)
            table[i].oxygenRatio = c.entries[static_cast<std::size_t>(i - 1)].oxygenRatio;

    const std::optional<Spectrometer> spectrometer =
        settings.asksSpectrometer ? std::optional(c.wavelengthDispersive ? Spectrometer::wavelengthDispersive
                                                                         : Spectrometer::energyDispersive)
                                  : std::nullopt;
    const AnalysisInput input{table, conditions, layers, spectrometer};
    // A refusal does not end the run. The computation must give finite results or throw even for
    // input the refusals turn down, and the flag only serves the report.
    bool refused = false;
    try {
        refuseUnusableInput(settings, measurement, input);
    } catch (const AnalysisError&) {
        refused = true;
    }

    ResultRows rows;
    try {
        rows = settings.method->compute(input).rows;
    } catch (const AnalysisError&) {
        return 0;
    }
    // Checked before deriveShares works on the rows, so that a bad value is blamed on the stage
    // that produced it.
    requireFinite(rows, elementCount, settings.programName, "the computation", refused);
    try {
        deriveShares(table, rows);
    } catch (const AnalysisError&) {
        return 0;
    }
    requireFinite(rows, elementCount, settings.programName, "deriveShares", refused);
    return 0;
}

}  // namespace xq::fuzz
