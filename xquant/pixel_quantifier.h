// Quantification of map pixels: the terms that do not depend on the composition are formed once
// for the map's lines and conditions, each pixel then only does what its intensities change.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "xquant/microquant_pixels.h"
#include "xquant/xquant.h"
#include "zaf/element_list.h"
#include "zaf/za_factors.h"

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

/// The zaf refinement's composition-free terms of one analysed line i against every element j.
struct ZafLineTerms {
    zaf::AnalysedLine line;
    float zaOvervoltage = 0;  ///< E0 / Ec as the backscatter fit takes it
    std::array<float, maxElements + 1> backscatter{}, stopping{}, absorption{};
    double hPure = 0;
    double gamma = 0;
    double fluorescenceEnergy = 0;  ///< E0^1.66667 - Ec^1.66667 as the fluorescence factor takes it
    double atomicWeight = 0;        ///< tabulated
    /// Exciting element j (0 where it does not excite i): its line's mass absorption in every element k,
    /// and the factors of its contribution that do not depend on C.
    struct Exciter {
        int j = 0;
        double w = 0, t = 0, muIJ = 0, atomicWeight = 0;
        std::array<float, maxElements + 1> muInK{};
    };
    std::vector<Exciter> exciters;
};

class PixelQuantifier {
public:
    /// Refuses, with the method's message, lines or conditions for which no pixel could have a value.
    explicit PixelQuantifier(const MapSettings& settings);

    int lineCount() const { return settings_.lines.elementCount; }

    /// Weight fractions of one pixel from its intensities (lineCount of each); NaN where none.
    PixelOutcome quantifyPixel(const float* intensities, float* weightFractions) const;

    /// quantifyPixel for `count` pixels side by side, each outcome into `outcomes`: but for microquant,
    /// whose passes differ in number from pixel to pixel, several pixels are computed at once.
    void quantifyPixels(const float* intensities, float* weightFractions, std::size_t count,
                        PixelOutcome* outcomes) const;

    /// The same by the whole computation of a single analysis: the reference for quantifyPixel.
    PixelOutcome quantifyPixelPlainly(const float* intensities, float* weightFractions) const;

private:
    bool firstStageKRatios(const float* intensities, PerElement& kRatio) const;
    bool zafWeightFractions(const float* intensities, float* weightFractions) const;
    bool thinfilmWeightFractions(const float* intensities, float* weightFractions) const;
    PixelOutcome screen(const float* intensities, float* weightFractions) const;
    template <std::size_t group>
    void firstStageGroup(const float* intensities, float* kRatios, bool* fault) const;
    template <std::size_t group>
    void zafGroup(const float* intensities, float* weightFractions, bool* fault) const;
    template <std::size_t group>
    void thinfilmGroup(const float* intensities, float* weightFractions, bool* fault) const;

    MapSettings settings_;
    bool fastPath_ =
        false;  ///< false where a composition-free term is undefined: every pixel goes the plain way
    PerElement pureIntensity_{};  ///< zafquant and semiquant first stage
    std::array<ZafLineTerms, maxElements + 1> zafTerms_{};
    float geometryFactor_ = 0;
    PerElement peakRatio_{};  ///< thinfilm
    std::optional<microquant::MicroquantPixels> microquant_;
};

}  // namespace xq
