// The text helpers of the suite: trimming and ASCII case, the same everywhere a symbol, a line
// text or an answer is compared or shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xq {

/// `text` without the trailing characters that are among `blanks` (a blank by default).
std::string trimmedRight(std::string_view text, std::string_view blanks = " ");

/// `text` without the leading and trailing characters that are among `blanks`.
std::string trimmed(std::string_view text, std::string_view blanks = " ");

/// The same as a view into `text`, for parsers that keep no copy.
std::string_view trimmedView(std::string_view text, std::string_view blanks = " ");

/// The parts of `text` between the separators, empty parts included ("a,,b" gives a, "", b).
std::vector<std::string> splitAt(std::string_view text, char separator);

/// ASCII letters a-z turned into A-Z; every other byte as it is.
std::string upperCased(std::string text);

/// ASCII letters A-Z turned into a-z; every other byte as it is.
std::string lowerCased(std::string text);

/// `text` as it can be shown in a message: bytes outside printable ASCII are written as \xNN,
/// so that a control character read from a file cannot act on the terminal.
std::string shownInMessage(std::string_view text);

/// `text` as shownInMessage shows it, cut after its first 60 characters when it is longer than 80
/// ("12345... (400 characters)"), so that a long token does not fill the terminal.
std::string shownExcerpt(std::string_view text);

}  // namespace xq
