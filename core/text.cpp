/*
 * Trims, splits and re-cases strings by plain byte comparison, so the results do not depend on the
 * locale. The owning trim copies what the view-returning one finds, and the view stays tied to the
 * caller's text. The two display functions are layered: the excerpt cuts the text first and then
 * has the piece escaped.
 */
#include "core/text.h"

namespace xq {

std::string trimmedRight(std::string_view text, std::string_view blanks) {
    const std::size_t end = text.find_last_not_of(blanks);
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string_view trimmedView(std::string_view text, std::string_view blanks) {
    const std::size_t start = text.find_first_not_of(blanks);
    // Empty or all-blank text stops here, since substr throws when its start lies beyond the end.
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

std::string trimmed(std::string_view text, std::string_view blanks) { return std::string(trimmedView(text, blanks)); }

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.emplace_back(text.substr(start, at - start));
    // The piece after the last separator is added even when empty, so empty text gives one empty
    // part.
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lowerCased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string shownInMessage(std::string_view text) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        // As unsigned, a byte from 128 up cannot turn into a negative index into hexDigits. Byte
        // 27 gives 27 >> 4 = 1 and 27 & 15 = 11, shown as \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            shown += c;
        } else {
            shown += "\\x";
            shown += hexDigits[byte >> 4];
            shown += hexDigits[byte & 15];
        }
    }
    return shown;
}

std::string shownExcerpt(std::string_view text) {
    constexpr std::size_t longestShown = 80, shownPart = 60;
    if (text.size() <= longestShown) return shownInMessage(text);
    return shownInMessage(text.substr(0, shownPart)) + "... (" + std::to_string(text.size()) + " characters)";
}

}  // namespace xq
