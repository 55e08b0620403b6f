/*
 * Fits the microquant iteration to the interface shared by analysis methods, for single analyses
 * and for pixels. A single analysis takes the k-ratio or the intensity route, and both fill the
 * same 1-based result rows and per-line factors. For pixels, the terms that depend on neither
 * composition nor intensities are prepared once and held in an object, which then iterates on each
 * pixel's intensities. The definition at the end hands out these functions, which are otherwise
 * local to the namespace.
 */
#include "microquant/method.h"

#include <utility>

#include "core/checked_math.h"
#include "core/pixel_lanes.h"
#include "microquant/eds_wds.h"
#include "microquant/input_check.h"
#include "microquant/kratio_input.h"
#include "microquant/quantification.h"

namespace xq::microquant {

namespace {

XQ_FOR_EACH_PROCESSOR
void applyShortcutTo(const Prepared& prepared, const float* intensities, float* weightFractions) {
    const int n = prepared.elements.elementCount;
    const PerElement in = perElementOf(intensities, n);
    // apply runs the same iterateIn with CheckedArithmetic, so a change to the passes reaches
    // pixels and single analyses alike.
    ShortcutArithmetic a;
    Quantification result;
    iterateIn(a, prepared, in, maxCorrectionPasses, result);
    putPositions(result.weightFraction, n, weightFractions);
}

class MicroquantPixels : public PixelMethod {
public:
    explicit MicroquantPixels(Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        applyShortcutTo(prepared_, intensities, weightFractions);
    }
    // Its passes differ in number from pixel to pixel: no lane form.
    bool applyLanes(const float*, std::size_t, float*, bool*) const override { return false; }

private:
    // Set at construction and only read afterwards, so one object serves many pixels without
    // preparing again.
    Prepared prepared_;
};

Spectrometer spectrometerOf(const AnalysisInput& in) {
    // computeAnalysis calls this before it looks at fromKRatios, so k-ratio input needs a
    // spectrometer too.
    if (!in.spectrometer) throw AnalysisError("No spectrometer type given: microquant needs EDS or WDS");
    return *in.spectrometer;
}

// k-ratio input does not look at the spectrometer's efficiency.
void checkAnalysis(const AnalysisInput& in) {
    checkInput(in.table, in.conditions,
               in.fromKRatios ? std::nullopt : in.spectrometer);
}

MethodResult computeAnalysis(const AnalysisInput& in) {
    const Spectrometer spectrometer = spectrometerOf(in);
    MethodResult result;
    if (in.fromKRatios) {
        const KRatioQuantification q = quantifyFromKRatios(in.table, in.conditions, spectrometer);
        for (int i = 1; i <= in.table.elementCount; ++i) {
            // Only this route fills kRatio; the intensity route leaves it at its default.
            result.rows[static_cast<std::size_t>(i)].kRatio = q.kRatio[i];
            result.rows[static_cast<std::size_t>(i)].weightFraction = q.weightFraction[i];
        }
        result.stoppingPower = q.lastPass.stoppingPower;
        result.absorptionFactor = q.lastPass.absorptionFactor;
        result.fluorescenceFactor = q.lastPass.fluorescence;
        result.passCount = q.passCount;
        return result;
    }
    const Quantification q = iterateTable(in.table, in.conditions, spectrometer);
    for (int i = 1; i <= in.table.elementCount; ++i)
        result.rows[static_cast<std::size_t>(i)].weightFraction = q.weightFraction[i];
    result.stoppingPower = q.lastPass.stoppingPower;
    result.absorptionFactor = q.lastPass.absorptionFactor;
    result.fluorescenceFactor = q.lastPass.fluorescence;
    result.passCount = q.passCount;
    return result;
}

std::shared_ptr<const PixelMethod> prepareForPixels(const AnalysisInput& in) {
    if (in.fromKRatios) return nullptr;
    // No intensities are needed yet, so an element that cannot be excited at this voltage is
    // reported here, before the first pixel.
    return std::make_shared<MicroquantPixels>(prepare(in.table, in.conditions, spectrometerOf(in)));
}

}  // namespace

// Designated initialisers must follow the order in which MethodDefinition declares its members.
const MethodDefinition microquantMethod{
    .name = "microquant",
    .tableForm = {.lineCodes = {1, 3, 0}, .upperCase = false},
    .conditionForms = {.keepsDegrees = false, .keepsAngles = false, .keepsVolts = false},
    .usesDetector = false,
    .takesKRatios = true,
    .refusesAllZeroIntensities = true,
    .firstIntensityMustCount = false,
    .resultFields = passFactorFields,
    .checkInput = checkAnalysis,
    .compute = computeAnalysis,
    .prepareForPixels = prepareForPixels,
};

}  // namespace xq::microquant
