/*
 * Pins down how text bytes become records, numbers and messages. One reader walks the bytes and
 * keeps its position between calls, so the tests state their expectations in reading order and ask
 * for the kind of ending right after the read it belongs to. Numbers are held to different
 * strictness: a prefix parser takes what it can, a whole-text parser gives a value or nothing, and
 * the reader's numeric items lie between the two. Failures surface as AnalysisError, whose text
 * must help a user find the bad input.
 */
#include "core/text_record.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checked_math.h"

namespace xq {
namespace {

// Tests for the end before each read, so empty input gives no records and a final line end adds no
// empty one.
std::vector<std::string> allRecords(const std::string& bytes) {
    RecordReader reader("test.dat", bytes);
    std::vector<std::string> records;
    while (!reader.atEnd()) records.push_back(reader.readRecord());
    return records;
}

using Records = std::vector<std::string>;

TEST(TextRecord, RecordRule) {
    // Longer than one record by 45 characters: the rest is not dropped but comes back as the next
    // record.
    const std::string longLine(300, 'x');
    const struct {
        std::string bytes;
        Records want;
        const char* label;
    } cases[] = {
        {"  FE K  100\r\nNI", {"FE K  100", "NI"}, "leading blanks skipped, last line without end"},
        {"a, b ,c\r\n", {"a", "b ", "c"}, "comma ends a record, inner and trailing blanks stay"},
        {"a\r\n\r\nb\n\nc", {"a", "", "b", "", "c"}, "an empty line is an empty record"},
        {"a\r\n\nb", {"a", "b"}, "CR followed by LFs ends one record"},
        {"a\rb\nc", {"a", "b", "c"}, "CR alone and LF alone end records"},
        {"\"x, y\"  ,z\r\n", {"x, y", "z"}, "quoted record keeps commas; blanks and comma after it consumed"},
        {"\"x\"y\r\n", {"x", "y"}, "another character after the quote starts the next record"},
        {"\tA\r\n", {"\tA"}, "tabs are not skipped"},
        {"a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}, "Ctrl-Z ends the file"},
        {"\x1a" "a", {}, "Ctrl-Z first: empty file"},
        {"", {}, "empty file has no records"},
        {longLine + "\r\n", {std::string(255, 'x'), std::string(45, 'x')}, "a record holds at most 255 characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(allRecords(c.bytes), c.want) << c.label;
}

TEST(TextRecord, TellsHowEachRecordEnded) {
    // The records are a, b, q, x, 255 times y, the one y left over, and last. The blank after the
    // closing quote is consumed, so x starts a record of its own on the same line.
    RecordReader reader("test.dat", "a,b\r\n\"q\" x\r\n" + std::string(256, 'y') + "\r\nlast");
    const RecordEnd want[] = {RecordEnd::comma,       RecordEnd::lineEnd,     RecordEnd::closingQuote,
                              RecordEnd::lineEnd,     RecordEnd::lengthLimit, RecordEnd::lineEnd,
                              RecordEnd::endOfFile};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        reader.readRecord();
        EXPECT_EQ(reader.lastRecordEnd(), want[i]) << "record " << i + 1;
    }
    EXPECT_TRUE(reader.atEnd());
}

TEST(TextRecord, MessagesShowOnlyPrintableCharacters) {
    EXPECT_EQ(shownInMessage("FE K  "), "FE K  ");
    // The length is passed because a string built from the bare literal would stop at the zero
    // byte and never test its escape.
    EXPECT_EQ(shownInMessage(std::string("C\0", 2)), "C\\x00");
    EXPECT_EQ(shownInMessage("\x1b[2J\x7f\xc3\x89"), "\\x1B[2J\\x7F\\xC3\\x89");
}

TEST(TextRecord, ReadingPastTheEndNamesTheFile) {
    // The single line end after 20 leaves nothing behind it, so the second read has no item and
    // must throw rather than return 0.
    RecordReader reader("Cond.dat", "20\r\n");
    EXPECT_EQ(reader.readNumber(), 20.0f);
    try {
        reader.readNumber();
        FAIL() << "no error";
    } catch (const AnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("Cond.dat"), std::string::npos) << error.what();
    }
}

TEST(TextRecord, NumericItems) {
    RecordReader reader("spt.dat", "8 0.02,0.1\r\n  -3.5E2  \r\n\r\nabc\r\n+.5\r\n1e-3");
    // Blanks separate numbers, though they stay inside a text record. The blanks after -3.5E2
    // yield no extra item, while the empty line and abc each count as one item of value 0.
    const float want[] = {8, 0.02f, 0.1f, -350, 0, 0, 0.5f, 0.001f};
    for (const float w : want) EXPECT_EQ(reader.readNumber(), w);
    EXPECT_TRUE(reader.atEnd());
}

TEST(TextRecord, AByteOrderMarkIsSkippedAndAnItemWithDigitsMustBeWhollyANumber) {
    RecordReader marked("Cond.dat", "\xEF\xBB\xBF" "20\r\n0\r\n");
    EXPECT_EQ(marked.readNumber(), 20.0f);
    // The mark is dropped for text records too, not just for numbers.
    EXPECT_EQ(RecordReader("m.dat", "\xEF\xBB\xBFSample\r\n").readRecord(), "Sample");
    // Read by their prefixes these would give 0 or a cut-off value.
    for (const char* item : {"--5", "0x1p14", "1.2.3", "16890.70abc", "1e+", "-3.5E2x", "\xEF\xBB\xBF" "8"}) {
        RecordReader reader("spt.dat", std::string("8\r\n") + item + "\r\n");
        EXPECT_EQ(reader.readNumber(), 8.0f);
        try {
            reader.readNumber();
            ADD_FAILURE() << item << " read as a number";
        } catch (const AnalysisError& e) {
            EXPECT_EQ(std::string(e.what()), "spt.dat line 2: \"" + shownInMessage(item) +
                                                 "\" is not a number: write it as a decimal number such as 20, "
                                                 "0.02 or 1.5E3");
        }
    }
    // Items without a digit read as 0 instead of throwing, and nan and inf are words here, not
    // special values.
    RecordReader text("Cond.dat", "twenty nan inf -\r\n");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(text.readNumber(), 0.0f);
}

TEST(TextRecord, DecimalPrefix) {
    // The longest leading part that forms a number counts: 1E+ stops before its unfinished
    // exponent and gives 1, and text with no such part gives 0. A value too small for a float,
    // such as 1e-60, becomes 0.
    const struct {
        const char* text;
        float want;
    } cases[] = {
        {"22896.70", 22896.70f}, {"1.5E3", 1500}, {"1.5e+3", 1500}, {"-0.25", -0.25f}, {"5.", 5},
        {".5", 0.5f},            {"12abc", 12},   {"1E", 1},        {"1E+", 1},       {"-", 0},
        {"", 0},                 {"FE", 0},       {"1e-60", 0},     {"3.4e38", 3.4e38f},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDecimalPrefix(c.text, "test"), c.want) << c.text;
    // Overflow is an error, unlike underflow: 1e39 exceeds the largest float, about 3.4e38.
    EXPECT_THROW(parseDecimalPrefix("1e39", "cps.dat"), AnalysisError);
}

// The whole-item reader of the suite's newer files: a decimal literal or nothing.
TEST(TextRecord, DecimalValues) {
    // An empty optional means the text is not a number, which keeps it apart from a genuine 0 such
    // as the underflowing 1e-400.
    const struct {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"0.4276", 0.4276}, {"+2", 2},          {"-1.5E3", -1500},         {"5.", 5},
        {".5", 0.5},        {"1e-400", 0},      {"0x10", std::nullopt},    {"0x1p3", std::nullopt},
        {"inf", std::nullopt}, {"infinity", std::nullopt}, {"nan", std::nullopt}, {"nan(1)", std::nullopt},
        {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},   {"1e", std::nullopt},
        {"--1", std::nullopt}, {"1,5", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decimalValue(c.text), c.want) << '"' << c.text << '"';
    // Beyond the double range an infinity, which the stored form does not hold; nor beyond a float's.
    EXPECT_EQ(decimalValue("1e400"), std::numeric_limits<double>::infinity());
    // The dereference relies on each text being a valid literal; range is judged separately, after
    // parsing.
    EXPECT_FALSE(fitsStoredForm(*decimalValue("1e400")));
    EXPECT_FALSE(fitsStoredForm(*decimalValue("-1e39")));
    EXPECT_TRUE(fitsStoredForm(*decimalValue("3.4e38")));
}

TEST(TextRecord, LongTextIsCutInMessages) {
    EXPECT_EQ(shownExcerpt(std::string(80, '9')), std::string(80, '9'));
    EXPECT_EQ(shownExcerpt(std::string(300, '9')), std::string(60, '9') + "... (300 characters)");
    // The cut counts characters before escaping: the escape byte and 59 letters make 60, though
    // the byte is shown as four characters. The total in brackets is likewise that of the original
    // text.
    EXPECT_EQ(shownExcerpt("\x1b" + std::string(100, 'a')), "\\x1B" + std::string(59, 'a') + "... (101 characters)");
}

// Typed text follows the record rule: leading blanks go, a comma ends the answer and trailing
// blanks stay. A typed number also skips a leading tab, and gives 0 for empty or wordy input.
TEST(TextRecord, TypedAnswersAndNumbers) {
    EXPECT_EQ(typedAnswer("  sample"), "sample");
    EXPECT_EQ(typedAnswer("o, more"), "o");
    EXPECT_EQ(typedAnswer("EDS "), "EDS ");
    EXPECT_EQ(typedNumber(" \t1.5", "ratio"), 1.5f);
    EXPECT_EQ(typedNumber("2,5", "ratio"), 2.0f);
    EXPECT_EQ(typedNumber("", "ratio"), 0.0f);
    EXPECT_EQ(typedNumber("two", "ratio"), 0.0f);
}

}  // namespace
}  // namespace xq
