// Moving the pixels of a map in and out of the lanes of LaneArithmetic (core/arithmetic.h):
// intensities and weight fractions are n values per pixel, pixel after pixel; lanes are indexed
// like the element table.
#pragma once

#include <cstddef>

#include "core/arithmetic.h"
#include "core/method.h"

// A method's pixel forms are compiled for each kind of x86-64 processor (SSE2, AVX2, AVX-512)
// with all they call inlined, and the one for the running processor is chosen when the program
// starts. The operations and their order are the same in each and floating-point contraction is
// off, so every pixel's value is the same bit for bit.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define XQ_FOR_EACH_PROCESSOR \
    __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4"), flatten))
#else
#define XQ_FOR_EACH_PROCESSOR
#endif

namespace xq {

using PixelArithmetic = LaneArithmetic<pixelLanes>;

/// Flags every lane whose pixel has no value by any method: an intensity negative, not a number
/// or too large to be listed, or all of them 0; and, if `firstMustCount`, a first one of 0.
inline void screenPixelLanes(const float* intensities, std::size_t n, bool firstMustCount, unsigned* faults) {
#ifdef XQ_VECTOR_LANES
    // Four pixels at a time, line by line, as vectors of floats.
    for (std::size_t q = 0; q < pixelLanes; q += lanes::width) {
        const float* pixel = intensities + q * n;
        lanes::Flags fault{}, anyCounts{};
        for (std::size_t i = 0; i < n; ++i) {
            const lanes::Floats intensity = {pixel[i], pixel[n + i], pixel[2 * n + i], pixel[3 * n + i]};
            fault |= ~((intensity >= 0) & (intensity < largestListedIntensity));  // true for a NaN
            anyCounts |= intensity != 0;
            if (firstMustCount && i == 0) fault |= intensity == 0;
        }
        fault |= anyCounts == 0;
        lanes::put(faults + q, lanes::load<lanes::Flags>(faults + q) | (fault & 1));
    }
#else
    for (std::size_t g = 0; g < pixelLanes; ++g) {
        unsigned fault = 0, anyCounts = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float intensity = intensities[g * n + i];
            fault |= static_cast<unsigned>(!(intensity >= 0 && intensity < largestListedIntensity));
            anyCounts |= static_cast<unsigned>(intensity != 0);
        }
        fault |= anyCounts ^ 1u;
        if (firstMustCount) fault |= static_cast<unsigned>(intensities[g * n] == 0);
        faults[g] |= fault;
    }
#endif
}

inline void gatherPixelLanes(const float* intensities, std::size_t n, PixelArithmetic::Kept* lanes) {
#ifdef XQ_VECTOR_LANES
    // Stored four lanes at once, as the lane operations read them.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t q = 0; q < pixelLanes; q += lanes::width) {
            const float* pixel = intensities + q * n + i;
            lanes::put(lanes[i + 1].lane + q, lanes::Floats{pixel[0], pixel[n], pixel[2 * n], pixel[3 * n]});
        }
#else
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) lanes[i + 1].lane[g] = intensities[g * n + i];
#endif
}

inline void scatterPixelLanes(const PixelArithmetic& a, const PixelArithmetic::Kept* lanes, std::size_t n,
                              float* weightFractions, bool* fault) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) weightFractions[g * n + i] = lanes[i + 1].lane[g];
    for (std::size_t g = 0; g < pixelLanes; ++g) fault[g] = a.faulted(g);
}

/// One pixel's intensities, indexed like the element table.
inline PerElement pixelIntensities(const float* intensities, int n) {
    PerElement in{};
    for (int i = 1; i <= n; ++i) in[static_cast<std::size_t>(i)] = intensities[i - 1];
    return in;
}

}  // namespace xq
