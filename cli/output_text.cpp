/*
 * Writes text as JSON strings and CSV fields, and numbers in the forms of the tables. utf8Length
 * decides for both JSON functions what is valid: jsonString replaces a bad byte, which loses it,
 * and fileBytesIfNotUtf8 then gives the bytes of the name, so the two agree on which names need
 * them.
 */
#include "cli/output_text.h"

#include <cstdio>

#include "core/number_format.h"

namespace xq {

namespace {

/// Length of the valid UTF-8 sequence that starts text[i], or 0.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    // Past the end a byte reads as 0, which no continuation range holds, so a sequence cut off by
    // the end of the text counts as invalid without reading beyond it.
    const auto byte = [&text](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const auto follows = [&byte](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    const unsigned b = byte(i);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return follows(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // The second byte has narrower limits here: after E0 a value below A0 would be an overlong
        // form, and after ED one above 9F would be a surrogate.
        const unsigned low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // Likewise, F0 needs 90 or more to avoid overlong forms, and F4 at most 8F to stay within
        // U+10FFFF.
        const unsigned low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2) && follows(i + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string fileBytesIfNotUtf8(const std::string& name) {
    bool valid = true;
    for (std::size_t i = 0; valid && i < name.size();) {
        const std::size_t length = utf8Length(name, i);
        // A length of 0 must end the loop, since the index would no longer advance.
        valid = length > 0;
        i += length;
    }
    if (valid) return "";
    std::string array = "[";
    for (std::size_t i = 0; i < name.size(); ++i)
        array += (i ? ", " : "") + std::to_string(static_cast<unsigned>(static_cast<unsigned char>(name[i])));
    return array + "]";
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // JSON is UTF-8: a byte that starts no valid sequence stands as the replacement character.
        if (const std::size_t length = utf8Length(text, i); length != 1) {
            if (length == 0) {
                quoted += "\\ufffd";
            } else {
                quoted += text.substr(i, length);
                // The loop's own ++i steps over the last byte: a sequence of three adds 2 here.
                i += length - 1;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // Each quote is doubled, so a"b becomes "a""b".
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string fixed(double value, int decimals) { return fixedText(value, decimals); }

std::string general(double value) { return generalText(value, 9); }

}  // namespace xq
