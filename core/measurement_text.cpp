// Measurement-file text from intensities.
#include "core/measurement_text.h"

#include <charconv>
#include <cstdio>

#include "core/checked_math.h"
#include "core/records.h"

namespace xq {

namespace {

/// Header text the record rule reads as one record: commas, double quotes and control characters
/// as blanks, cut to the limit without splitting a UTF-8 character.
std::string headerText(const std::string& text) {
    // Each unwanted byte gives way to exactly one blank, so the length is unchanged until the cut
    // below. Bytes from 128 up pass through, which keeps UTF-8 characters whole.
    std::string clean;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        clean += c == ',' || c == '"' || byte < 32 || byte == 127 ? ' ' : c;
    }
    if (clean.size() > headerTextLimit) {
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
        // starts it: a two-byte character at offsets 199 and 200 is dropped whole, leaving 199
        // bytes.
        std::size_t cut = headerTextLimit;
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xc0) == 0x80) --cut;
        clean.resize(cut);
    }
    return clean;
}

/// The shortest text that reads back as the same float.
std::string shortestText(float value) {
    char text[32];
    // Without a precision, to_chars writes the fewest digits that still round-trip; 32 characters
    // are ample for any float, so its error code is not examined.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A missing value becomes "unknown" without a unit, so the header line is still written and the
// header keeps its five lines.
std::string quantityText(const std::optional<double>& value, const char* unit, const std::string& what) {
    return value ? shortestText(storeFloat(*value, what)) + " " + unit : std::string("unknown");
}

}  // namespace

std::string elementRecordText(const MeasurementEntry& entry) {
    const auto letters = [](const std::string& field) {
        for (const char c : field)
            if (c < 'A' || c > 'Z') return false;
        return !field.empty();
    };
    if (entry.symbol.size() > 2 || !letters(entry.symbol) || entry.line.size() != 1 || !letters(entry.line))
        throw AnalysisError("\"" + entry.symbol + " " + entry.line + "\" is not an element line of a measurement file");
    std::string row = entry.symbol;
    // Padding keeps the line letter in the fourth column whatever the symbol's length: "K" with
    // line "K" gives "K K".
    row.resize(2, ' ');
    row += ' ' + entry.line + "  ";
    char value[32];
    // The row comes to 21 characters, 6 before the number and 15 for it; 62274.22 has 8 characters
    // and gets 7 blanks in front.
    std::snprintf(value, sizeof value, "%15s",
                  shortestText(storeFloat(entry.intensity, "the intensity of " + entry.symbol + " " + entry.line)).c_str());
    return row + value;
}

std::string measurementFileText(const MeasurementHeader& header, const std::vector<MeasurementEntry>& entries) {
    if (entries.size() > std::size_t(maxElements))
        throw AnalysisError("A measurement file holds at most " + std::to_string(maxElements) + " elements, not " +
                            std::to_string(entries.size()));
    // The line end is added after headerText, which would turn CR and LF into blanks. The prefix
    // goes through it too, so "Spectrum " counts towards the 200 bytes.
    std::string text = headerText("Spectrum " + header.spectrumName) + "\r\n";
    text += headerText("Title " + header.title) + "\r\n";
    text += "Beam energy " + quantityText(header.beamKv, "kV", "the beam energy") + "\r\n";
    text += "Live time " + quantityText(header.liveTimeS, "s", "the live time") + "\r\n";
    text += headerText(header.method) + "\r\n";
    for (const MeasurementEntry& entry : entries) text += elementRecordText(entry) + "\r\n";
    return text;
}

}  // namespace xq
