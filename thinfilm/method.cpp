#include "thinfilm/method.h"

#include <utility>

#include "core/pixel_lanes.h"
#include "thinfilm/quantification.h"

namespace xq::thinfilm {

namespace {

XQ_FOR_EACH_PROCESSOR
void applyToLanes(const Prepared& prepared, const float* intensities, float* weightFractions, bool* fault) {
    const std::size_t n = static_cast<std::size_t>(prepared.tables.elementCount);
    PixelArithmetic a;
    // thinfilm has no value without counts on its first line
    screenPixelLanes(intensities, n, true, a.faults);
    PixelArithmetic::Kept in[maxElements + 1], intensityRatio[maxElements + 1], concentrationRatio[maxElements + 1],
        c[maxElements + 1], ratioSum;
    gatherPixelLanes(intensities, n, in);
    applyRatios(a, prepared, in, intensityRatio, concentrationRatio, ratioSum, c);
    scatterPixelLanes(a, c, n, weightFractions, fault);
}

class ThinfilmPixels : public PixelMethod {
public:
    explicit ThinfilmPixels(Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = prepared_.tables.elementCount;
        const PerElement in = pixelIntensities(intensities, n);
        PerElement intensityRatio{}, concentrationRatio{}, c{};
        float ratioSum = 0;
        ShortcutArithmetic a;
        applyRatios(a, prepared_, in.data(), intensityRatio.data(), concentrationRatio.data(), ratioSum, c.data());
        for (int i = 1; i <= n; ++i) weightFractions[i - 1] = c[i];
    }
    bool applyLanes(const float* intensities, float* weightFractions, bool* fault) const override {
        applyToLanes(prepared_, intensities, weightFractions, fault);
        return true;
    }

private:
    Prepared prepared_;
};

void checkAnalysis(const AnalysisInput& in) { checkInput(in.table, in.conditions); }

MethodResult computeAnalysis(const AnalysisInput& in) {
    MethodResult result;
    result.rows = thinfilm::apply(prepare(in.table, in.conditions, in.layers), intensitiesOf(in.table));
    return result;
}

std::shared_ptr<const PixelMethod> prepareForPixels(const AnalysisInput& in) {
    return std::make_shared<ThinfilmPixels>(prepare(in.table, in.conditions, in.layers));
}

}  // namespace

const MethodDefinition thinfilmMethod{
    .name = "thinfilm",
    .tableForm = {.lineCodes = {1, 2, 3}, .upperCase = true},
    .conditionForms = {.keepsDegrees = false, .keepsAngles = true, .keepsVolts = true},
    .usesDetector = true,
    .takesKRatios = false,
    // The first element's intensity is checked by the computation: every ratio divides by it.
    .refusesAllZeroIntensities = false,
    .firstIntensityMustCount = true,
    .resultFields = peakRatioField,
    .checkInput = checkAnalysis,
    .compute = computeAnalysis,
    .prepareForPixels = prepareForPixels,
};

}  // namespace xq::thinfilm
