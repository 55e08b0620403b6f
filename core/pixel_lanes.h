// Moving the pixels of a map in and out of the lanes of LaneArithmetic (core/arithmetic.h):
// intensities and weight fractions are n values per pixel, pixel after pixel; lanes are indexed
// like the element table.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

#include "core/arithmetic.h"
#include "core/method.h"
#include "core/processor_clones.h"

// A method's lane forms are compiled for each kind of x86-64 processor (SSE2, AVX2, AVX-512) with
// all they call inlined, and the one laneProcessor() names runs: the same operations in the same
// order with floating-point contraction off, so every pixel's value is the same bit for bit.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define XQ_PROCESSOR_FORMS 1
#endif

namespace xq {

using PixelArithmetic = LaneArithmetic<pixelLanes>;

/// The kinds of processor the lane forms are compiled for: x86-64 (SSE2), x86-64-v3 (AVX2),
/// x86-64-v4 (AVX-512). Elsewhere there is one form, the compiler's.
enum class LaneProcessor { baseline, avx2, avx512 };

/// The best kind the running processor is.
inline LaneProcessor bestLaneProcessor() {
#ifdef XQ_PROCESSOR_FORMS
    static const LaneProcessor best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("x86-64-v4")) return LaneProcessor::avx512;
        if (__builtin_cpu_supports("x86-64-v3")) return LaneProcessor::avx2;
        return LaneProcessor::baseline;
    }();
    return best;
#else
    return LaneProcessor::baseline;
#endif
}

namespace lanes {
inline std::atomic<int> chosenProcessor{-1};
}  // namespace lanes

/// The kind whose forms the lanes run: the best, unless a lower one is chosen (tests run every
/// kind the processor is and compare their pixels).
inline LaneProcessor laneProcessor() {
    const int chosen = lanes::chosenProcessor.load(std::memory_order_relaxed);
    return chosen < 0 ? bestLaneProcessor() : static_cast<LaneProcessor>(chosen);
}

/// Runs the lanes as `processor` from now on (not above bestLaneProcessor()).
inline void chooseLaneProcessor(LaneProcessor processor) {
    lanes::chosenProcessor.store(static_cast<int>(std::min(processor, bestLaneProcessor())),
                                 std::memory_order_relaxed);
}

#ifdef XQ_VECTOR_LANES
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace lanes {

// Always inlined: a vector is never passed to or returned from a call.
#define XQ_LANE_INLINE inline __attribute__((always_inline))

// Pixels of `lineCount` values each, pixel after pixel, moved in and out of lanes (a vector per
// line) by vector shuffles where the line count is 2, 4 or 8, and one value at a time otherwise.
typedef float Pixels __attribute__((vector_size(16 * sizeof(float))));  // 16 values of a few pixels
typedef float Halves __attribute__((vector_size(width / 2 * sizeof(float))));
static_assert(width == 8);

template <std::size_t lineCount, std::size_t line, std::size_t... pixel>
XQ_LANE_INLINE void lineOf(const Pixels& first, const Pixels& second, std::index_sequence<pixel...>, Floats& to) {
    to = __builtin_shufflevector(first, second, (pixel * lineCount + line)...);
}

/// Line `line` of width pixels of `lineCount` values from `values`.
template <std::size_t lineCount, std::size_t line>
XQ_LANE_INLINE void takeLine(const float* values, Floats& to) {
    constexpr auto pixels = std::make_index_sequence<width>{};
    if constexpr (lineCount == 2) {
        const Pixels all = load<Pixels>(values);
        lineOf<2, line>(all, all, pixels, to);
    } else if constexpr (lineCount == 4) {
        lineOf<4, line>(load<Pixels>(values), load<Pixels>(values + 16), pixels, to);
    } else {
        static_assert(lineCount == 8);
        const Halves low = __builtin_shufflevector(load<Pixels>(values), load<Pixels>(values + 16), line,
                                                   8 + line, 16 + line, 24 + line);
        const Halves high = __builtin_shufflevector(load<Pixels>(values + 32), load<Pixels>(values + 48), line,
                                                    8 + line, 16 + line, 24 + line);
        to = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

/// Pixels 0 to 3 (low) and 4 to 7 (high) of four lines, four values a pixel.
XQ_LANE_INLINE void interleaveFour(const Floats& a, const Floats& b, const Floats& c, const Floats& d, Pixels& low,
                           Pixels& high) {
    const Pixels ab = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const Pixels cd = __builtin_shufflevector(c, d, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    low = __builtin_shufflevector(ab, cd, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
    high = __builtin_shufflevector(ab, cd, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
}

/// width pixels of `lineCount` values into `values`, line i from lines[i].
template <std::size_t lineCount>
XQ_LANE_INLINE void putLines(const Floats* lines, float* values) {
    if constexpr (lineCount == 2) {
        put(values, Pixels(__builtin_shufflevector(lines[0], lines[1], 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6,
                                                   14, 7, 15)));
    } else if constexpr (lineCount == 4) {
        Pixels low, high;
        interleaveFour(lines[0], lines[1], lines[2], lines[3], low, high);
        put(values, low);
        put(values + 16, high);
    } else {
        static_assert(lineCount == 8);
        Pixels low0, high0, low1, high1;  // lines 0-3 and 4-7 of pixels 0-3 and 4-7
        interleaveFour(lines[0], lines[1], lines[2], lines[3], low0, high0);
        interleaveFour(lines[4], lines[5], lines[6], lines[7], low1, high1);
        put(values, Pixels(__builtin_shufflevector(low0, low1, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21,
                                                   22, 23)));
        put(values + 16, Pixels(__builtin_shufflevector(low0, low1, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15,
                                                        28, 29, 30, 31)));
        put(values + 32, Pixels(__builtin_shufflevector(high0, high1, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20,
                                                        21, 22, 23)));
        put(values + 48, Pixels(__builtin_shufflevector(high0, high1, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14,
                                                        15, 28, 29, 30, 31)));
    }
}

#undef XQ_LANE_INLINE

}  // namespace lanes
#endif

/// Whether pixels of n values move in and out of lanes by shuffles.
constexpr bool shuffledLineCount(std::size_t n) {
#ifdef XQ_VECTOR_LANES
    return n == 2 || n == 4 || n == 8;
#else
    (void)n;
    return false;
#endif
}

/// Takes the intensities of pixelLanes pixels into lanes, and marks every lane whose pixel has no
/// value by any method: an intensity negative, not a number or too large to be listed, or all of
/// them 0; and, if `firstMustCount`, a first one of 0. `fixedCount` is the line count n where it
/// is known when compiled (shuffledLineCount), else 0.
template <std::size_t fixedCount>
inline void takePixelLanes(PixelArithmetic& a, const float* intensities, std::size_t n, bool firstMustCount,
                           PixelArithmetic::Kept* lanes) {
    PixelArithmetic::Mask unusable;
#ifdef XQ_VECTOR_LANES
    static_assert(pixelLanes % lanes::width == 0);
    // Line by line, the values of lanes::width pixels as one vector, screened as they are taken.
    for (std::size_t q = 0; q < pixelLanes; q += lanes::width) {
        lanes::Flags fault{}, anyCounts{};
        const auto take = [&](std::size_t i, const lanes::Floats& intensity) {
            fault |= ~((intensity >= 0) & (intensity < largestListedIntensity));  // true for a NaN
            anyCounts |= intensity != 0;
            lanes::put(lanes[slotOf(i)].lane + q, intensity);
        };
        if constexpr (fixedCount != 0) {
            lanes::Floats lines[fixedCount];
            [&]<std::size_t... line>(std::index_sequence<line...>) {
                (lanes::takeLine<fixedCount, line>(intensities + q * fixedCount, lines[line]), ...);
            }(std::make_index_sequence<fixedCount>{});
            for (std::size_t i = 0; i < fixedCount; ++i) take(i, lines[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const float* line = intensities + q * n + i;
                take(i, lanes::Floats{line[0], line[n], line[2 * n], line[3 * n], line[4 * n], line[5 * n],
                                      line[6 * n], line[7 * n]});
            }
        }
        fault |= anyCounts == 0;
        if (firstMustCount) fault |= lanes::load<lanes::Floats>(lanes[slotOf(0)].lane + q) == 0;
        lanes::put(unusable.lane + q, fault);
    }
#else
    for (std::size_t g = 0; g < pixelLanes; ++g) {
        bool fault = false, anyCounts = false;
        for (std::size_t i = 0; i < n; ++i) {
            const float intensity = intensities[g * n + i];
            fault = fault || !(intensity >= 0 && intensity < largestListedIntensity);
            anyCounts = anyCounts || intensity != 0;
            lanes[slotOf(i)].lane[g] = intensity;
        }
        fault = fault || !anyCounts || (firstMustCount && intensities[g * n] == 0);
        unusable.lane[g] = -static_cast<int>(fault);
    }
#endif
    a.refuseWhere(unusable, "");
}

/// The lanes' values into pixelLanes pixels, and which pixels met a fault.
template <std::size_t fixedCount>
inline void putPixelLanes(const PixelArithmetic& a, const PixelArithmetic::Kept* lanes, std::size_t n,
                          float* weightFractions, bool* fault) {
#ifdef XQ_VECTOR_LANES
    if constexpr (fixedCount != 0) {
        for (std::size_t q = 0; q < pixelLanes; q += lanes::width) {
            lanes::Floats lines[fixedCount];
            for (std::size_t i = 0; i < fixedCount; ++i)
                lines[i] = lanes::load<lanes::Floats>(lanes[slotOf(i)].lane + q);
            lanes::putLines<fixedCount>(lines, weightFractions + q * fixedCount);
        }
        a.putFaulted(fault);
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) weightFractions[g * n + i] = lanes[slotOf(i)].lane[g];
    a.putFaulted(fault);
}

#ifdef XQ_VECTOR_LANES
#pragma GCC diagnostic pop
#endif

/// `count` pixels (a multiple of pixelLanes) of n = fixedCount lines, or of any n if fixedCount is 0.
template <typename Terms, std::size_t fixedCount>
inline void applyPixelLanesOf(const typename Terms::Prepared& prepared, std::size_t n, const float* intensities,
                              std::size_t count, float* weightFractions, bool* fault) {
    for (std::size_t p = 0; p + pixelLanes <= count; p += pixelLanes) {
        PixelArithmetic a;
        PixelArithmetic::Kept in[maxElements + 1], c[maxElements + 1];
        takePixelLanes<fixedCount>(a, intensities + p * n, n, Terms::firstMustCount, in);
        Terms::apply(a, prepared, in, c);
        putPixelLanes<fixedCount>(a, c, n, weightFractions + p * n, fault + p);
    }
}

/// The lane form of a method whose one apply is a template over the arithmetic. `Terms` gives
/// `Prepared`, `elementCount(prepared)`, `firstMustCount` (a pixel without counts on its first
/// line has no value) and `apply(arithmetic, prepared, in, c)`, in and c 1-based tables.
/// `count` pixels (a multiple of pixelLanes) in one call, so that what every group of lanes reads of
/// the prepared terms is read once.
template <typename Terms>
inline void applyPixelLanesOfAny(const typename Terms::Prepared& prepared, const float* intensities,
                                 std::size_t count, float* weightFractions, bool* fault) {
    const std::size_t n = static_cast<std::size_t>(Terms::elementCount(prepared));
    switch (shuffledLineCount(n) ? n : 0) {
        case 2:
            return applyPixelLanesOf<Terms, shuffledLineCount(2) ? 2 : 0>(prepared, n, intensities, count,
                                                                          weightFractions, fault);
        case 4:
            return applyPixelLanesOf<Terms, shuffledLineCount(4) ? 4 : 0>(prepared, n, intensities, count,
                                                                          weightFractions, fault);
        case 8:
            return applyPixelLanesOf<Terms, shuffledLineCount(8) ? 8 : 0>(prepared, n, intensities, count,
                                                                          weightFractions, fault);
        default:
            return applyPixelLanesOf<Terms, 0>(prepared, n, intensities, count, weightFractions, fault);
    }
}

// The same compiled for each kind of processor, everything it calls inlined.
#ifdef XQ_PROCESSOR_FORMS
#define XQ_PROCESSOR_FORM(name, kind)                                                                   \
    template <typename Terms>                                                                         \
    __attribute__((target(kind), flatten)) void name(const typename Terms::Prepared& prepared,        \
                                                     const float* intensities, std::size_t count,     \
                                                     float* weightFractions, bool* fault) {           \
        applyPixelLanesOfAny<Terms>(prepared, intensities, count, weightFractions, fault);           \
    }
XQ_PROCESSOR_FORM(applyPixelLanesAvx512, "arch=x86-64-v4")
XQ_PROCESSOR_FORM(applyPixelLanesAvx2, "arch=x86-64-v3")
#undef XQ_PROCESSOR_FORM
#endif
template <typename Terms>
__attribute__((flatten)) void applyPixelLanesBaseline(const typename Terms::Prepared& prepared,
                                                      const float* intensities, std::size_t count,
                                                      float* weightFractions, bool* fault) {
    applyPixelLanesOfAny<Terms>(prepared, intensities, count, weightFractions, fault);
}

/// The lane form for laneProcessor().
template <typename Terms>
void applyPixelLanes(const typename Terms::Prepared& prepared, const float* intensities, std::size_t count,
                     float* weightFractions, bool* fault) {
#ifdef XQ_PROCESSOR_FORMS
    switch (laneProcessor()) {
        case LaneProcessor::avx512:
            return applyPixelLanesAvx512<Terms>(prepared, intensities, count, weightFractions, fault);
        case LaneProcessor::avx2:
            return applyPixelLanesAvx2<Terms>(prepared, intensities, count, weightFractions, fault);
        case LaneProcessor::baseline:
            break;
    }
#endif
    applyPixelLanesBaseline<Terms>(prepared, intensities, count, weightFractions, fault);
}

/// The pixel form of such a method: its terms prepared once, and the same apply for one pixel in
/// the shortcut arithmetic and for pixelLanes pixels in the lane arithmetic.
template <typename Terms>
class PreparedPixels final : public PixelMethod {
public:
    using Prepared = typename Terms::Prepared;
    explicit PreparedPixels(Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = Terms::elementCount(prepared_);
        const PerElement in = perElementOf(intensities, n);
        PerElement c{};
        ShortcutArithmetic a;
        Terms::apply(a, prepared_, in.data(), c.data());
        putPositions(c, n, weightFractions);
    }
    bool applyLanes(const float* intensities, std::size_t count, float* weightFractions,
                    bool* fault) const override {
        applyPixelLanes<Terms>(prepared_, intensities, count, weightFractions, fault);
        return true;
    }

private:
    Prepared prepared_;
};

}  // namespace xq
