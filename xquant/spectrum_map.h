// Composition maps of spectrum images against measured standards: per pixel the joint fit with the
// standards' own line profiles, the k-ratios with their sigmas, the XPP correction and the weight
// fractions. The references and the fit are formed once for the image (its channels weighted by
// its mean spectrum); each thread then reads a block of pixels at a time from the cube, in the
// cube's own count type, and quantifies it, so that memory does not grow with the cube.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "plot/image.h"
#include "plot/map_picture.h"
#include "spectrum/spectrum_cube.h"
#include "standards/standards_analysis.h"
#include "xquant/map_run.h"

namespace xq {

/// Counts of a spectrum image, a block of pixels at a time, from any thread.
class SpectrumImage {
public:
    virtual ~SpectrumImage() = default;
    /// The navigation axes (the cube's shape without its channel axis).
    virtual const std::vector<std::size_t>& navigationShape() const = 0;
    virtual std::size_t channels() const = 0;
    virtual spectrum::CountType countType() const = 0;
    /// The counts of pixels first to first + count - 1 in the machine's byte order: in the image's
    /// own memory, or read into `scratch` (room for count x channels counts of the count type).
    virtual const unsigned char* pixels(std::size_t first, std::size_t count, unsigned char* scratch) const = 0;

    std::size_t pixelCount() const;
    std::size_t itemSize() const;
};

/// Spectra held in memory (a NumPy array, a cube read whole, EMSA files).
class SpectrumImageInMemory : public SpectrumImage {
public:
    SpectrumImageInMemory(spectrum::CountsView counts, std::vector<std::size_t> navigationShape)
        : counts_(counts), shape_(std::move(navigationShape)) {}
    const std::vector<std::size_t>& navigationShape() const override { return shape_; }
    std::size_t channels() const override { return counts_.channels; }
    spectrum::CountType countType() const override { return counts_.type; }
    const unsigned char* pixels(std::size_t first, std::size_t count, unsigned char* scratch) const override;

private:
    spectrum::CountsView counts_;
    std::vector<std::size_t> shape_;
};

/// A .npy cube of float32, float64, uint16 or uint32 counts (either byte order, C order), its last
/// axis the channels, read a block of pixels at a time where it lies on disk. The file must be a
/// regular file (a FIFO or a directory is refused when it is opened).
class SpectrumCubeFile : public SpectrumImage {
public:
    explicit SpectrumCubeFile(const std::filesystem::path& file);
    ~SpectrumCubeFile() override;
    SpectrumCubeFile(const SpectrumCubeFile&) = delete;
    SpectrumCubeFile& operator=(const SpectrumCubeFile&) = delete;

    const std::vector<std::size_t>& navigationShape() const override { return shape_; }
    std::size_t channels() const override { return channels_; }
    spectrum::CountType countType() const override { return header_.type; }
    const unsigned char* pixels(std::size_t first, std::size_t count, unsigned char* scratch) const override;

private:
    std::string label_;
    int descriptor_ = -1;
    spectrum::CubeHeader header_;
    std::vector<std::size_t> shape_;
    std::size_t channels_ = 0;
};

/// Why a pixel of a spectrum map has a composition or has none.
enum class SpectrumPixelOutcome : unsigned char {
    value,
    tooFewCounts,  ///< fewer counts than the map asks for (an empty pixel)
    badCounts,     ///< a count negative or not finite
    refused,       ///< the fit or the correction has no value for these counts
};

/// How the pixels of a spectrum map ended.
struct SpectrumMapSummary {
    std::size_t pixels = 0;  ///< after binning
    std::size_t withValue = 0;
    std::size_t tooFewCounts = 0;
    std::size_t badCounts = 0;
    std::size_t refused = 0;
    /// The reason of the first pixel refused (in pixel order), and that pixel.
    std::string firstRefusal;
    std::size_t firstRefusedPixel = 0;

    std::size_t withoutValue() const { return tooFewCounts + badCounts + refused; }
};

/// What a spectrum map is quantified with.
struct SpectrumMapSettings {
    standards::AnalysisRecipe recipe;
    /// One pixel's spectrum header: the energy axis, the beam energy, take-off angle, resolution and
    /// the dose of one pixel (live time and probe current); its counts are not used.
    standards::MeasuredSpectrum pixel;
    /// Atomic numbers of the elements reported, in order; empty: every element of the composition.
    std::vector<int> reported;
    /// N x N pixels summed into one before the fit (1: none).
    std::size_t bin = 1;
    /// A pixel with fewer counts than this in all its channels gets no value.
    double minimumCounts = 1;
    /// Each pixel's own dose, when the pixels were measured with different ones (EMSA files, one
    /// per pixel); empty: every pixel has the dose of `pixel`. Not with binning.
    std::vector<double> pixelDoses;
    /// The mean spectrum (of map pixels, binned as asked) that weights the fit, when the image is a
    /// part of a larger one whose mean it is; empty: the image's own, formed when it is read.
    std::vector<double> meanSpectrum;
};

/// The maps of one block of pixels, or of a whole image: per pixel `elements` weight fractions and
/// their sigmas, the analytical total, the fit's reduced chi-square and the analysis's further
/// maps. NaN where a pixel has none.
struct SpectrumMapBlock {
    float* weightFractions = nullptr;  ///< pixels x elements
    float* sigmas = nullptr;           ///< pixels x elements
    float* totals = nullptr;           ///< pixels
    float* reducedChiSquares = nullptr;  ///< pixels
    float* extras = nullptr;           ///< pixels x the analysis's extraMaps()
};

/// What a spectrum map computes from one pixel's counts, prepared once for the map (on its mean
/// spectrum). The map's runner reads the pixels, bins them, screens their counts and counts the
/// pixels without a value by cause; the analysis fits and quantifies a pixel.
class SpectrumPixelAnalysis {
public:
    virtual ~SpectrumPixelAnalysis() = default;
    /// Atomic numbers of the per-element values, in the order of the maps' last axis.
    virtual const std::vector<int>& reported() const = 0;
    /// Names of further maps of one value per pixel (NAME-<name>.npy), e.g. "rhot".
    virtual std::vector<std::string> extraMaps() const { return {}; }
    /// Whether the analysis gives an analytical total (NAME-total.npy).
    virtual bool hasTotal() const { return true; }
    /// Map pixel `pixel`'s values from its counts (channels of them, as double) into `out` at index
    /// 0; what it leaves unwritten is NaN. Throws an AnalysisError when the pixel has no value.
    virtual void quantify(std::size_t pixel, const double* counts, const SpectrumMapBlock& out) const = 0;
};

/// Where the maps of a block go, from any thread.
class SpectrumMapSink {
public:
    virtual ~SpectrumMapSink() = default;
    /// Takes the maps of pixels first to first + count - 1.
    virtual void take(std::size_t first, std::size_t count, const SpectrumMapBlock& maps) = 0;
};

/// Makes the analysis of a map's pixels from the mean spectrum that weights the fit (binned as
/// asked: its dose that of one map pixel) and the map's settings.
using SpectrumAnalysisMaker = std::function<std::unique_ptr<SpectrumPixelAnalysis>(
    const standards::MeasuredSpectrum& mean, const SpectrumMapSettings& settings)>;

/// The analysis against the settings' standards (`recipe`): their references, the fit weighted by
/// the mean spectrum and the XPP correction, then per pixel the fit, the k-ratios with their sigmas
/// and the composition, as `xquant quantify` analyses one spectrum.
std::unique_ptr<SpectrumPixelAnalysis> standardsPixelAnalysis(const standards::MeasuredSpectrum& mean,
                                                              const SpectrumMapSettings& settings);

/// The analysis prepared for one spectrum image (by default against standards), then applied pixel
/// by pixel.
class SpectrumMapQuantifier {
public:
    /// Reads the image once, on `threads` threads, for its mean spectrum (unless it is given) and
    /// makes the analysis from it; refuses a recipe, a calibration or a channel count for which no
    /// pixel could have a value. `progress` is called while the mean spectrum is formed, as
    /// quantify() calls it.
    SpectrumMapQuantifier(SpectrumMapSettings settings, const SpectrumImage& image, unsigned threads,
                          const MapProgress& progress = {}, const SpectrumAnalysisMaker& maker = standardsPixelAnalysis);
    ~SpectrumMapQuantifier();

    /// The map's pixels after binning, as navigation axes.
    const std::vector<std::size_t>& mapShape() const { return mapShape_; }
    std::size_t mapPixels() const;
    /// The reported elements' atomic numbers, in the order of the maps' last axis.
    const std::vector<int>& reported() const { return analysis_->reported(); }
    /// The mean spectrum that weights the fit.
    const standards::MeasuredSpectrum& meanSpectrum() const { return mean_; }
    const SpectrumPixelAnalysis& analysis() const { return *analysis_; }

    /// One pixel's counts (channels of them, as double): its outcome, and its maps into `out`
    /// at index 0; `reason` gets the refusal's message.
    SpectrumPixelOutcome quantifyPixel(const double* counts, const SpectrumMapBlock& out, std::string* reason) const;
    /// The same for map pixel `pixel`, with its own dose where the pixels have their own.
    SpectrumPixelOutcome quantifyPixel(std::size_t pixel, const double* counts, const SpectrumMapBlock& out,
                                       std::string* reason) const;

    /// Every pixel of `image` into `sink` on `threads` threads, a block of pixels at a time.
    SpectrumMapSummary quantify(const SpectrumImage& image, SpectrumMapSink& sink, unsigned threads,
                                const MapProgress& progress = {}) const;

private:
    SpectrumMapSettings settings_;
    std::vector<std::size_t> mapShape_;
    standards::MeasuredSpectrum mean_;
    std::unique_ptr<SpectrumPixelAnalysis> analysis_;
    std::size_t extraCount_ = 0;
};

/// The maps in memory: arrays of mapPixels() x elements (weight fractions, sigmas), mapPixels()
/// (totals, reduced chi-squares) and mapPixels() x extra maps; any of them may be null.
SpectrumMapSummary quantifySpectrumImage(const SpectrumMapQuantifier& quantifier, const SpectrumImage& image,
                                         const SpectrumMapBlock& maps, unsigned threads,
                                         const MapProgress& progress = {});

/// The files of a spectrum map: `output` (.npy, map shape x elements) and beside it, for output
/// NAME.npy, NAME-SYM.npy and NAME-SYM-sigma.npy per element, NAME-total.npy (when the analysis
/// has a total), NAME-chi2.npy and NAME-EXTRA.npy per extra map, each of the map's shape. Every
/// file appears complete or not at all; a map in which no pixel has a value is an error naming the
/// first pixel's reason, and no file is written.
struct SpectrumMapFiles {
    std::filesystem::path stack;
    std::vector<std::filesystem::path> elements, sigmas;
    std::filesystem::path total;  ///< empty without a total
    std::filesystem::path reducedChiSquare;
    std::vector<std::filesystem::path> extras;
};
SpectrumMapFiles spectrumMapFilesOf(const std::filesystem::path& output, const std::vector<int>& reported,
                                    const std::vector<std::string>& extraMaps = {}, bool hasTotal = true);

SpectrumMapSummary quantifySpectrumMapFiles(const SpectrumMapQuantifier& quantifier, const SpectrumImage& image,
                                            const std::filesystem::path& output,
                                            const std::vector<std::filesystem::path>& inputs, unsigned threads,
                                            const MapProgress& progress = {});

/// Refuses a map in which no pixel has a value, with the first pixel's reason.
void refuseMapWithoutValue(const SpectrumMapSummary& summary);

/// Pictures of composition maps: `fractions` holds per pixel of `mapShape` (rows, columns; or one
/// row of pixels) the weight fractions of `symbols`; `composite` names none or three of them for a
/// picture of the three as red, green and blue. `pixelSize` (in `lengthUnit`) draws a length bar.
struct MapPictures {
    std::vector<std::pair<std::string, plot::Image>> pictures;  ///< by name: "FE", ..., "composite-FE-CR-NI"
};
MapPictures mapPicturesOf(const std::vector<std::size_t>& mapShape, const float* fractions,
                          const std::vector<std::string>& symbols, const std::vector<std::string>& composite,
                          std::optional<double> pixelSize, const std::string& lengthUnit);

/// The pictures as NAME.png files in `directory` (none of them over an input).
void writeMapPictures(const std::filesystem::path& directory, const MapPictures& pictures,
                      const std::vector<std::filesystem::path>& inputs);

}  // namespace xq
