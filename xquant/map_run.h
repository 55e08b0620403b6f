// Quantifying every pixel of a map on several threads.
#pragma once

#include <cstddef>
#include <functional>

#include "xquant/pixel_quantifier.h"

namespace xq {

/// How many pixels ended how.
struct MapSummary {
    std::size_t pixels = 0;
    std::size_t withValue = 0;
    std::size_t allZero = 0;
    std::size_t badIntensity = 0;
    std::size_t refused = 0;

    std::size_t withoutValue() const { return allZero + badIntensity + refused; }
};

/// Called now and then from the calling thread with the pixels done so far.
using MapProgress = std::function<void(std::size_t done, std::size_t pixels)>;

/// Weight fractions of `pixels` pixels of quantifier.lineCount() intensities each, from
/// `intensities` into `weightFractions`, on `threads` threads (at least 1). `plain` takes the whole
/// computation for every pixel, as a reference for the shortened one.
MapSummary quantifyMap(const PixelQuantifier& quantifier, const float* intensities, float* weightFractions,
                       std::size_t pixels, unsigned threads, const MapProgress& progress = {},
                       bool plain = false);

}  // namespace xq
