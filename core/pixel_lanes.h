// Moving the pixels of a map in and out of the lanes of LaneArithmetic (core/arithmetic.h):
// intensities and weight fractions are n values per pixel, pixel after pixel; lanes are indexed
// like the element table.
#pragma once

#include <cstddef>
#include <utility>

#include "core/arithmetic.h"
#include "core/method.h"
// A method's pixel forms are compiled for each kind of processor (XQ_FOR_EACH_PROCESSOR).
#include "core/processor_clones.h"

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
            lanes::put(lanes[slotOf(i)].lane + q, lanes::Floats{pixel[0], pixel[n], pixel[2 * n], pixel[3 * n]});
        }
#else
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) lanes[slotOf(i)].lane[g] = intensities[g * n + i];
#endif
}

inline void scatterPixelLanes(const PixelArithmetic& a, const PixelArithmetic::Kept* lanes, std::size_t n,
                              float* weightFractions, bool* fault) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) weightFractions[g * n + i] = lanes[slotOf(i)].lane[g];
    for (std::size_t g = 0; g < pixelLanes; ++g) fault[g] = a.faulted(g);
}

/// The lane form of a method whose one apply is a template over the arithmetic. `Terms` gives
/// `Prepared`, `elementCount(prepared)`, `firstMustCount` (a pixel without counts on its first
/// line has no value) and `apply(arithmetic, prepared, in, c)`, in and c 1-based tables.
template <typename Terms>
XQ_FOR_EACH_PROCESSOR void applyPixelLanes(const typename Terms::Prepared& prepared, const float* intensities,
                                           float* weightFractions, bool* fault) {
    const std::size_t n = static_cast<std::size_t>(Terms::elementCount(prepared));
    PixelArithmetic a;
    screenPixelLanes(intensities, n, Terms::firstMustCount, a.faults);
    PixelArithmetic::Kept in[maxElements + 1], c[maxElements + 1];
    gatherPixelLanes(intensities, n, in);
    Terms::apply(a, prepared, in, c);
    scatterPixelLanes(a, c, n, weightFractions, fault);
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
    bool applyLanes(const float* intensities, float* weightFractions, bool* fault) const override {
        applyPixelLanes<Terms>(prepared_, intensities, weightFractions, fault);
        return true;
    }

private:
    Prepared prepared_;
};

}  // namespace xq
