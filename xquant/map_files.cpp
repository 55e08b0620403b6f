// The .npy format (version 1.0, 2.0 or 3.0): the bytes "\x93NUMPY", a major and a minor version
// byte, the header length (2 bytes little-endian in version 1, 4 bytes in versions 2 and 3), then
// the header, a Python dict literal such as
//   {'descr': '<f4', 'fortran_order': False, 'shape': (512, 512, 4), }
// padded with blanks to a multiple of 64 bytes and ended by '\n', then the raw values in C order.
#include "xquant/map_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

#include "framework/checked_math.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

constexpr char npyMagic[] = "\x93NUMPY";
constexpr std::size_t npyMagicLength = 6;
constexpr std::size_t headerAlignment = 64;

std::string lowerCased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The text of a header key's value: a quoted string, a bracketed tuple, or a bare word.
std::string headerValue(const std::string& header, const std::string& key, const std::string& label) {
    const std::size_t at = header.find("'" + key + "'");
    if (at == std::string::npos) throw AnalysisError(label + ": the .npy header has no '" + key + "'");
    std::size_t p = header.find(':', at);
    if (p == std::string::npos) throw AnalysisError(label + ": the .npy header is not a dict");
    ++p;
    while (p < header.size() && header[p] == ' ') ++p;
    if (p >= header.size()) throw AnalysisError(label + ": the .npy header ends after '" + key + "'");
    const char open = header[p];
    if (open == '\'' || open == '"') {
        const std::size_t close = header.find(open, p + 1);
        if (close == std::string::npos) throw AnalysisError(label + ": unclosed text in the .npy header");
        return header.substr(p + 1, close - p - 1);
    }
    if (open == '(') {
        const std::size_t close = header.find(')', p);
        if (close == std::string::npos) throw AnalysisError(label + ": unclosed shape in the .npy header");
        return header.substr(p + 1, close - p - 1);
    }
    const std::size_t end = header.find_first_of(",}", p);
    std::string word = header.substr(p, end == std::string::npos ? std::string::npos : end - p);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    return word;
}

std::vector<std::size_t> shapeOf(const std::string& tuple, const std::string& label) {
    std::vector<std::size_t> shape;
    std::size_t p = 0;
    while (p < tuple.size()) {
        while (p < tuple.size() && (tuple[p] == ' ' || tuple[p] == ',')) ++p;
        if (p >= tuple.size()) break;
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(tuple.data() + p, tuple.data() + tuple.size(), value);
        if (error != std::errc())
            throw AnalysisError(label + ": the .npy shape (" + tuple + ") is not a list of whole numbers");
        p = static_cast<std::size_t>(end - tuple.data());
        shape.push_back(value);
    }
    return shape;
}

std::uint64_t productOf(const std::vector<std::size_t>& shape, const std::string& label) {
    std::uint64_t count = 1;
    for (const std::size_t extent : shape) {
        if (extent != 0 && count > std::numeric_limits<std::uint64_t>::max() / 8 / extent)
            throw AnalysisError(label + ": the .npy shape is too large");
        count *= extent;
    }
    return count;
}

std::string shapeText(const std::vector<std::size_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

template <typename Word>
Word byteSwapped(Word word) {
    std::array<unsigned char, sizeof(Word)> bytes;
    std::memcpy(bytes.data(), &word, sizeof(Word));
    std::reverse(bytes.begin(), bytes.end());
    std::memcpy(&word, bytes.data(), sizeof(Word));
    return word;
}

/// A value rounded to float; beyond the float range it is infinite, and its pixel gets no value.
float toFloat(double value) {
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

/// Converts raw values of one item size and byte order into floats.
void convertValues(const char* raw, std::size_t count, std::size_t itemSize, bool swap, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (itemSize == 4) {
            std::uint32_t word;
            std::memcpy(&word, raw + i * 4, 4);
            if (swap) word = byteSwapped(word);
            out[i] = std::bit_cast<float>(word);
        } else {
            std::uint64_t word;
            std::memcpy(&word, raw + i * 8, 8);
            if (swap) word = byteSwapped(word);
            out[i] = toFloat(std::bit_cast<double>(word));
        }
    }
}

std::string refusedShape(const std::string& label, const std::vector<std::size_t>& shape,
                         std::size_t lineCount) {
    return label + ": the array's shape " + shapeText(shape) + " must end in the " +
           std::to_string(lineCount) + " listed lines";
}

}  // namespace

MapFormat mapFormatOf(const fs::path& file) {
    const std::string extension = lowerCased(file.extension().string());
    if (extension == ".npy") return MapFormat::npy;
    if (extension == ".csv") return MapFormat::csv;
    throw AnalysisError(file.string() + ": a map is a .npy or a .csv file");
}

MapArray readNpyMap(const fs::path& file, std::size_t lineCount) {
    const std::string label = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw AnalysisError("Cannot open " + label + ": " + std::strerror(errno));
    char prefix[npyMagicLength + 2] = {};
    if (!in.read(prefix, sizeof prefix) || std::memcmp(prefix, npyMagic, npyMagicLength) != 0)
        throw AnalysisError(label + ": not a .npy file (it does not start with \\x93NUMPY)");
    const int major = static_cast<unsigned char>(prefix[npyMagicLength]);
    if (major < 1 || major > 3)
        throw AnalysisError(label + ": .npy format version " + std::to_string(major) + " is not known");
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    unsigned char lengthField[4] = {};
    if (!in.read(reinterpret_cast<char*>(lengthField), static_cast<std::streamsize>(lengthBytes)))
        throw AnalysisError(label + ": truncated .npy header");
    std::size_t headerLength = 0;
    for (std::size_t i = lengthBytes; i-- > 0;) headerLength = headerLength * 256 + lengthField[i];
    if (headerLength > (1u << 20)) throw AnalysisError(label + ": the .npy header is implausibly long");
    std::string header(headerLength, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(headerLength)))
        throw AnalysisError(label + ": truncated .npy header");

    const std::string descr = headerValue(header, "descr", label);
    const bool bigEndian = !descr.empty() && descr[0] == '>';
    const std::string type = descr.empty() ? descr
                             : (descr[0] == '<' || descr[0] == '>' || descr[0] == '=' || descr[0] == '|')
                                 ? descr.substr(1)
                                 : descr;
    if (type != "f4" && type != "f8")
        throw AnalysisError(label + ": the array's type '" + descr + "' is not float32 or float64");
    const std::size_t itemSize = type == "f4" ? 4 : 8;
    const bool swap = bigEndian != (std::endian::native == std::endian::big);
    if (headerValue(header, "fortran_order", label) != "False")
        throw AnalysisError(label +
                            ": the array is in Fortran order; save it in C order (numpy.ascontiguousarray)");
    MapArray map;
    map.shape = shapeOf(headerValue(header, "shape", label), label);
    if (map.shape.empty() || map.shape.back() != lineCount)
        throw AnalysisError(refusedShape(label, map.shape, lineCount));
    const std::uint64_t count = productOf(map.shape, label);

    // The size is checked before the array is made, so that a header claiming a huge shape is refused.
    std::error_code sizeError;
    const std::uint64_t fileSize = fs::file_size(file, sizeError);
    const std::uint64_t dataStart = static_cast<std::uint64_t>(in.tellg());
    const std::uint64_t held = !sizeError && fileSize > dataStart ? fileSize - dataStart : 0;
    if (held < count * itemSize)
        throw AnalysisError(label + ": truncated: the shape " + shapeText(map.shape) + " needs " +
                            std::to_string(count * itemSize) + " bytes of values, the file holds " +
                            std::to_string(held));
    map.values.resize(static_cast<std::size_t>(count));
    constexpr std::size_t chunkValues = 1 << 16;
    std::vector<char> chunk(chunkValues * itemSize);
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkValues, count - done));
        in.read(chunk.data(), static_cast<std::streamsize>(want * itemSize));
        if (static_cast<std::size_t>(in.gcount()) != want * itemSize)
            throw AnalysisError(label + ": truncated: the shape " + shapeText(map.shape) + " needs " +
                                std::to_string(count * itemSize) + " bytes of values, the file holds " +
                                std::to_string(done * itemSize + static_cast<std::uint64_t>(in.gcount())));
        convertValues(chunk.data(), want, itemSize, swap, map.values.data() + done);
        done += want;
    }
    if (in.peek() != std::char_traits<char>::eof())
        throw AnalysisError(label + ": more bytes than the shape " + shapeText(map.shape) + " holds");
    return map;
}

void writeNpyMap(const fs::path& file, const MapArray& map) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': " + shapeText(map.shape) + ", }";
    const std::size_t unpadded = npyMagicLength + 2 + 2 + header.size() + 1;
    header.append((headerAlignment - unpadded % headerAlignment) % headerAlignment, ' ');
    header += '\n';
    if (header.size() > 0xffff) throw AnalysisError(file.string() + ": the array has too many axes to write");

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw AnalysisError("Cannot write " + file.string() + ": " + std::strerror(errno));
    out.write(npyMagic, npyMagicLength);
    const char version[2] = {1, 0};
    out.write(version, 2);
    const char length[2] = {static_cast<char>(header.size() & 0xff), static_cast<char>(header.size() >> 8)};
    out.write(length, 2);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    if constexpr (std::endian::native == std::endian::little) {
        out.write(reinterpret_cast<const char*>(map.values.data()),
                  static_cast<std::streamsize>(map.values.size() * sizeof(float)));
    } else {
        for (const float value : map.values) {
            const std::uint32_t word = byteSwapped(std::bit_cast<std::uint32_t>(value));
            out.write(reinterpret_cast<const char*>(&word), 4);
        }
    }
    out.close();
    if (!out) throw AnalysisError("Cannot write " + file.string());
}

MapArray readCsvMap(const fs::path& file, std::size_t lineCount) {
    const std::string label = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw AnalysisError("Cannot open " + label + ": " + std::strerror(errno));
    MapArray map;
    std::string row;
    bool firstRow = true;
    for (std::size_t lineNumber = 1; std::getline(in, row); ++lineNumber) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.find_first_not_of(" \t") == std::string::npos) continue;
        const std::size_t start = row.find_first_not_of(" \t");
        const bool numeric = std::isdigit(static_cast<unsigned char>(row[start])) || row[start] == '-' ||
                             row[start] == '+' || row[start] == '.' ||
                             lowerCased(row.substr(start, 3)) == "nan";
        if (firstRow && !numeric) {
            firstRow = false;
            continue;  // a header row
        }
        firstRow = false;
        std::size_t fields = 0;
        for (std::size_t p = 0; p <= row.size();) {
            std::size_t comma = row.find(',', p);
            if (comma == std::string::npos) comma = row.size();
            std::string field = row.substr(p, comma - p);
            const std::size_t a = field.find_first_not_of(" \t");
            const std::size_t b = field.find_last_not_of(" \t");
            field = a == std::string::npos ? std::string() : field.substr(a, b - a + 1);
            char* end = nullptr;
            const double value = std::strtod(field.c_str(), &end);
            if (field.empty() || *end != '\0')
                throw AnalysisError(label + " line " + std::to_string(lineNumber) + ": \"" + field +
                                    "\" is not a number");
            map.values.push_back(toFloat(value));
            ++fields;
            p = comma + 1;
        }
        if (fields != lineCount)
            throw AnalysisError(label + " line " + std::to_string(lineNumber) + ": " +
                                std::to_string(fields) + " values, one per listed line (" +
                                std::to_string(lineCount) + ") expected");
    }
    map.shape = {map.values.size() / std::max<std::size_t>(lineCount, 1), lineCount};
    return map;
}

std::string floatText(float value) {
    if (std::isnan(value)) return "NaN";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void writeCsvMap(const fs::path& file, const MapArray& map, const std::vector<std::string>& lineNames) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw AnalysisError("Cannot write " + file.string() + ": " + std::strerror(errno));
    std::string text;
    for (std::size_t i = 0; i < lineNames.size(); ++i) text += (i ? "," : "") + lineNames[i];
    text += '\n';
    const std::size_t n = map.lineCount();
    for (std::size_t p = 0; p < map.pixelCount(); ++p) {
        for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + floatText(map.values[p * n + i]);
        text += '\n';
        if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
    out.close();
    if (!out) throw AnalysisError("Cannot write " + file.string());
}

}  // namespace xq
