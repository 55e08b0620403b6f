#include "zaf/method.h"

#include <utility>

#include "core/pixel_lanes.h"
#include "zaf/input_check.h"
#include "zaf/refinement.h"

namespace xq::zaf {

namespace {

XQ_FOR_EACH_PROCESSOR
void applyToLanes(const Prepared& prepared, const float* intensities, float* weightFractions, bool* fault) {
    const std::size_t n = static_cast<std::size_t>(prepared.refinement.elementCount);
    PixelArithmetic a;
    screenPixelLanes(intensities, n, false, a.faults);
    PixelArithmetic::Kept in[maxElements + 1], kRatio[maxElements + 1], c[maxElements + 1];
    gatherPixelLanes(intensities, n, in);
    apply(a, prepared, in, kRatio, c);
    scatterPixelLanes(a, c, n, weightFractions, fault);
}

class ZafPixels : public PixelMethod {
public:
    explicit ZafPixels(Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = prepared_.refinement.elementCount;
        const PerElement in = pixelIntensities(intensities, n);
        PerElement kRatio{}, c{};
        ShortcutArithmetic a;
        apply(a, prepared_, in.data(), kRatio.data(), c.data());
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
    result.rows = zaf::apply(prepare(in.table, in.conditions, in.layers, in.fromKRatios), intensitiesOf(in.table));
    return result;
}

std::shared_ptr<const PixelMethod> prepareForPixels(const AnalysisInput& in) {
    Prepared prepared = prepare(in.table, in.conditions, in.layers, in.fromKRatios);
    // A pure-element intensity of 0 divides every pixel: the whole computation names that fault.
    if (!in.fromKRatios)
        for (int i = 1; i <= in.table.elementCount; ++i)
            if (prepared.firstStage.pureIntensity[static_cast<std::size_t>(i)] == 0) return nullptr;
    return std::make_shared<ZafPixels>(std::move(prepared));
}

}  // namespace

const MethodDefinition zafquantMethod{
    .name = "zafquant",
    .tableForm = {.lineCodes = {1, 2, 3}, .upperCase = false},
    .conditionForms = {.keepsDegrees = true, .keepsAngles = true, .keepsVolts = false},
    .usesDetector = true,
    .takesKRatios = true,
    .refusesAllZeroIntensities = true,
    .firstIntensityMustCount = false,
    .resultFields = kRatioField | zafFactorFields,
    .checkInput = checkAnalysis,
    .compute = computeAnalysis,
    .prepareForPixels = prepareForPixels,
};

}  // namespace xq::zaf
