// Quantification of map pixels: the terms that do not depend on the composition are formed once
// for the map's lines and conditions, each pixel then only does what its intensities change.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "xquant/xquant.h"

namespace xq {

/// Why a pixel has a value or has none.
enum class PixelOutcome : unsigned char {
    value,
    allZero,       ///< every intensity 0 (for thinfilm: the first one)
    badIntensity,  ///< an intensity negative, infinite or not a number
    refused,       ///< the computation has no value for these intensities
};

/// One map's lines, conditions and method.
struct MapSettings {
    MethodOptions options;
    ElementTable lines;  ///< symbols, line texts and line codes of the map's lines; intensities unused
    AnalysisConditions conditions;
    DetectorLayers layers;
};

class PixelQuantifier {
public:
    /// Refuses, with the method's message, lines or conditions for which no pixel could have a value.
    explicit PixelQuantifier(const MapSettings& settings);

    int lineCount() const { return settings_.lines.elementCount; }

    /// Weight fractions of one pixel from its intensities (lineCount of each); NaN where none.
    PixelOutcome quantifyPixel(const float* intensities, float* weightFractions) const;

    /// quantifyPixel for `count` pixels side by side, each outcome into `outcomes`: methods with a
    /// lane form compute pixelLanes pixels at once.
    void quantifyPixels(const float* intensities, float* weightFractions, std::size_t count,
                        PixelOutcome* outcomes) const;

    /// The same by the whole computation of a single analysis: the reference for quantifyPixel.
    PixelOutcome quantifyPixelPlainly(const float* intensities, float* weightFractions) const;

    /// Why a pixel of these intensities has no value, in the words of the computation that refuses
    /// it ("" for a pixel with a value).
    std::string reasonWithoutValue(const float* intensities) const;

private:
    /// The analysis of one pixel: the map's lines and conditions with these intensities.
    Analysis analysisOf(const float* intensities) const;
    PixelOutcome screen(const float* intensities, float* weightFractions) const;

    MapSettings settings_;
    /// None where a composition-free term is undefined: every pixel then goes the plain way, and
    /// the whole computation names the fault.
    std::shared_ptr<const PixelMethod> method_;
};

}  // namespace xq
