// A small float32 spectrum image of rows x columns pixels for tests, in memory or as a .npy file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xquant/spectrum_map.h"

namespace xq::testing {

struct Cube {
    std::vector<float> counts;
    std::vector<std::size_t> shape;  ///< rows, columns
    std::size_t channels = 0;

    SpectrumImageInMemory image() const {
        return {{reinterpret_cast<const unsigned char*>(counts.data()), spectrum::CountType::float32,
                 counts.size() / channels, channels},
                shape};
    }
};

/// The cube of `pixels` (each the counts of one spectrum), row by row.
inline Cube cubeOf(const std::vector<std::vector<double>>& pixels, std::size_t rows, std::size_t columns) {
    Cube cube;
    cube.channels = pixels.front().size();
    cube.shape = {rows, columns};
    for (const std::vector<double>& p : pixels) cube.counts.insert(cube.counts.end(), p.begin(), p.end());
    return cube;
}

/// The cube as a little-endian float32 .npy file's bytes.
inline std::string npyOf(const Cube& cube) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(cube.shape[0]) + ", " +
                         std::to_string(cube.shape[1]) + ", " + std::to_string(cube.channels) + "), }";
    header.append(64 - (10 + header.size() + 1) % 64, ' ');
    header += '\n';
    std::string bytes = std::string("\x93NUMPY\x01\x00", 8);
    bytes += static_cast<char>(header.size() & 0xff);
    bytes += static_cast<char>(header.size() >> 8);
    bytes += header;
    bytes.append(reinterpret_cast<const char*>(cube.counts.data()), cube.counts.size() * sizeof(float));
    return bytes;
}

/// A spectrum map quantified in memory: every map the analysis gives, NaN where a pixel has none.
struct Maps {
    std::vector<float> fractions, sigmas, totals, chis, extras;  ///< pixels x elements, ..., pixels x extra maps
    SpectrumMapSummary summary;
};

inline Maps mapOf(const SpectrumMapQuantifier& q, const SpectrumImage& image, unsigned threads = 2) {
    Maps m;
    const std::size_t pixels = q.mapPixels(), e = q.reported().size();
    m.fractions.resize(pixels * e);
    m.sigmas.resize(pixels * e);
    m.totals.resize(pixels);
    m.chis.resize(pixels);
    m.extras.resize(pixels * q.analysis().extraMaps().size());
    m.summary = quantifySpectrumImage(
        q, image, {m.fractions.data(), m.sigmas.data(), m.totals.data(), m.chis.data(), m.extras.data()}, threads);
    return m;
}

}  // namespace xq::testing
