// A method of quantification as one row of data: what its program reads, what it refuses, its
// computation for one analysis and its composition-free form for many. Each computation folder
// defines its row (zaf/method.h, ...); xquant holds the list of all of them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/element_identity.h"
#include "core/records.h"

namespace xq {

/// Which forms of the conditions a program keeps.
struct ConditionForms {
    bool keepsDegrees;  ///< tiltDeg and takeOffDeg kept beside the radians
    bool keepsAngles;   ///< the angles are converted at all
    bool keepsVolts;    ///< voltage held in volts, with the high-voltage correction
};

/// The two kinds of spectrometer that microquant's efficiency curves describe.
enum class Spectrometer { energyDispersive, wavelengthDispersive };

/// The spectrometer named by an answer to microquant's spectrometer question: "E" or "e"
/// energy-dispersive, "W" or "w" wavelength-dispersive; any other answer names none.
std::optional<Spectrometer> spectrometerFromAnswer(const std::string& answer);

/// What a computation receives.
struct AnalysisInput {
    const ElementTable& table;
    const AnalysisConditions& conditions;
    const DetectorLayers& layers;
    std::optional<Spectrometer> spectrometer;  ///< where the method asks which one, else none
    /// The intensities are k-ratios measured against pure-element standards (MethodDefinition::takesKRatios).
    bool fromKRatios = false;
};

/// The results of one analysis: the rows the program shows (atomicPercent and oxidePercent are
/// derived from them afterwards), and the factors a method has beyond them.
struct MethodResult {
    ResultRows rows{};
    /// microquant: the stopping-power, absorption and fluorescence factors of the last pass.
    PerElement stoppingPower{}, absorptionFactor{}, fluorescenceFactor{};
    int passCount = 0;  ///< microquant: correction passes made
};

/// Pixels a lane form computes side by side.
inline constexpr std::size_t pixelLanes = 16;

/// A method's composition-free terms for many analyses of the same lines and conditions (the
/// pixels of a map), and its apply in the shortcut and lane arithmetics (core/arithmetic.h).
/// Intensities and weight fractions are lineCount values per pixel, pixel after pixel.
class PixelMethod {
public:
    virtual ~PixelMethod() = default;
    /// Weight fractions of one pixel; throws ShortcutFault where the checked computation must decide.
    virtual void applyShortcut(const float* intensities, float* weightFractions) const = 0;
    /// `count` pixels (a multiple of pixelLanes), pixelLanes side by side; fault[p] set for each pixel
    /// to be decided on its own. False for a method without a lane form.
    virtual bool applyLanes(const float* intensities, std::size_t count, float* weightFractions,
                            bool* fault) const = 0;
};

/// The values of ResultRow a method fills beside weightFraction, as bits.
enum ResultField : unsigned {
    kRatioField = 1,
    zafFactorFields = 2,  ///< zFactor, aFactor, fFactor
    peakRatioField = 4,
    passFactorFields = 8,  ///< MethodResult's stoppingPower, absorptionFactor, fluorescenceFactor, passCount
};

struct MethodDefinition {
    const char* name;  ///< the program's name, "zafquant"
    ElementTableForm tableForm;
    ConditionForms conditionForms;
    bool usesDetector;               ///< its computation reads the detector layers (from intensities)
    bool takesKRatios;               ///< it can start from measured k-ratios
    bool refusesAllZeroIntensities;  ///< all intensities 0 are refused before the computation
    bool firstIntensityMustCount;    ///< an analysis without counts on its first line has no value
    unsigned resultFields;           ///< ResultField bits
    /// Refuses, with a message naming the entry, input for which the computation has no value.
    void (*checkInput)(const AnalysisInput& input);
    /// The computation of one analysis (prepare, then apply), every fault a named error.
    MethodResult (*compute)(const AnalysisInput& input);
    /// The composition-free terms for many analyses of input's lines and conditions; none where the
    /// method has no shortened form for them. Throws AnalysisError where a term is undefined.
    std::shared_ptr<const PixelMethod> (*prepareForPixels)(const AnalysisInput& input);
};

}  // namespace xq
