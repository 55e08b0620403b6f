// Fuzz target: text records and numeric items read from any bytes. Every read ends with a
// value or an AnalysisError, each read moves on through the file, an unquoted record holds at
// most 255 characters and no separator, and a number reads as the correctly rounded float of
// its decimal literal.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/checked_math.h"
#include "core/text_record.h"
#include "support/require.h"

namespace {

using namespace xq;

constexpr char ctrlZ = 26;

/// The float a correctly rounding reader makes of the literal, or none when it overflows.
void checkDecimalPrefix(std::string_view text) {
    const std::size_t length = decimalPrefixLength(text);
    XQ_REQUIRE(length <= text.size(), "prefix %zu of %zu characters", length, text.size());
    float value = 0;
    bool overflow = false;
    try {
        value = parseDecimalPrefix(text, "the fuzzed text");
    } catch (const AnalysisError&) {
        overflow = true;
    }
    XQ_REQUIRE(std::isfinite(value), "read %g", static_cast<double>(value));
    if (length == 0) {
        XQ_REQUIRE(!overflow && value == 0, "text without a literal read as %g", static_cast<double>(value));
        return;
    }
    const std::string literal(text.substr(0, length));
    char* end = nullptr;
    errno = 0;
    const float expected = std::strtof(literal.c_str(), &end);
    XQ_REQUIRE(end == literal.c_str() + literal.size(), "\"%s\" is not one literal", literal.c_str());
    if (std::isinf(expected)) {
        XQ_REQUIRE(overflow, "\"%s\" read as %g instead of an overflow", literal.c_str(),
                   static_cast<double>(value));
    } else if (std::fabs(expected) < FLT_MIN) {
        // A magnitude below the normal range may read as its subnormal value or as zero.
        XQ_REQUIRE(!overflow && (value == expected || value == 0), "\"%s\" read as %g, not %g",
                   literal.c_str(), static_cast<double>(value), static_cast<double>(expected));
    } else {
        XQ_REQUIRE(!overflow && value == expected, "\"%s\" read as %g, not %g", literal.c_str(),
                   static_cast<double>(value), static_cast<double>(expected));
    }
}

/// Reads the whole file, record or number as the pattern's bits say, and checks each read.
void readThrough(const std::string& bytes, unsigned pattern) {
    RecordReader reader("fuzzed.dat", bytes);
    const std::string_view content = std::string_view(bytes).substr(0, bytes.find(ctrlZ));
    std::size_t lineEnds = 0;
    for (const char c : content) lineEnds += (c == '\n' || c == '\r') ? 1 : 0;

    std::size_t reads = 0;
    int line = reader.nextLine();
    for (unsigned bit = 0; !reader.atEnd(); bit = (bit + 1) % 8) {
        ++reads;
        // Every read takes at least one byte, so a file cannot be read more often than it has bytes.
        XQ_REQUIRE(reads <= content.size(), "read %zu times in %zu bytes", reads, content.size());
        if ((pattern >> bit) & 1U) {
            try {
                const float value = reader.readNumber();
                XQ_REQUIRE(std::isfinite(value), "numeric item %g", static_cast<double>(value));
            } catch (const AnalysisError&) {
                return;  // an overflow ends the reading, as it ends the run
            }
        } else {
            const std::string record = reader.readRecord();
            if (content.find('"') == std::string_view::npos)
                XQ_REQUIRE(
                    record.size() <= maxRecordLength && record.find_first_of(",\r\n") == std::string::npos,
                    "unquoted record of %zu characters", record.size());
            checkDecimalPrefix(record);
            (void)typedAnswer(record);
            try {
                (void)typedNumber(record, "the fuzzed answer");
            } catch (const AnalysisError&) {
            }
        }
        XQ_REQUIRE(reader.nextLine() >= line, "line went back from %d to %d", line, reader.nextLine());
        line = reader.nextLine();
    }
    XQ_REQUIRE(static_cast<std::size_t>(line) <= lineEnds + 1, "line %d of a file with %zu line ends", line,
               lineEnds);
    bool threw = false;
    try {
        (void)reader.readRecord();
    } catch (const AnalysisError&) {
        threw = true;
    }
    XQ_REQUIRE(threw, "a record was read past the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readThrough(bytes, 0x00);  // records only, as the measurement and work files are read
    readThrough(bytes, 0xFF);  // numeric items only, as the instrument files and cps.dat are read
    if (size > 0) readThrough(bytes.substr(1), data[0]);
    checkDecimalPrefix(bytes);
    return 0;
}
