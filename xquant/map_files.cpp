// Maps of line intensities and weight fractions as .npy and CSV files.
#include "xquant/map_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "core/checked_math.h"
#include "core/npy_header.h"
#include "core/text_record.h"
#include "core/text.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

constexpr char npyMagic[] = "\x93NUMPY";
// Counts the six magic bytes without the literal's terminating zero.
constexpr std::size_t npyMagicLength = 6;
constexpr std::size_t headerAlignment = 64;

// Number of values in the shape, held to at most an eighth of the 64-bit range so that a caller
// can multiply it by an item size of 4 or 8 without overflow. An empty shape gives 1, and an
// extent of 0 gives 0 without being used as a divisor.
std::uint64_t productOf(const std::vector<std::size_t>& shape, const std::string& label) {
    std::uint64_t count = 1;
    for (const std::size_t extent : shape) {
        if (extent != 0 && count > std::numeric_limits<std::uint64_t>::max() / 8 / extent)
            throw AnalysisError(label + ": the .npy shape is too large");
        count *= extent;
    }
    return count;
}

void byteSwapFloats(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The swap is done on an integer copy: a float holding reversed bytes could be a NaN
        // pattern that changes when moved as a float. The bytes 3F 80 00 00, for example, become
        // 00 00 80 3F, which is 1.0 on a little-endian machine.
        std::uint32_t word;
        std::memcpy(&word, values + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(values + i, &word, 4);
    }
}

/// float64 values, byte-swapped first where `swap`, rounded to float.
void roundToFloats(const double* values, std::size_t count, bool swap, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t word;
        std::memcpy(&word, values + i, 8);
        if (swap) word = __builtin_bswap64(word);
        // mapValueOf rather than a bare cast, since a float64 can lie outside float's range.
        out[i] = mapValueOf(std::bit_cast<double>(word));
    }
}

/// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
std::size_t readAt(int descriptor, std::uint64_t offset, void* data, std::size_t size, const std::string& label) {
    // pread takes its own offset and leaves the descriptor's file position alone, so reads do not
    // depend on earlier ones. It may return fewer bytes than asked before the end of the file,
    // hence the loop.
    char* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
        // A signal arrived before any byte was read; the same part is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw AnalysisError("Cannot read " + label + ": " + std::strerror(errno));
        // End of the file. The short count is returned without an error, and the caller decides
        // whether it means truncation.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

/// The bytes of a regular file; a FIFO, a device or a directory is refused when it is opened
/// rather than waited on or read as empty.
std::string regularFileBytes(const fs::path& file, const std::string& label) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is then checked on the
    // open descriptor, not on the path, so the file checked is the file read.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) throw AnalysisError("Cannot open " + label + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw AnalysisError(label + ": a map is read from a regular file");
    }
    std::string bytes;
    try {
        char part[65536];
        // Reads until a part comes back empty rather than trusting the size from fstat; the offset
        // advances by what was really read.
        for (std::uint64_t offset = 0;;) {
            const std::size_t got = readAt(descriptor, offset, part, sizeof part, label);
            if (got == 0) break;
            bytes.append(part, got);
            offset += got;
        }
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
    return bytes;
}

std::string refusedShape(const std::string& label, const std::vector<std::size_t>& shape,
                         std::size_t lineCount) {
    return label + ": the array's shape " + npyShapeText(shape) + " must end in the " +
           std::to_string(lineCount) + " listed lines";
}

}  // namespace

float mapValueOf(double value) {
    // Converting a double beyond float's range is undefined in C++, so such values become
    // infinities explicitly: 1e39 gives inf and -1e39 gives -inf. NaN fails the comparison and
    // passes through the cast as NaN.
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

MapFormat mapFormatOf(const fs::path& file) {
    // Lower-cased first, so "MAP.NPY" is accepted as well.
    const std::string extension = lowerCased(file.extension().string());
    if (extension == ".npy") return MapFormat::npy;
    if (extension == ".csv") return MapFormat::csv;
    throw AnalysisError(file.string() + ": a map is a .npy or a .csv file");
}

NpyMapReader::NpyMapReader(const fs::path& file, std::size_t lineCount)
    : label_(file.string()), lineCount_(lineCount) {
    // Not blocking on a FIFO, which is refused below as every file that is not a regular one.
    descriptor_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) throw AnalysisError("Cannot open " + label_ + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor_);
        throw AnalysisError(label_ + ": a map is read from a regular file");
    }
    // The destructor does not run when a constructor throws, so each failure from here on must
    // close the descriptor in the catch block below.
    try {
        const std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);
        // The header is read as the values are, a part of the file at a time.
        const auto bytesAt = [&](std::uint64_t offset, std::size_t size) {
            std::string bytes(size, '\0');
            const std::size_t got = readAt(descriptor_, offset, bytes.data(), size, label_);
            bytes.resize(got);
            return bytes;
        };
        // Two steps: a prefix of fixed size tells where the header text starts and how long it is,
        // then just that text is read.
        const NpyHeaderPlace place = npyHeaderPlace(bytesAt(0, npyPrefixBytes), label_);
        const std::string header = bytesAt(place.start, static_cast<std::size_t>(place.length));
        // bytesAt returns fewer bytes at the end of the file, so a short header is recognised by
        // its size.
        if (header.size() < place.length) throw AnalysisError(label_ + ": truncated .npy header");

        const NpyHeader fields = parseNpyHeader(header, label_);
        const std::string type = fields.typeCode();
        if (type != "f4" && type != "f8")
            throw AnalysisError(label_ + ": the array's type '" + fields.descr + "' is not float32 or float64");
        itemSize_ = type == "f4" ? 4 : 8;
        // Swapped when exactly one of file and machine is big-endian: on a little-endian machine
        // '>f4' is swapped and '<f4' is not.
        swap_ = (fields.byteOrder() == '>') != (std::endian::native == std::endian::big);
        if (fields.fortranOrder)
            throw AnalysisError(label_ +
                                ": the array is in Fortran order; save it in C order (numpy.ascontiguousarray)");
        shape_ = fields.shape;
        // The last axis must be the lines and the axes before it are pixels: with 5 lines, (256,
        // 256, 5) is 65536 pixels and (5) is a single one.
        if (shape_.empty() || shape_.back() != lineCount)
            throw AnalysisError(refusedShape(label_, shape_, lineCount));
        const std::uint64_t count = productOf(shape_, label_);
        // productOf bounds the count for 64 bits; this bounds the byte count where size_t is
        // narrower.
        if (count > std::numeric_limits<std::size_t>::max() / itemSize_)
            throw AnalysisError(label_ + ": the .npy shape is too large");

        dataStart_ = place.start + place.length;
        // The sizes are unsigned, so a difference below 0 would wrap to a huge number; it is taken
        // as 0 instead.
        const std::uint64_t held = fileSize > dataStart_ ? fileSize - dataStart_ : 0;
        if (held < count * itemSize_)
            throw AnalysisError(label_ + ": truncated: the shape " + npyShapeText(shape_) + " needs " +
                                std::to_string(count * itemSize_) + " bytes of values, the file holds " +
                                std::to_string(held));
        // The length must match exactly. Surplus bytes would mean that the shape does not describe
        // the file, and pixels could be assigned wrongly.
        if (held > count * itemSize_)
            throw AnalysisError(label_ + ": more bytes than the shape " + npyShapeText(shape_) + " holds");
        // With no lines the shape ends in 0 and there is nothing to divide by, so the map has no
        // pixels.
        pixelCount_ = lineCount == 0 ? 0 : static_cast<std::size_t>(count / lineCount);
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

NpyMapReader::~NpyMapReader() { ::close(descriptor_); }

// Fills `values` with count * lineCount_ floats, starting at pixel `first`. The range is not
// compared with pixelCount(), so the caller keeps within it and provides the room. With 5 lines of
// float32, pixel 10 starts 10 * 5 * 4 = 200 bytes after dataStart_.
void NpyMapReader::read(std::size_t first, std::size_t count, float* values) const {
    const std::size_t valueCount = count * lineCount_;
    const std::uint64_t offset = dataStart_ + std::uint64_t(first) * lineCount_ * itemSize_;
    const auto readValues = [&](std::uint64_t at, void* into, std::size_t bytes) {
        // The constructor found all the values present, so for a range within the map a short read
        // means that the file has shrunk since.
        if (readAt(descriptor_, at, into, bytes, label_) != bytes)
            throw AnalysisError(label_ + ": the file became shorter while it was read");
    };
    if (itemSize_ == 4) {
        // float32 has the size of the output, so it is read straight into the caller's array and
        // swapped there.
        readValues(offset, values, valueCount * 4);
        if (swap_) byteSwapFloats(values, valueCount);
        return;
    }
    // float64: a part at a time through a buffer on the stack.
    constexpr std::size_t partValues = 4096;
    double part[partValues];
    for (std::size_t done = 0; done < valueCount;) {
        // The last part may be smaller: 10000 values are read as 4096, 4096 and 1808.
        const std::size_t want = std::min(partValues, valueCount - done);
        readValues(offset + done * 8, part, want * 8);
        roundToFloats(part, want, swap_, values + done);
        done += want;
    }
}

MapArray readNpyMap(const fs::path& file, std::size_t lineCount) {
    const NpyMapReader reader(file, lineCount);
    MapArray map;
    map.shape = reader.shape();
    map.values.resize(reader.pixelCount() * lineCount);
    reader.read(0, reader.pixelCount(), map.values.data());
    return map;
}

NpyMapWriter::NpyMapWriter(const fs::path& file, const std::vector<std::size_t>& shape)
    : NpyMapWriter(file, shape, shape.empty() ? 0 : shape.back()) {}

// The values per pixel are given apart from the shape, for arrays whose last axis is not the
// lines: a plain rows by columns image has 1 value per pixel.
NpyMapWriter::NpyMapWriter(const fs::path& file, const std::vector<std::size_t>& shape, std::size_t valuesPerPixel)
    : file_(file), lineCount_(valuesPerPixel) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': " + npyShapeText(shape) + ", }";
    // Magic, two version bytes, two length bytes, the header text and its closing newline. A text
    // of 60 characters makes 71 bytes, so 57 blanks are added and the values start at byte 128.
    // The outer remainder below adds none when the sum is already a multiple of 64.
    const std::size_t unpadded = npyMagicLength + 2 + 2 + header.size() + 1;
    header.append((headerAlignment - unpadded % headerAlignment) % headerAlignment, ' ');
    header += '\n';
    // Format version 1.0 stores the header's length in two bytes, which limits it to 65535.
    if (header.size() > 0xffff) throw AnalysisError(file.string() + ": the array has too many axes to write");
    std::string start(npyMagic, npyMagicLength);
    start += '\x01';
    // Appended as a character; as a string literal the zero byte would end the text and add
    // nothing.
    start += '\x00';
    // The length goes low byte first on every machine, as the format defines it.
    start += static_cast<char>(header.size() & 0xff);
    start += static_cast<char>(header.size() >> 8);
    start += header;
    dataStart_ = start.size();
    // The full size is asked for before anything is written; a shape too large to count throws
    // here.
    file_.reserve(dataStart_ + productOf(shape, file.string()) * sizeof(float));
    file_.writeAt(0, start.data(), start.size());
}

// The place in the file is computed from `first` alone, not from earlier writes, so blocks of
// pixels need not come in order. `values` holds count * lineCount_ floats.
void NpyMapWriter::write(std::size_t first, std::size_t count, const float* values) {
    const std::size_t valueCount = count * lineCount_;
    const std::uint64_t offset = dataStart_ + std::uint64_t(first) * lineCount_ * sizeof(float);
    if constexpr (std::endian::native == std::endian::little) {
        file_.writeAt(offset, values, valueCount * sizeof(float));
    } else {
        // The header promises little-endian values. The caller's array is const, so the swap is
        // made in a copy, a part at a time.
        constexpr std::size_t partValues = 4096;
        float part[partValues];
        for (std::size_t done = 0; done < valueCount;) {
            const std::size_t want = std::min(partValues, valueCount - done);
            std::copy(values + done, values + done + want, part);
            byteSwapFloats(part, want);
            file_.writeAt(offset + done * sizeof(float), part, want * sizeof(float));
            done += want;
        }
    }
}

void writeNpyMap(const fs::path& file, const MapArray& map) {
    NpyMapWriter writer(file, map.shape);
    writer.write(0, map.pixelCount(), map.values.data());
    writer.commit();
}

namespace {

/// The fields of a CSV row, trimmed of blanks and tabs, a pair of double quotes taken off.
std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields;
    // `<=` lets a trailing comma yield a last empty field: "1,2," has three fields. After the last
    // field p is one past the size, which ends the loop.
    for (std::size_t p = 0; p <= row.size();) {
        std::size_t comma = row.find(',', p);
        if (comma == std::string::npos) comma = row.size();
        std::string field = row.substr(p, comma - p);
        const std::size_t a = field.find_first_not_of(" \t");
        const std::size_t b = field.find_last_not_of(" \t");
        field = a == std::string::npos ? std::string() : field.substr(a, b - a + 1);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        // Commas are split before quotes are removed, so a comma between quotes still separates
        // fields.
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
        fields.push_back(field);
        p = comma + 1;
    }
    return fields;
}

/// The number a field holds, if the whole field is one decimal number, or NaN (a pixel without a
/// value, as the maps are written).
std::optional<double> csvNumber(const std::string& field) {
    // Tested before the decimal reading and in any letter case, so a NaN pixel counts as a number
    // and its row is not taken for a header.
    if (lowerCased(field) == "nan") return std::numeric_limits<double>::quiet_NaN();
    return decimalValue(field);
}

/// A header name as a line: upper case, without blanks, colons and underscores ("Fe K", "FE:K" and
/// "fe_k" are all FEK).
std::string lineKey(const std::string& name) {
    std::string key;
    for (const char c : name)
        if (c != ' ' && c != ':' && c != '_') key += c;
    return upperCased(key);
}

}  // namespace

MapArray readCsvMap(const fs::path& file, std::size_t lineCount, const std::vector<std::string>& lineNames) {
    const std::string label = file.string();
    std::istringstream in(regularFileBytes(file, label));
    MapArray map;
    std::string row;
    bool firstRow = true;
    // Blank lines are skipped but still counted, so the line number in a message is the one an
    // editor shows.
    for (std::size_t lineNumber = 1; std::getline(in, row); ++lineNumber) {
        if (lineNumber == 1 && row.starts_with("\xEF\xBB\xBF")) row.erase(0, 3);  // an editor's byte-order mark
        // getline stops at the newline and leaves the carriage return of a CRLF file, which would
        // otherwise stick to the last field.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.find_first_not_of(" \t") == std::string::npos) continue;
        const std::vector<std::string> fields = csvFields(row);
        const std::string where = label + " line " + std::to_string(lineNumber);
        // A header is a first row of names only: a row with any number in it is a pixel.
        if (firstRow && std::none_of(fields.begin(), fields.end(),
                                     [](const std::string& field) { return csvNumber(field).has_value(); })) {
            // A header is accepted once. A second row of names is read as a pixel and refused, as
            // is a first row that mixes names with numbers.
            firstRow = false;
            // Without names to compare, a header is skipped whatever it says.
            if (!lineNames.empty()) {
                // The counts are compared first, so the loop indexes both lists within their
                // bounds.
                bool same = fields.size() == lineNames.size();
                for (std::size_t i = 0; same && i < fields.size(); ++i)
                    same = lineKey(fields[i]) == lineKey(lineNames[i]);
                if (!same) {
                    std::string listed;
                    for (const std::string& name : lineNames) listed += (listed.empty() ? "" : ",") + name;
                    throw AnalysisError(where + ": the header names the columns \"" + shownInMessage(row) +
                                        "\", not the listed lines " + listed + " in their order");
                }
            }
            continue;
        }
        firstRow = false;
        // The loop runs only for a row of the right length. Another row stores nothing and gets
        // the message about its count, not one about a field, so the values stay whole rows.
        for (std::size_t column = 0; column < fields.size() && fields.size() == lineCount; ++column) {
            const std::optional<double> value = csvNumber(fields[column]);
            if (!value)
                throw AnalysisError(where + ", column " + std::to_string(column + 1) + ": \"" +
                                    shownExcerpt(fields[column]) + "\" is not a number");
            map.values.push_back(mapValueOf(*value));
        }
        if (fields.size() != lineCount)
            throw AnalysisError(where + ": " + std::to_string(fields.size()) + " values, one per listed line (" +
                                std::to_string(lineCount) + ") expected");
    }
    // CSV keeps no image layout, so the shape is pixels by lines: 12 values of 3 lines give {4,
    // 3}. The maximum avoids a division by 0 when there are no lines.
    map.shape = {map.values.size() / std::max<std::size_t>(lineCount, 1), lineCount};
    return map;
}

std::string floatText(float value) {
    // Written out by hand because to_chars may give NaN a sign or another spelling.
    if (std::isnan(value)) return "NaN";
    char buffer[32];
    // to_chars without a precision gives the shortest text that reads back as the same float,
    // whatever the locale: 0.1f becomes "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

CsvMapWriter::CsvMapWriter(const fs::path& file, const std::vector<std::string>& lineNames)
    : file_(file), lineCount_(lineNames.size()) {
    std::string header;
    for (std::size_t i = 0; i < lineNames.size(); ++i) header += (i ? "," : "") + lineNames[i];
    header += '\n';
    // The header goes through append like the rows, so written_ already stands behind it when the
    // first pixels come.
    append(header);
}

// Only forms text and changes no state of the writer, so rows can be prepared apart from writing
// them. NaN and numbers are spelled as in floatText, but into one string without a temporary for
// each value.
std::string CsvMapWriter::rows(std::size_t count, const float* values) const {
    std::string text;
    // About 12 characters per value is an estimate to save reallocations; the string grows if it
    // is exceeded.
    text.reserve(count * lineCount_ * 12);
    char number[32];
    for (std::size_t p = 0; p < count; ++p)
        for (std::size_t i = 0; i < lineCount_; ++i) {
            const float value = values[p * lineCount_ + i];
            if (std::isnan(value))
                text += "NaN";
            else
                text.append(number, std::to_chars(number, number + sizeof number, value).ptr);
            // A comma between columns and a newline after the last one, so each row is complete
            // and blocks can follow each other directly.
            text += i + 1 < lineCount_ ? ',' : '\n';
        }
    return text;
}

// Text lands in the order of the calls, because row lengths vary and a pixel's place cannot be
// computed. Blocks must therefore be appended in pixel order, unlike those of NpyMapWriter::write.
void CsvMapWriter::append(const std::string& rows) {
    file_.writeAt(written_, rows.data(), rows.size());
    written_ += rows.size();
}

void writeCsvMap(const fs::path& file, const MapArray& map, const std::vector<std::string>& lineNames) {
    CsvMapWriter writer(file, lineNames);
    // The whole map is formed as one string before it is written, so memory must hold the text
    // beside the values.
    writer.append(writer.rows(map.pixelCount(), map.values.data()));
    writer.commit();
}

void refuseOutputOverInput(const fs::path& input, const fs::path& output) {
    refuseOutputOverInputs(output, {input}, "input map");
}

}  // namespace xq
