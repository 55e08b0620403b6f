// Map arrays on disk: NumPy .npy files (float32 or float64 in, float32 out) and CSV files with one
// row per pixel. The last axis holds one value per listed line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace xq {

/// A C-ordered array of floats whose last axis holds one value per line.
struct MapArray {
    std::vector<std::size_t> shape;
    std::vector<float> values;

    std::size_t lineCount() const { return shape.empty() ? 0 : shape.back(); }
    std::size_t pixelCount() const { return lineCount() == 0 ? 0 : values.size() / lineCount(); }
};

enum class MapFormat { npy, csv };

/// The format a file name's ending names (".npy" or ".csv", any case); other endings are refused.
MapFormat mapFormatOf(const std::filesystem::path& file);

/// Reads a .npy array of little- or big-endian float32 or float64 in C order whose last axis has
/// lineCount entries; float64 values are rounded to float32 as they are read.
MapArray readNpyMap(const std::filesystem::path& file, std::size_t lineCount);

/// Writes a little-endian float32 .npy array (format version 1.0).
void writeNpyMap(const std::filesystem::path& file, const MapArray& map);

/// Reads a CSV file with one row of lineCount numbers per pixel; a first row that does not start
/// with a number is a header and is skipped, blank rows are skipped.
MapArray readCsvMap(const std::filesystem::path& file, std::size_t lineCount);

/// Writes a header row of the line names, then one row per pixel ("NaN" for a pixel without value).
void writeCsvMap(const std::filesystem::path& file, const MapArray& map,
                 const std::vector<std::string>& lineNames);

/// The shortest decimal text that reads back as the same float ("NaN" for not a number).
std::string floatText(float value);

}  // namespace xq
