// Map arrays on disk: NumPy .npy files (float32 or float64 in, float32 out) and CSV files with one
// row per pixel. The last axis holds one value per listed line. Maps are read and written in blocks
// of pixels, from any thread, so that no stage holds the whole map; an output file appears under
// its name complete or not at all, by the rule every output file follows (core/output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/output_file.h"

namespace xq {

/// A C-ordered array of floats whose last axis holds one value per line.
struct MapArray {
    std::vector<std::size_t> shape;
    std::vector<float> values;

    std::size_t lineCount() const { return shape.empty() ? 0 : shape.back(); }
    std::size_t pixelCount() const { return lineCount() == 0 ? 0 : values.size() / lineCount(); }
};

enum class MapFormat { npy, csv };

/// A float64 intensity as a map holds it: rounded to float, infinite beyond the float range (so
/// that its pixel gets no value).
float mapValueOf(double value);

/// The format a file name's ending names (".npy" or ".csv", any case); other endings are refused.
MapFormat mapFormatOf(const std::filesystem::path& file);

/// A .npy array of little- or big-endian float32 or float64 in C order whose last axis has
/// lineCount entries, opened for reading in blocks of pixels. The header and the file's size are
/// checked when it is opened; float64 values are rounded to float32 as they are read.
class NpyMapReader {
public:
    NpyMapReader(const std::filesystem::path& file, std::size_t lineCount);
    ~NpyMapReader();
    NpyMapReader(const NpyMapReader&) = delete;
    NpyMapReader& operator=(const NpyMapReader&) = delete;

    const std::vector<std::size_t>& shape() const { return shape_; }
    std::size_t pixelCount() const { return pixelCount_; }

    /// The values of pixels first to first + count - 1 (count * lineCount floats) into `values`.
    /// Safe to call from several threads at once.
    void read(std::size_t first, std::size_t count, float* values) const;

private:
    std::string label_;
    int descriptor_ = -1;
    std::vector<std::size_t> shape_;
    std::size_t lineCount_ = 0;
    std::size_t pixelCount_ = 0;
    std::size_t itemSize_ = 4;
    bool swap_ = false;
    std::uint64_t dataStart_ = 0;
};

/// The whole of a .npy map, read as NpyMapReader reads it.
MapArray readNpyMap(const std::filesystem::path& file, std::size_t lineCount);

/// Writes a little-endian float32 .npy array (format version 1.0) of `shape` in blocks of pixels.
class NpyMapWriter {
public:
    NpyMapWriter(const std::filesystem::path& file, const std::vector<std::size_t>& shape);
    /// The same with `valuesPerPixel` values per pixel in place of the last axis (1 for a map of
    /// one value per pixel of shape (rows, columns)).
    NpyMapWriter(const std::filesystem::path& file, const std::vector<std::size_t>& shape, std::size_t valuesPerPixel);

    /// The values of pixels first to first + count - 1; safe to call from several threads at once.
    void write(std::size_t first, std::size_t count, const float* values);
    void commit() { file_.commit(); }

private:
    OutputFile file_;
    std::size_t lineCount_ = 0;
    std::uint64_t dataStart_ = 0;
};

/// Writes a header row of the line names, then one row per pixel ("NaN" for a pixel without value),
/// the rows in the order they are handed over.
class CsvMapWriter {
public:
    CsvMapWriter(const std::filesystem::path& file, const std::vector<std::string>& lineNames);

    /// The rows of `count` pixels as text; safe to call from several threads at once.
    std::string rows(std::size_t count, const float* values) const;
    /// Writes rows after those written before.
    void append(const std::string& rows);
    void commit() { file_.commit(); }

private:
    OutputFile file_;
    std::size_t lineCount_ = 0;
    std::uint64_t written_ = 0;
};

/// Writes a whole map as NpyMapWriter does.
void writeNpyMap(const std::filesystem::path& file, const MapArray& map);

/// Reads a CSV file with one row of lineCount numbers per pixel (a number may stand in double
/// quotes); blank rows and a byte-order mark are skipped. A first row without any number is a
/// header: its names must be lineNames, in order (compared ignoring case, blanks, colons and
/// underscores), when they are given. A field that is not wholly a number is refused with its
/// line and column.
MapArray readCsvMap(const std::filesystem::path& file, std::size_t lineCount,
                    const std::vector<std::string>& lineNames = {});

/// Writes a whole map as CsvMapWriter does.
void writeCsvMap(const std::filesystem::path& file, const MapArray& map,
                 const std::vector<std::string>& lineNames);

/// Refuses an output map that is the input map itself (the same file, also through a link).
void refuseOutputOverInput(const std::filesystem::path& input, const std::filesystem::path& output);

/// The shortest decimal text that reads back as the same float ("NaN" for not a number).
std::string floatText(float value);

}  // namespace xq
