// The header of a .npy file (format version 1.0, 2.0 or 3.0): the bytes "\x93NUMPY", a major and a
// minor version byte, the header length (2 bytes little-endian in version 1, 4 bytes in versions 2
// and 3), then the header, a Python dict literal such as
//   {'descr': '<f4', 'fortran_order': False, 'shape': (512, 512, 4), }
// padded with blanks to a multiple of 64 bytes and ended by '\n', then the raw values in C order.
// Maps of intensities and spectrum cubes are both read through this one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

/// Where the header text lies in the file.
struct NpyHeaderPlace {
    std::uint64_t start = 0;   ///< offset of the dict literal
    std::uint64_t length = 0;  ///< its length in bytes; the values start at start + length
};

/// The fields of the dict literal.
struct NpyHeader {
    std::string descr;  ///< the type string as written, "<f4" say
    bool fortranOrder = false;
    std::vector<std::size_t> shape;

    /// The byte order of descr ('<', '>', '=' or '|'), or '=' when it gives none.
    char byteOrder() const;
    /// descr without its byte order ("f4").
    std::string typeCode() const;
};

/// Bytes of a file that always hold the magic, the version and the length field.
inline constexpr std::size_t npyPrefixBytes = 12;

/// The place of the header from the file's first bytes (up to npyPrefixBytes of them); refuses a
/// file that is not .npy, an unknown version, a cut-off length field and an implausibly long header.
/// Messages start with `label` (the file's name).
NpyHeaderPlace npyHeaderPlace(std::string_view firstBytes, const std::string& label);

/// The bytes of a .npy file of `fileSize` bytes from its start to the end of its header, however
/// long the header is, read from `in` at its start; fewer when the file ends before (the header
/// is then cut short). Refuses as npyHeaderPlace does.
std::string readNpyHead(std::istream& in, std::uint64_t fileSize, const std::string& label);

/// The dict literal read as Python reads it: keys at the top level only, each once and all three
/// present, the shape a real tuple of whole numbers that fit the index type.
NpyHeader parseNpyHeader(std::string_view dict, const std::string& label);

/// The shape as Python writes it: "(512, 512, 4)", "(7,)".
std::string npyShapeText(const std::vector<std::size_t>& shape);

}  // namespace xq
