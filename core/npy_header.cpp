/*
 * Reads the head of a .npy stream and turns its dict into type, order and shape, refusing
 * malformed input with an AnalysisError that starts with the caller's label. readNpyHead takes a
 * short prefix, has npyHeaderPlace locate the dict from it, and reads on only when the header
 * reaches past that prefix. It returns the bytes without the place, so npyHeaderPlace serves again
 * to cut out the text for parseNpyHeader, where DictParser walks it once with a single cursor.
 */
#include "core/npy_header.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "core/checked_math.h"
#include "core/text.h"

namespace xq {

namespace {

constexpr char npyMagic[] = "\x93NUMPY";
constexpr std::size_t npyMagicLength = 6;
// 1 MiB. The length field of versions 2 and 3 can claim almost 4 GiB, so this bound is applied
// before readNpyHead enlarges its buffer.
constexpr std::uint64_t longestHeader = 1u << 20;

// Every helper reads at the cursor at_ and leaves it just past what it accepted. The text and the
// label are not copied, so both must outlive the parser.
class DictParser {
public:
    DictParser(std::string_view text, const std::string& label) : text_(text), label_(label) {}

    NpyHeader parse() {
        NpyHeader header;
        std::vector<std::string> seen;
        expect('{');
        // Blanks are skipped before each test, so a comma before the closing brace ends the loop
        // normally. At the end of the text peek() gives '\0', the loop is entered and quoted()
        // refuses.
        while (skipBlanks(), peek() != '}') {
            const std::string key = quoted();
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                fail("the key '" + shownInMessage(key) + "' comes twice");
            seen.push_back(key);
            expect(':');
            skipBlanks();
            if (key == "descr") {
                header.descr = quoted();
            } else if (key == "fortran_order") {
                const std::string order = word();
                if (order != "True" && order != "False") fail("fortran_order is neither True nor False");
                header.fortranOrder = order == "True";
            } else if (key == "shape") {
                header.shape = tuple();
            } else {
                fail("the key '" + shownInMessage(key) + "' is not one of descr, fortran_order and shape");
            }
            skipBlanks();
            // Without a comma no further key may follow; leaving the loop lets expect('}') report
            // whatever stands there instead.
            if (peek() != ',') break;
            ++at_;
        }
        expect('}');
        skipBlanks();
        if (at_ != text_.size()) fail("text follows the closing brace");
        for (const char* key : {"descr", "fortran_order", "shape"})
            if (std::find(seen.begin(), seen.end(), key) == seen.end())
                throw AnalysisError(label_ + ": the .npy header has no '" + key + "'");
        return header;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw AnalysisError(label_ + ": the .npy header is not a dict of descr, fortran_order and shape (" + why +
                            ")");
    }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t')) ++at_;
    }
    void expect(char c) {
        skipBlanks();
        if (peek() != c) fail(std::string("'") + c + "' expected at character " + std::to_string(at_ + 1));
        ++at_;
    }
    std::string quoted() {
        skipBlanks();
        const char open = peek();
        if (open != '\'' && open != '"') fail("a quoted text expected at character " + std::to_string(at_ + 1));
        // Only the same kind of quote closes the text, so the other kind may stand inside it.
        const std::size_t close = text_.find(open, at_ + 1);
        if (close == std::string_view::npos) fail("unclosed text");
        std::string value(text_.substr(at_ + 1, close - at_ - 1));
        // Escapes are not decoded. Refusing any backslash also catches an escaped quote, at which
        // the search above would have stopped too early.
        if (value.find('\\') != std::string::npos) fail("an escape in a text");
        at_ = close + 1;
        return value;
    }
    std::string word() {
        const std::size_t start = at_;
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }
    std::vector<std::size_t> tuple() {
        if (peek() != '(') fail("the shape is not a tuple");
        ++at_;
        std::vector<std::size_t> extents;
        bool comma = false;  // (5) is a number in Python, (5,) a tuple
        while (skipBlanks(), peek() != ')') {
            std::size_t extent = 0;
            // For an unsigned type from_chars takes neither a sign nor leading blanks, so "-1" is
            // refused as not a whole number.
            const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), extent);
            if (error == std::errc::result_out_of_range) fail("an extent of the shape is too large");
            if (error != std::errc()) fail("the shape is not a tuple of whole numbers");
            at_ = static_cast<std::size_t>(end - text_.data());
            extents.push_back(extent);
            skipBlanks();
            // Remembers whether the last extent had a comma after it: "(5,)" leaves this true and
            // passes, "(5)" leaves it false and is refused below. "()" skips the loop and gives an
            // empty shape.
            comma = peek() == ',';
            if (!comma) break;
            ++at_;
        }
        if (peek() != ')') fail("the shape is not a tuple of whole numbers");
        ++at_;
        if (extents.size() == 1 && !comma) fail("the shape (" + std::to_string(extents[0]) + ") is not a tuple");
        return extents;
    }

    std::string_view text_;
    const std::string& label_;
    std::size_t at_ = 0;
};

}  // namespace

char NpyHeader::byteOrder() const {
    const char first = descr.empty() ? '\0' : descr[0];
    return first == '<' || first == '>' || first == '=' || first == '|' ? first : '=';
}

// Tests for the same four marks as byteOrder, so the two split descr consistently: "<f4" gives '<'
// and "f4", while a bare "f4" gives '=' and stays whole.
std::string NpyHeader::typeCode() const {
    const char first = descr.empty() ? '\0' : descr[0];
    return first == '<' || first == '>' || first == '=' || first == '|' ? descr.substr(1) : descr;
}

NpyHeaderPlace npyHeaderPlace(std::string_view firstBytes, const std::string& label) {
    // The 2 extra bytes are the version, so reading the major number below stays inside the text.
    if (firstBytes.size() < npyMagicLength + 2 || std::memcmp(firstBytes.data(), npyMagic, npyMagicLength) != 0)
        throw AnalysisError(label + ": not a .npy file (it does not start with \\x93NUMPY)");
    const int major = static_cast<unsigned char>(firstBytes[npyMagicLength]);
    if (major < 1 || major > 3)
        throw AnalysisError(label + ": .npy format version " + std::to_string(major) + " is not known");
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    if (firstBytes.size() < npyMagicLength + 2 + lengthBytes) throw AnalysisError(label + ": truncated .npy header");
    NpyHeaderPlace place;
    // Goes from the last byte to the first because the field is little-endian: bytes 0x10 0x01
    // give 1 * 256 + 16 = 272.
    for (std::size_t i = lengthBytes; i-- > 0;)
        place.length = place.length * 256 + static_cast<unsigned char>(firstBytes[npyMagicLength + 2 + i]);
    if (place.length > longestHeader) throw AnalysisError(label + ": the .npy header is implausibly long");
    place.start = npyMagicLength + 2 + lengthBytes;
    return place;
}

std::string readNpyHead(std::istream& in, std::uint64_t fileSize, const std::string& label) {
    // A file shorter than the prefix is read only to its own size, so that npyHeaderPlace judges
    // it rather than the read failing.
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, npyPrefixBytes)), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (!in) throw AnalysisError(label + ": cannot be read");
    const NpyHeaderPlace place = npyHeaderPlace(head, label);
    // The sum cannot overflow, since npyHeaderPlace has bounded the length; a header that claims
    // more than the file holds is cut at the file's end.
    const std::uint64_t end = std::min<std::uint64_t>(fileSize, place.start + place.length);
    if (end > head.size()) {
        const std::size_t before = head.size();
        head.resize(static_cast<std::size_t>(end));
        // The stream already stands just after the prefix, so the rest is appended without a seek;
        // nothing else may move it in between.
        in.read(head.data() + before, static_cast<std::streamsize>(head.size() - before));
        if (!in) throw AnalysisError(label + ": cannot be read");
    }
    return head;
}

NpyHeader parseNpyHeader(std::string_view dict, const std::string& label) { return DictParser(dict, label).parse(); }

std::string npyShapeText(const std::vector<std::size_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    // A single extent needs the trailing comma to be a tuple in Python, and parseNpyHeader refuses
    // it without one.
    return text + (shape.size() == 1 ? ",)" : ")");
}

}  // namespace xq
