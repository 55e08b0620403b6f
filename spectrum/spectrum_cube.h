// Spectrum images: a NumPy .npy array of counts whose last axis is the channels, one spectrum per
// pixel, and the filter fit of every pixel on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum/spectrum_fit.h"

namespace xq::spectrum {

enum class CountType { float32, float64, uint16, uint32 };

/// Spectra held elsewhere, one after the other in C order in the machine's byte order, in one of
/// the count types: a cube's values, or a NumPy array's.
struct CountsView {
    const unsigned char* data = nullptr;
    CountType type = CountType::float32;
    std::size_t pixels = 0;
    std::size_t channels = 0;

    /// Counts of pixel p's channels, as double.
    void spectrumAt(std::size_t p, double* counts) const;
};

/// A C-ordered cube of counts in the machine's byte order, held in its file's own type so that
/// memory is the file's size.
struct SpectrumCube {
    std::vector<std::size_t> shape;  ///< the last axis holds the channels
    CountType type = CountType::float32;
    std::vector<unsigned char> data;

    std::size_t channels() const { return shape.empty() ? 0 : shape.back(); }
    std::size_t pixelCount() const;
    std::size_t itemSize() const;
    /// Counts of pixel p's channels, as double.
    void spectrumAt(std::size_t p, double* counts) const { view().spectrumAt(p, counts); }
    CountsView view() const { return {data.data(), type, pixelCount(), channels()}; }
};

/// The header of a .npy file: the count type, its byte order and the shape, and where the values
/// start. A header that is not a C-ordered array of float32, float64, uint16 or uint32 (either
/// byte order) with at least one axis and one channel is refused naming `label`.
struct CubeHeader {
    CountType type = CountType::float32;
    bool swapBytes = false;
    std::vector<std::size_t> shape;
    std::size_t dataStart = 0;
    std::uint64_t valueCount = 0;
};
CubeHeader cubeHeaderOf(std::string_view bytes, const std::string& label);

/// A whole .npy cube held in `bytes`.
SpectrumCube cubeFromBytes(std::string_view bytes, const std::string& label);
/// Reads a .npy cube from disk: its header, then its values straight into the cube.
SpectrumCube readCube(const std::filesystem::path& file);

/// The channel-by-channel sum of all pixels (non-finite and negative counts left out).
std::vector<double> sumSpectrum(const CountsView& counts);
inline std::vector<double> sumSpectrum(const SpectrumCube& cube) { return sumSpectrum(cube.view()); }

/// Called now and then from the calling thread with the pixels done so far.
using CubeProgress = std::function<void(std::size_t done, std::size_t pixels)>;

/// Alpha-group net counts of every pixel: pixels x families values, in pixel order, and with
/// `withSigmas` their one-sigma uncertainties in the same order. A pixel the fit cannot take (a
/// count negative or not finite, a value beyond the float range) gets NaN and is counted in
/// `failed`; a family with no channel in the spectrum gets 0.
struct CubeIntensities {
    std::vector<float> values;
    std::vector<float> sigmas;
    std::size_t failed = 0;
};
CubeIntensities fitCube(const CountsView& counts, const FamilyFit& fit, unsigned threads,
                        const CubeProgress& progress = {}, bool withSigmas = false);
inline CubeIntensities fitCube(const SpectrumCube& cube, const FamilyFit& fit, unsigned threads,
                               const CubeProgress& progress = {}, bool withSigmas = false) {
    return fitCube(cube.view(), fit, threads, progress, withSigmas);
}

/// A spectrum image fitted as a single spectrum is: its sum spectrum modelled once by fitSpectrum
/// (line shape, calibration, sum peaks; the families `requested` and every other excited family of
/// their elements and of those in `strip`), and that one model's family fit applied to every pixel.
struct ImageFit {
    std::vector<double> sum;                ///< the sum spectrum of every pixel
    SpectrumFit sumFit;                     ///< its model
    std::vector<FamilyLines> families;      ///< every family fitted: those requested first
    CubeIntensities intensities;            ///< pixels x requested families
};
ImageFit fitSpectrumImage(const CountsView& counts, const std::vector<FamilyLines>& requested, const std::vector<int>& strip,
                          const Calibration& calibration, const FitOptions& options, unsigned threads,
                          const CubeProgress& progress = {}, bool withSigmas = false);

}  // namespace xq::spectrum
