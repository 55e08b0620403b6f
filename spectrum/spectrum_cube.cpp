/*
 * Loads .npy cubes of counts and fits every pixel's spectrum with one shared filter fit. Both
 * loaders go the same way: the header is parsed and checked, the byte count compared with the
 * shape, the values taken over raw and then brought to the machine's byte order, which the views
 * handed to the fits rely on. For an image, the sum spectrum is modelled first, and the
 * calibration and setup found there are used for all pixels. Threads share the fit and the result
 * arrays, and atomic counters divide the pixels among them.
 */
#include "spectrum/spectrum_cube.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "core/checked_math.h"
#include "core/npy_header.h"

namespace xq::spectrum {

namespace {

// The refusal in cubeHeaderOf spells this number out, so the two change together.
constexpr std::size_t maxAxes = 8;

[[noreturn]] void refuse(const std::string& label, const std::string& what) {
    throw AnalysisError(label + ": " + what);
}

// Only the size of T matters: the bytes are reversed in place, 01 02 03 04 becoming 04 03 02 01,
// and are not read as a T.
template <typename T>
void swapEach(unsigned char* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::reverse(data + i * sizeof(T), data + (i + 1) * sizeof(T));
}

// True when every count is finite and not negative (NaN fails both tests).
template <typename T>
bool countsUsable(const T* counts, std::size_t n) {
    bool usable = true;
    // Infinity fails the upper test, being above the largest finite T.
    for (std::size_t i = 0; i < n; ++i) usable &= counts[i] >= 0 && counts[i] <= std::numeric_limits<T>::max();
    return usable;
}

// Copies the bytes out, so `data` needs no alignment for T.
template <typename T>
double countAt(const unsigned char* data, std::size_t i) {
    T value;
    std::memcpy(&value, data + i * sizeof(T), sizeof(T));
    return static_cast<double>(value);
}

}  // namespace

std::size_t SpectrumCube::itemSize() const {
    return type == CountType::float64 ? 8 : type == CountType::uint16 ? 2 : 4;
}

// The channel test keeps an empty shape from dividing by zero.
std::size_t SpectrumCube::pixelCount() const { return channels() == 0 ? 0 : data.size() / itemSize() / channels(); }

void CountsView::spectrumAt(std::size_t p, double* counts) const {
    const std::size_t n = channels;
    // The same sizes as SpectrumCube::itemSize; a new count type has to be added to both, and to
    // the switch below.
    const std::size_t itemSize = type == CountType::float64 ? 8 : type == CountType::uint16 ? 2 : 4;
    const unsigned char* at = data + p * n * itemSize;
    switch (type) {
        case CountType::float32: for (std::size_t i = 0; i < n; ++i) counts[i] = countAt<float>(at, i); break;
        case CountType::float64: for (std::size_t i = 0; i < n; ++i) counts[i] = countAt<double>(at, i); break;
        case CountType::uint16: for (std::size_t i = 0; i < n; ++i) counts[i] = countAt<std::uint16_t>(at, i); break;
        case CountType::uint32: for (std::size_t i = 0; i < n; ++i) counts[i] = countAt<std::uint32_t>(at, i); break;
    }
}

CubeHeader cubeHeaderOf(std::string_view bytes, const std::string& label) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    const NpyHeaderPlace place = npyHeaderPlace(bytes.substr(0, npyPrefixBytes), label);
    // The min keeps the subtraction from wrapping round when the bytes end before the header's
    // text starts; what remains is then 0.
    if (place.length > bytes.size() - std::min<std::size_t>(bytes.size(), place.start))
        refuse(label, "the .npy header is cut short");
    const NpyHeader fields = parseNpyHeader(bytes.substr(place.start, place.length), label);
    CubeHeader header;
    header.dataStart = place.start + place.length;

    const std::string kind = fields.typeCode();
    if (kind == "f4") header.type = CountType::float32;
    else if (kind == "f8") header.type = CountType::float64;
    else if (kind == "u2") header.type = CountType::uint16;
    else if (kind == "u4") header.type = CountType::uint32;
    else refuse(label, "the count type " + fields.descr + " is not float32, float64, uint16 or uint32");
    const bool little = std::endian::native == std::endian::little;
    const char order = fields.byteOrder();
    // Swaps only where the file's mark disagrees with the machine: '>' on a little-endian one, '<'
    // on a big-endian one. Any other mark leaves the bytes as they are.
    header.swapBytes = order == '<' ? !little : order == '>' ? little : false;
    // In Fortran order a pixel's channels would lie scattered, while the code here takes each
    // spectrum as one contiguous run.
    if (fields.fortranOrder) refuse(label, "the cube is in Fortran order; save it in C order");

    std::uint64_t values = 1;
    for (const std::size_t length : fields.shape) {
        if (header.shape.size() == maxAxes) refuse(label, "the cube has more than 8 axes");
        // Dividing the limit instead of multiplying the lengths keeps the test itself from
        // overflowing. The factor 16 leaves room for the later multiplication by an item size of
        // up to 8 bytes. A zero length is let through, as it cannot be divided by, and makes the
        // product 0.
        if (length != 0 && values > std::numeric_limits<std::uint64_t>::max() / 16 / length)
            refuse(label, "the cube's shape is too large");
        values *= length;
        header.shape.push_back(length);
    }
    // Without axes the product would still be 1, so a lone number must be refused here. Zero
    // lengths before the last axis are accepted and give a cube of no pixels.
    if (header.shape.empty()) refuse(label, "the cube has no axes: its last axis must hold the channels");
    if (header.shape.back() == 0) refuse(label, "the cube has no channels");
    header.valueCount = values;
    return header;
}

namespace {

SpectrumCube emptyCube(const CubeHeader& header) {
    SpectrumCube cube;
    cube.shape = header.shape;
    cube.type = header.type;
    return cube;
}

// Must run once, after the data are filled and before anyone views them. Floats are swapped as
// integers of their size, since only the width counts.
void toNativeOrder(SpectrumCube& cube, bool swap) {
    if (!swap) return;
    const std::size_t count = cube.data.size() / cube.itemSize();
    switch (cube.itemSize()) {
        case 2: swapEach<std::uint16_t>(cube.data.data(), count); break;
        case 4: swapEach<std::uint32_t>(cube.data.data(), count); break;
        default: swapEach<double>(cube.data.data(), count); break;
    }
}

}  // namespace

SpectrumCube cubeFromBytes(std::string_view bytes, const std::string& label) {
    const CubeHeader header = cubeHeaderOf(bytes, label);
    SpectrumCube cube = emptyCube(header);
    const std::uint64_t size = header.valueCount * cube.itemSize();
    // The sizes must match exactly, so trailing bytes are refused as well as missing ones. Shape
    // (64, 64, 2048) in uint16 needs 8388608 * 2 = 16777216 bytes.
    if (bytes.size() - header.dataStart != size)
        refuse(label, "the cube's shape needs " + std::to_string(size) + " bytes of counts, the file holds " +
                          std::to_string(bytes.size() - header.dataStart));
    cube.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header.dataStart), bytes.end());
    toNativeOrder(cube, header.swapBytes);
    return cube;
}

SpectrumCube readCube(const std::filesystem::path& file) {
    const std::string label = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) refuse(label, "cannot be opened");
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(file, error);
    if (error) refuse(label, "cannot be read");
    CubeHeader header = cubeHeaderOf(readNpyHead(in, fileSize, label), label);
    SpectrumCube cube = emptyCube(header);
    const std::uint64_t size = header.valueCount * cube.itemSize();
    // Tested before the resize, so a header claiming more than the file holds is refused before
    // memory is taken for it.
    if (fileSize - header.dataStart != size)
        refuse(label, "the cube's shape needs " + std::to_string(size) + " bytes of counts, the file holds " +
                          std::to_string(fileSize - header.dataStart));
    cube.data.resize(static_cast<std::size_t>(size));
    in.seekg(static_cast<std::streamoff>(header.dataStart));
    in.read(reinterpret_cast<char*>(cube.data.data()), static_cast<std::streamsize>(size));
    if (!in) refuse(label, "cannot be read to its end");
    toNativeOrder(cube, header.swapBytes);
    return cube;
}

// Leaves out single bad counts and keeps the rest of their pixel, unlike fitCube, which gives up
// the whole pixel.
std::vector<double> sumSpectrum(const CountsView& cube) {
    const std::size_t n = cube.channels;
    std::vector<double> sum(n, 0.0), counts(n);
    for (std::size_t p = 0; p < cube.pixels; ++p) {
        cube.spectrumAt(p, counts.data());
        for (std::size_t i = 0; i < n; ++i)
            if (std::isfinite(counts[i]) && counts[i] > 0) sum[i] += counts[i];
    }
    return sum;
}

CubeIntensities fitCube(const CountsView& cube, const FamilyFit& fit, unsigned threads, const CubeProgress& progress,
                        bool withSigmas) {
    const std::size_t pixels = cube.pixels, n = cube.channels;
    // `k` counts the fitted components, sum peaks included; `families` counts all families, even
    // those without a channel in range. `fitted` leads from a component to its family's index.
    const std::size_t k = fit.filterFit().componentCount(), families = fit.familyCount();
    const std::vector<std::size_t>& fitted = fit.fitted();
    if (n != fit.filterFit().channelCount())
        throw AnalysisError("The cube has " + std::to_string(n) + " channels, the calibration's spectrum " +
                            std::to_string(fit.filterFit().channelCount()));
    CubeIntensities result;
    // The zeros stand for families that are not fitted, as nothing overwrites them in a usable
    // pixel.
    result.values.assign(pixels * families, 0.0f);
    if (withSigmas) result.sigmas.assign(pixels * families, 0.0f);
    constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
    constexpr std::size_t block = 256;
    // Each fetch_add on `next` gives a block to one thread alone, so threads write to separate
    // parts of the result without a lock. With 600 pixels the blocks start at 0, 256 and 512, and
    // the next start, 768, ends the loop.
    std::atomic<std::size_t> next{0}, done{0}, failed{0};
    const auto work = [&] {
        // Scratch space of each thread's own, reused from pixel to pixel.
        std::vector<double> values(k), sigmas(k);
        std::size_t myFailed = 0;
        for (std::size_t first; (first = next.fetch_add(block)) < pixels;) {
            const std::size_t last = std::min(pixels, first + block);
            for (std::size_t p = first; p < last; ++p) {
                float* out = result.values.data() + p * families;
                bool usable = true;
                // The counts are fitted where they lie, in the cube's own type.
                if (cube.type == CountType::float32) {
                    const float* y = reinterpret_cast<const float*>(cube.data) + p * n;
                    usable = countsUsable(y, n);
                    if (usable) fit.filterFit().fit(y, values.data(), sigmas.data());
                } else if (cube.type == CountType::float64) {
                    const double* y = reinterpret_cast<const double*>(cube.data) + p * n;
                    usable = countsUsable(y, n);
                    if (usable) fit.filterFit().fit(y, values.data(), sigmas.data());
                } else if (cube.type == CountType::uint16) {
                    // Unsigned counts can be neither negative nor non-finite, so they go to the
                    // fit untested.
                    fit.filterFit().fit(reinterpret_cast<const std::uint16_t*>(cube.data) + p * n, values.data(), sigmas.data());
                } else {
                    fit.filterFit().fit(reinterpret_cast<const std::uint32_t*>(cube.data) + p * n, values.data(), sigmas.data());
                }
                // 3e38 lies just under the largest float, so the narrowing below stays in range; a
                // NaN fails the comparison too. An already refused pixel is skipped, its `values`
                // being left from an earlier one.
                for (std::size_t c = 0; c < k && usable; ++c) usable = std::fabs(values[c]) < 3e38;
                if (!usable) ++myFailed;
                // The components after the families (sum peaks) are fitted, not reported.
                for (std::size_t c = 0; c < fitted.size(); ++c) out[fitted[c]] = usable ? static_cast<float>(values[c]) : noValue;
                // Overwrites the zeros of unfitted families too, so that a failed pixel is NaN
                // throughout.
                if (!usable)
                    for (std::size_t f = 0; f < families; ++f) out[f] = noValue;
                if (withSigmas) {
                    float* sigmaOut = result.sigmas.data() + p * families;
                    // A sigma out of range becomes NaN on its own; the value stays and the pixel
                    // is not counted as failed.
                    for (std::size_t c = 0; c < fitted.size(); ++c)
                        sigmaOut[fitted[c]] = usable && std::fabs(sigmas[c]) < 3e38 ? static_cast<float>(sigmas[c]) : noValue;
                    if (!usable)
                        for (std::size_t f = 0; f < families; ++f) sigmaOut[f] = noValue;
                }
            }
            // Added only after the whole block is written, since the reporting loop below waits
            // for this count to reach `pixels`.
            done += last - first;
        }
        failed += myFailed;
    };
    // Zero threads are taken as one. The loop starts at 1 because the last share is run separately
    // below.
    const unsigned count = std::max(1u, threads);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < count; ++t) workers.emplace_back(work);
    if (progress) {
        // The calling thread reports while the others fit, then takes its share.
        std::thread last(work);
        // Here `last` does the calling thread's share, so this thread only polls, ten times a
        // second. A cube without pixels skips the loop and gets the closing report alone.
        while (done.load() < pixels) {
            progress(done.load(), pixels);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        last.join();
        progress(pixels, pixels);
    } else {
        work();
    }
    // `failed` is complete only once every worker has ended, as each adds its own tally on
    // leaving.
    for (std::thread& worker : workers) worker.join();
    result.failed = failed.load();
    return result;
}

ImageFit fitSpectrumImage(const CountsView& counts, const std::vector<FamilyLines>& requested, const std::vector<int>& strip,
                          const Calibration& calibration, const FitOptions& options, unsigned threads,
                          const CubeProgress& progress, bool withSigmas) {
    ImageFit image;
    image.sum = sumSpectrum(counts);
    const double topEv = calibration.channelEnergyEv(double(counts.channels) - 1);
    image.families = familiesToFit(requested, strip, options.beamKv, std::max(0.0, options.lowLimitEv), topEv);
    image.sumFit = fitSpectrum(image.sum, image.families, calibration, options);
    // Built from the refined calibration and the setup of the sum's model, with the sum as
    // weighting, so the pixels are fitted with the same line shape, channel range and sum peaks.
    const FamilyFit fit(image.families, image.sumFit.calibration, image.sum, image.sumFit.setup);
    image.intensities = fitCube(counts, fit, threads, progress, withSigmas);
    // Only the families requested are reported.
    const std::size_t all = image.families.size(), kept = requested.size();
    // Relies on familiesToFit putting the requested families first. With 2 requested of 5 fitted,
    // pixel 3 keeps entries 15 and 16 of its 15 to 19, and they move to 6 and 7.
    if (all > kept) {
        const auto reported = [&](const std::vector<float>& values) {
            std::vector<float> out;
            // Sigmas that were not asked for stay empty.
            if (values.empty()) return out;
            out.reserve(counts.pixels * kept);
            for (std::size_t p = 0; p < counts.pixels; ++p)
                out.insert(out.end(), values.begin() + std::ptrdiff_t(p * all), values.begin() + std::ptrdiff_t(p * all + kept));
            return out;
        };
        image.intensities.values = reported(image.intensities.values);
        image.intensities.sigmas = reported(image.intensities.sigmas);
    }
    return image;
}

}  // namespace xq::spectrum
