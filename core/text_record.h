// The one rule by which every file of the suite is read: text records and numeric items.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace xq {

/// What ended the record read last.
enum class RecordEnd {
    lineEnd,       ///< a CR or LF (or the CR LF pair)
    comma,         ///< a comma: the next record starts on the same line
    lengthLimit,   ///< the 255th character: the rest of the line is the next record
    closingQuote,  ///< a closing quote followed by other text, which starts the next record
    endOfFile,
};

/// Reads a file's bytes record by record. The file ends at its last byte or at the first
/// Ctrl-Z (26), whichever comes first; a UTF-8 byte-order mark at its start is skipped.
class RecordReader {
public:
    /// `label` names the file in error messages.
    RecordReader(std::string label, std::string bytes);

    /// True when nothing is left to read; tested before each read.
    bool atEnd() const { return position_ >= bytes_.size(); }

    /// Next text record: leading blanks skipped; a quoted record runs to the closing quote,
    /// any other record to the next comma, CR or LF; at most 255 characters.
    std::string readRecord();

    /// Next numeric item: the text up to the next blank, comma or line end, converted as
    /// a decimal literal (0 when it holds no digits).
    float readNumber();

    /// How the record read last ended.
    RecordEnd lastRecordEnd() const { return lastEnd_; }

    /// Line (from 1) on which the next read starts.
    int nextLine() const { return line_; }

    const std::string& label() const { return label_; }

private:
    void requireMore() const;
    void skipBlanks();
    /// Consumes one record end: a comma, a LF, or a CR followed by any number of LFs.
    void consumeSeparator();

    std::string label_;
    std::string bytes_;
    std::size_t position_ = 0;
    int line_ = 1;
    RecordEnd lastEnd_ = RecordEnd::endOfFile;
};

/// Longest record a file may hold; a longer line is read as several records.
inline constexpr std::size_t maxRecordLength = 255;

/// Converts the leading decimal literal of `text` (optional sign, digits, optional point and
/// fraction, optional exponent) to float; conversion stops at the first character that does
/// not fit and text with no digits gives 0. A value beyond the float range is an overflow
/// reported against `where`.
float parseDecimalPrefix(std::string_view text, const std::string& where);

/// Length of the decimal literal that starts `text` (0 when it holds none).
std::size_t decimalPrefixLength(std::string_view text);

/// Refuses, naming `where` and the text, an item that holds digits but is not wholly one decimal
/// literal (`--5`, `1.2.3`, `0x1p14`, `16890.70abc`, `1e+`): read by its prefix it would give another
/// value than the one written. Text without digits is not refused: it reads as 0.
void refuseMalformedNumber(std::string_view item, const std::string& where);

/// The value of `item` when the whole of it is one decimal literal (optional sign, digits, optional
/// point and fraction, optional exponent introduced by E or e), read in double; none for anything
/// else: hexadecimal, "inf", "nan", inner blanks or a stray character are no number in the suite's
/// files. A magnitude beyond the double range reads as an infinity, one below it as 0: callers
/// refuse what does not fit the stored form with fitsStoredForm.
std::optional<double> decimalValue(std::string_view item);

/// True when `value` is finite and its magnitude fits a float (at most about 3.4E38), the form in
/// which every quantity is kept.
bool fitsStoredForm(double value);

/// The answer-text rule of the dialogue: leading blanks dropped, the answer ends at a comma.
std::string typedAnswer(std::string_view line);

/// The typed-number rule: leading blanks and tabs skipped, the text up to the first comma
/// converted as a decimal literal; an empty answer or one with no digits is 0.
float typedNumber(std::string_view line, const std::string& where);

}  // namespace xq
