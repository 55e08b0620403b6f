#include "semiquant/method.h"

#include <utility>

#include "core/pixel_lanes.h"
#include "semiquant/concentrations.h"

namespace xq::semiquant {

namespace {

XQ_FOR_EACH_PROCESSOR
void applyToLanes(const Prepared& prepared, const float* intensities, float* weightFractions, bool* fault) {
    const std::size_t n = static_cast<std::size_t>(prepared.elementCount);
    PixelArithmetic a;
    screenPixelLanes(intensities, n, false, a.faults);
    PixelArithmetic::Kept in[maxElements + 1], c[maxElements + 1];
    gatherPixelLanes(intensities, n, in);
    applyTo(a, prepared, in, c);
    scatterPixelLanes(a, c, n, weightFractions, fault);
}

class SemiquantPixels : public PixelMethod {
public:
    explicit SemiquantPixels(Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = prepared_.elementCount;
        const PerElement in = pixelIntensities(intensities, n);
        PerElement c{};
        ShortcutArithmetic a;
        applyTo(a, prepared_, in.data(), c.data());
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
    result.rows = semiquant::apply(prepare(in.table, in.conditions, in.layers), intensitiesOf(in.table));
    return result;
}

std::shared_ptr<const PixelMethod> prepareForPixels(const AnalysisInput& in) {
    Prepared prepared = prepare(in.table, in.conditions, in.layers);
    // A pure-element intensity of 0 divides every pixel: the whole computation names that fault.
    for (int i = 1; i <= in.table.elementCount; ++i)
        if (prepared.pureIntensity[static_cast<std::size_t>(i)] == 0) return nullptr;
    return std::make_shared<SemiquantPixels>(std::move(prepared));
}

}  // namespace

const MethodDefinition semiquantMethod{
    .name = "semiquant",
    .tableForm = {.lineCodes = {1, 2, 3}, .upperCase = false},
    .conditionForms = {.keepsDegrees = false, .keepsAngles = true, .keepsVolts = false},
    .usesDetector = true,
    .takesKRatios = false,
    .refusesAllZeroIntensities = true,
    .firstIntensityMustCount = false,
    .resultFields = kRatioField,
    .checkInput = checkAnalysis,
    .compute = computeAnalysis,
    .prepareForPixels = prepareForPixels,
};

}  // namespace xq::semiquant
