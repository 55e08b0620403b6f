/*
 * Cuts a file's bytes into text records and numeric items, and converts decimal literals by the
 * one grammar that decimalPrefixLength defines. RecordReader carries a position and a line count
 * from read to read, so text and number reads can be mixed on one file. A numeric item is
 * measured, refused if malformed, and only then converted. Conversion goes through from_chars, and
 * where that reports a value out of range, beyondRangeAbove tells too large from too small.
 */
#include "core/text_record.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/checked_math.h"

namespace xq {

namespace {
constexpr char ctrlZ = 26;
constexpr char blank = ' ';
constexpr char quote = '"';
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal literal (decimalPrefixLength's form, no leading '+') whose value from_chars
// finds beyond the range of its type is too large in magnitude rather than too small: the power
// of ten of its first non-zero digit, with the exponent, is 0 or more. Read from the text, not
// with strtod, whose decimal point is the locale's.
bool beyondRangeAbove(std::string_view literal) {
    std::size_t i = literal.starts_with('-') ? 1 : 0;
    long long power = 0;  // of the first non-zero digit
    bool found = false;
    long long integerDigits = 0;
    for (; i < literal.size() && isDigit(literal[i]); ++i)
        if (found || literal[i] != '0') {
            found = true;
            ++integerDigits;
        }
    // Digits count from the first non-zero one: 0123.4 has three before the point, so its power is
    // 2.
    if (found) power = integerDigits - 1;
    if (i < literal.size() && literal[i] == '.')
        for (++i; i < literal.size() && isDigit(literal[i]); ++i) {
            // Each fraction digit up to and including the first non-zero one lowers the power:
            // 0.001 ends at -3.
            if (!found) --power;
            if (!found && literal[i] != '0') found = true;
        }
    if (i < literal.size() && (literal[i] == 'E' || literal[i] == 'e')) {
        ++i;
        const bool negative = i < literal.size() && literal[i] == '-';
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) ++i;
        // The cap in the loop keeps a long run of exponent digits from overflowing the integer.
        long long exponent = 0;
        for (; i < literal.size() && isDigit(literal[i]); ++i)
            exponent = std::min(exponent * 10 + (literal[i] - '0'), 1000000000LL);  // far beyond any range
        power += negative ? -exponent : exponent;
    }
    // Zero is enough as the dividing line only because the caller already knows the value is out
    // of range: 0.001E50 gives -3 + 50 = 47, too large, and 1E-50 gives -50, too small.
    return power >= 0;
}
}  // namespace

RecordReader::RecordReader(std::string label, std::string bytes)
    : label_(std::move(label)), bytes_(std::move(bytes)) {
    // Dropping the bytes from Ctrl-Z on lets every later test take the size of bytes_ as the end
    // of the file, even inside a quoted record.
    if (const std::size_t end = bytes_.find(ctrlZ); end != std::string::npos) bytes_.resize(end);
    // An editor's byte-order mark is no part of the first record or number.
    if (bytes_.starts_with(byteOrderMark)) bytes_.erase(0, byteOrderMark.size());
}

// Blanks left at the end of the file still pass this test; the read then gives an empty record or
// 0.
void RecordReader::requireMore() const {
    if (atEnd()) throw AnalysisError(label_ + ": read past the end of the file");
}

void RecordReader::skipBlanks() {
    while (position_ < bytes_.size() && bytes_[position_] == blank) ++position_;
}

// Any other character is left in place and lastEnd_ keeps its value. That is how "12 34" on one
// line yields two numbers: after the first, the blanks are skipped and the 3 is no separator.
void RecordReader::consumeSeparator() {
    if (position_ >= bytes_.size()) {
        lastEnd_ = RecordEnd::endOfFile;
        return;
    }
    const char c = bytes_[position_];
    if (c == ',') {
        lastEnd_ = RecordEnd::comma;
        ++position_;
    } else if (c == '\n') {
        lastEnd_ = RecordEnd::lineEnd;
        ++position_;
        ++line_;
    } else if (c == '\r') {
        lastEnd_ = RecordEnd::lineEnd;
        ++position_;
        // The CR has counted one line, so the first LF adds none: CR LF LF moves line_ on by 2.
        // Without a CR, each LF ends a record of its own.
        ++line_;
        // CR LF is one line end; further LFs are empty lines swallowed by this record end.
        for (bool first = true; position_ < bytes_.size() && bytes_[position_] == '\n'; first = false) {
            ++position_;
            if (!first) ++line_;
        }
    }
}

std::string RecordReader::readRecord() {
    requireMore();
    skipBlanks();
    std::string record;
    if (position_ < bytes_.size() && bytes_[position_] == quote) {
        ++position_;
        while (position_ < bytes_.size() && bytes_[position_] != quote) {
            // A quoted record may run over several lines, and these must count for later messages
            // to name the right line.
            if (bytes_[position_] == '\n') ++line_;
            record += bytes_[position_++];
        }
        // If the quote is never closed, the record has run to the end of the bytes and there is
        // nothing to step over.
        if (position_ < bytes_.size()) ++position_;  // closing quote
        skipBlanks();
        // This value stays only when other text follows the quote; consumeSeparator replaces it at
        // a comma, a line end or the end of the file.
        lastEnd_ = RecordEnd::closingQuote;
        if (position_ >= bytes_.size() || bytes_[position_] == ',' || isLineEnd(bytes_[position_]))
            consumeSeparator();
        return record;
    }
    // The length is tested before the next character is looked at, so a line of exactly 255
    // characters ends by lengthLimit and its line end is read next, as an empty record.
    while (position_ < bytes_.size() && record.size() < maxRecordLength) {
        const char c = bytes_[position_];
        if (c == ',' || isLineEnd(c)) break;
        record += c;
        ++position_;
    }
    // A record cut at its length limit leaves the rest of the line for the next record.
    if (record.size() < maxRecordLength)
        consumeSeparator();
    else
        lastEnd_ = RecordEnd::lengthLimit;
    return record;
}

float RecordReader::readNumber() {
    requireMore();
    skipBlanks();
    const std::size_t start = position_;
    while (position_ < bytes_.size()) {
        const char c = bytes_[position_];
        if (c == blank || c == ',' || isLineEnd(c)) break;
        ++position_;
    }
    const std::string_view item(bytes_.data() + start, position_ - start);
    // This must come before consumeSeparator, which may move line_ on to the line after the item.
    // A tab does not end an item, so two numbers parted by one are refused here.
    refuseMalformedNumber(item, label_ + " line " + std::to_string(line_));
    skipBlanks();
    consumeSeparator();
    return parseDecimalPrefix(item, label_);
}

std::size_t decimalPrefixLength(std::string_view text) {
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t from) {
        std::size_t j = from;
        while (j < text.size() && isDigit(text[j])) ++j;
        return j;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t integerEnd = digitsFrom(i);
    std::size_t end = integerEnd;
    bool anyDigit = integerEnd > i;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fractionEnd = digitsFrom(end + 1);
        anyDigit = anyDigit || fractionEnd > end + 1;
        end = fractionEnd;
    }
    // A digit on either side of the point is enough: "5." and ".5" are literals, while "." and "-"
    // are not.
    if (!anyDigit) return 0;
    if (end < text.size() && (text[end] == 'E' || text[end] == 'e')) {
        std::size_t j = end + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t exponentEnd = digitsFrom(j);
        // An exponent without digits is left out of the literal: "1e+" has length 1, "1.5E3" has
        // length 5.
        if (exponentEnd > j) end = exponentEnd;
    }
    return end;
}

void refuseMalformedNumber(std::string_view item, const std::string& where) {
    bool anyDigit = false;
    for (const char c : item) anyDigit = anyDigit || isDigit(c);
    // For "1.2.3" the literal is "1.2", 3 characters of 5, so the item is refused.
    if (anyDigit && decimalPrefixLength(item) != item.size())
        throw AnalysisError(where + ": \"" + shownInMessage(item) +
                            "\" is not a number: write it as a decimal number such as 20, 0.02 or 1.5E3");
}

float parseDecimalPrefix(std::string_view text, const std::string& where) {
    const std::size_t length = decimalPrefixLength(text);
    if (length == 0) return 0.0f;
    std::string literal(text.substr(0, length));
    // from_chars accepts a leading minus but no plus.
    if (literal[0] == '+') literal.erase(0, 1);
    float value = 0;
    const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small a magnitude is zero; too large a one does not fit the stored form.
        if (!beyondRangeAbove(literal)) return 0.0f;
        throw AnalysisError("Overflow reading the number " + literal + " in " + where);
    }
    (void)end;
    return value;
}

std::optional<double> decimalValue(std::string_view item) {
    if (item.empty() || decimalPrefixLength(item) != item.size()) return std::nullopt;
    // The whole item is known to be one literal by now, so dropping the plus cannot uncover a
    // second sign: "+-5" was turned away above.
    if (item.front() == '+') item.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value as it was: the infinity or the zero it rounds to, with its sign.
        const double magnitude = beyondRangeAbove(item) ? std::numeric_limits<double>::infinity() : 0.0;
        return item.starts_with('-') ? -magnitude : magnitude;
    }
    if (error != std::errc() || end != item.data() + item.size()) return std::nullopt;
    return value;
}

bool fitsStoredForm(double value) {
    // The comparison is made in double, so a value just above the largest float is refused even
    // where rounding would bring it down to that float.
    return std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max());
}

std::string typedAnswer(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == blank) ++start;
    const std::string_view rest = line.substr(start);
    // With no comma, find gives npos and substr takes all the rest. Blanks at the end of the
    // answer are kept.
    return std::string(rest.substr(0, rest.find(',')));
}

float typedNumber(std::string_view line, const std::string& where) {
    std::size_t start = 0;
    while (start < line.size() && (line[start] == blank || line[start] == '\t')) ++start;
    const std::string_view rest = line.substr(start);
    // Only the leading literal counts and the rest is ignored: "20 kV" gives 20.
    return parseDecimalPrefix(rest.substr(0, rest.find(',')), where);
}

}  // namespace xq
