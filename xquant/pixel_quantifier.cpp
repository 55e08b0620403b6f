// Per-pixel quantification with the composition-free terms formed once per map (the method's
// PixelMethod). Each method's pixels run its own apply, the code the programs run, in the shortcut
// or lane arithmetic, so a pixel's weight fractions are those of the whole computation bit for bit;
// where a shortcut meets a fault it hands the pixel to the whole computation, which decides it.
#include "xquant/pixel_quantifier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/arithmetic.h"
#include "core/checked_math.h"
#include "core/input_refusals.h"

namespace xq {

namespace {

constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

/// Whether eight flags (bytes of 0 or 1) are all 0, read at once.
bool noneOfEight(const bool* flags) {
    std::uint64_t eight;
    std::memcpy(&eight, flags, sizeof eight);
    return eight == 0;
}

}  // namespace

PixelQuantifier::PixelQuantifier(const MapSettings& settings) : settings_(settings) {
    const int n = settings_.lines.elementCount;
    Analysis probe;
    probe.measurement.name = "the map";
    probe.table = settings_.lines;
    probe.conditions = settings_.conditions;
    probe.layers = settings_.layers;
    for (int i = 1; i <= n; ++i) probe.table[i].intensity = 1;
    refuseUnusableAnalysis(settings_.options, probe);
    // A term that depends on the lines and conditions alone fails for every pixel: as the program
    // would refuse any analysis of them, the map is refused with its message.
    method_ = pixelMethodOf(settings_.options, probe);
}

PixelOutcome PixelQuantifier::screen(const float* intensities, float* weightFractions) const {
    const int n = lineCount();
    bool anyCounts = false;
    PixelOutcome outcome = PixelOutcome::value;
    for (int i = 0; i < n; ++i) {
        const float intensity = intensities[i];
        if (!(intensity >= 0) || std::isinf(intensity)) outcome = PixelOutcome::badIntensity;
        if (intensity != 0) anyCounts = true;
    }
    if (outcome == PixelOutcome::value && !anyCounts) outcome = PixelOutcome::allZero;
    if (outcome == PixelOutcome::value && methodDefinition(settings_.options.method).firstIntensityMustCount &&
        intensities[0] == 0)
        outcome = PixelOutcome::refused;
    // The programs' rule: an intensity too large to be listed is refused, in a map as in a file.
    for (int i = 0; i < n && outcome == PixelOutcome::value; ++i)
        if (intensities[i] >= largestListedIntensity) outcome = PixelOutcome::refused;
    if (outcome != PixelOutcome::value)
        for (int i = 0; i < n; ++i) weightFractions[i] = noValue;
    return outcome;
}

Analysis PixelQuantifier::analysisOf(const float* intensities) const {
    Analysis analysis;
    analysis.measurement.name = "the map";
    analysis.table = settings_.lines;
    analysis.conditions = settings_.conditions;
    analysis.layers = settings_.layers;
    for (int i = 1; i <= lineCount(); ++i) analysis.table[i].intensity = intensities[positionOf(i)];
    return analysis;
}

PixelOutcome PixelQuantifier::quantifyPixelPlainly(const float* intensities, float* weightFractions) const {
    const PixelOutcome screened = screen(intensities, weightFractions);
    if (screened != PixelOutcome::value) return screened;
    const int n = lineCount();
    try {
        const MethodResult result = computeAnalysis(settings_.options, analysisOf(intensities));
        for (int i = 1; i <= n; ++i)
            weightFractions[positionOf(i)] = result.rows[static_cast<std::size_t>(i)].weightFraction;
        return PixelOutcome::value;
    } catch (const AnalysisError&) {
        for (int i = 0; i < n; ++i) weightFractions[i] = noValue;
        return PixelOutcome::refused;
    }
}

std::string PixelQuantifier::reasonWithoutValue(const float* intensities) const {
    const int n = lineCount();
    std::vector<float> fractions(static_cast<std::size_t>(n));
    switch (screen(intensities, fractions.data())) {
        case PixelOutcome::allZero:
            return "every intensity is 0";
        case PixelOutcome::badIntensity:
            return "an intensity is negative, infinite or not a number";
        default:
            break;
    }
    try {
        if (methodDefinition(settings_.options.method).firstIntensityMustCount && intensities[0] == 0)
            return "the first line's intensity is 0";
        for (int i = 0; i < n; ++i)
            if (intensities[i] >= largestListedIntensity) return "an intensity is too large to be listed";
        computeAnalysis(settings_.options, analysisOf(intensities));
    } catch (const AnalysisError& error) {
        return error.what();
    }
    return "";
}

PixelOutcome PixelQuantifier::quantifyPixel(const float* intensities, float* weightFractions) const {
    const PixelOutcome screened = screen(intensities, weightFractions);
    if (screened != PixelOutcome::value) return screened;
    if (!method_) return quantifyPixelPlainly(intensities, weightFractions);
    try {
        method_->applyShortcut(intensities, weightFractions);
        return PixelOutcome::value;
    } catch (const ShortcutFault&) {
        // decided below by the whole computation
    } catch (const AnalysisError&) {
        // likewise
    }
    return quantifyPixelPlainly(intensities, weightFractions);
}

void PixelQuantifier::quantifyPixels(const float* intensities, float* weightFractions, std::size_t count,
                                     PixelOutcome* outcomes) const {
    const std::size_t n = static_cast<std::size_t>(lineCount());
    // The lane form takes this many pixels a call.
    constexpr std::size_t part = 64 * pixelLanes;
    static_assert(pixelLanes % 8 == 0);
    std::size_t p = 0;
    if (method_)
        while (p + pixelLanes <= count) {
            const std::size_t taken = std::min(part, (count - p) / pixelLanes * pixelLanes);
            bool fault[part];
            if (!method_->applyLanes(intensities + p * n, taken, weightFractions + p * n, fault)) break;
            // A pixel without a value or with a fault is decided on its own.
            std::fill_n(outcomes + p, taken, PixelOutcome::value);
            for (std::size_t eight = 0; eight < taken; eight += 8) {
                if (noneOfEight(fault + eight)) continue;
                for (std::size_t g = eight; g < eight + 8; ++g)
                    if (fault[g])
                        outcomes[p + g] = quantifyPixel(intensities + (p + g) * n, weightFractions + (p + g) * n);
            }
            p += taken;
        }
    for (; p < count; ++p) outcomes[p] = quantifyPixel(intensities + p * n, weightFractions + p * n);
}

}  // namespace xq
