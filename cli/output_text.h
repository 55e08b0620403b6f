// Text fields of xquant's CSV and JSON outputs, quoted the same way by every command, and the
// number forms of its tables.
#pragma once

#include <string>

namespace xq {

/// `text` as a JSON string literal; a byte that starts no valid UTF-8 sequence stands as U+FFFD.
std::string jsonString(const std::string& text);

/// A name that is not valid UTF-8 (a file name may hold any bytes) as a JSON array of its bytes,
/// so that it can be recovered; empty for a valid name.
std::string fileBytesIfNotUtf8(const std::string& name);

/// `text` as one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text);

/// `value` with `decimals` decimals ("%.*f"), as every table of xquant shows a number.
std::string fixed(double value, int decimals);

/// `value` in the shortest form of up to nine significant digits ("%.9g").
std::string general(double value);

}  // namespace xq
