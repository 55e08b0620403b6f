/*
 * Turns the comma-separated text of measured k-ratios into records. readKRatioDatabase opens the
 * file and hands the stream to parseKRatioDatabase, which splits each line and converts the
 * numeric fields. The first fault throws, so a caller gets either every row or none.
 */
#include "validation/kratio_database.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "core/checked_math.h"

namespace xq {

namespace {

constexpr std::size_t fieldCount = 9;

// Empty fields are kept: "a,,b" gives three fields and "a," gives two, so the count shows a
// missing or extra comma. Quotes have no special meaning, and a comma inside them still separates.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

template <typename Number>
Number numberIn(const std::string& field, const char* name, const std::string& where) {
    Number value{};
    const char* end = field.data() + field.size();
    // The conversion ignores the locale and must consume the whole field: "15kV" stops at the k
    // and is refused, as are a leading space and a value out of range.
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (field.empty() || error != std::errc() || stop != end)
        throw AnalysisError(where + ": the " + name + " \"" + field + "\" is not a number");
    return value;
}

}  // namespace

std::vector<MeasuredKRatio> parseKRatioDatabase(std::istream& text, const std::string& source) {
    std::vector<MeasuredKRatio> rows;
    std::string line;
    int lineNumber = 0;
    bool headerSeen = false;
    while (std::getline(text, line)) {
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the file.
        ++lineNumber;
        // The file is opened in binary mode, so a CR can remain at the end. It has to go before
        // the blank test and the header comparison, which would both fail on it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::string where = source + ", line " + std::to_string(lineNumber);
        if (!headerSeen) {
            // The fields below are read by position, so the header must match exactly; a reordered
            // column would otherwise be taken for another quantity.
            if (line != kRatioDatabaseHeader)
                throw AnalysisError(where + ": expected the header \"" + kRatioDatabaseHeader + "\"");
            headerSeen = true;
            continue;
        }
        const std::vector<std::string> f = fieldsOf(line);
        if (f.size() != fieldCount)
            throw AnalysisError(where + ": " + std::to_string(f.size()) + " fields, expected " +
                                std::to_string(fieldCount));
        MeasuredKRatio row;
        row.id = numberIn<int>(f[0], "id", where);
        row.emitterSymbol = f[1];
        row.family = f[2];
        row.transition = f[3];
        row.matrixSymbol = f[4];
        row.beamEnergy = numberIn<float>(f[5], "beam energy", where);
        row.emitterFraction = numberIn<float>(f[6], "weight fraction", where);
        row.measuredKRatio = numberIn<float>(f[7], "k-ratio", where);
        row.takeOffDeg = numberIn<float>(f[8], "take-off angle", where);
        rows.push_back(row);
    }
    // Text with nothing but blank lines ends here as well, whereas a header without rows gives an
    // empty result.
    if (!headerSeen) throw AnalysisError(source + ": no header, the file is empty");
    return rows;
}

std::vector<MeasuredKRatio> readKRatioDatabase(const std::filesystem::path& path) {
    std::error_code error;
    // With an error code the test returns false instead of throwing, so an unreadable path or a
    // directory also ends in this AnalysisError.
    if (!std::filesystem::is_regular_file(path, error))
        throw AnalysisError("The k-ratio database " + path.string() +
                            " does not exist; it is kept in ../shared/data beside the project");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw AnalysisError("The k-ratio database " + path.string() + " cannot be opened");
    return parseKRatioDatabase(file, path.filename().string());
}

}  // namespace xq
