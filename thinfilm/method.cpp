#include "thinfilm/method.h"

#include <utility>

#include "core/pixel_lanes.h"
#include "thinfilm/quantification.h"

namespace xq::thinfilm {

namespace {

// The ratio method's apply as the pixel form runs it; thinfilm has no value without counts on its
// first line.
struct ThinfilmTerms {
    using Prepared = thinfilm::Prepared;
    static constexpr bool firstMustCount = true;
    static int elementCount(const Prepared& p) { return p.tables.elementCount; }
    template <typename Arith>
    static void apply(Arith& a, const Prepared& p, const typename Arith::Kept* in, typename Arith::Kept* c) {
        typename Arith::Kept intensityRatio[maxElements + 1], concentrationRatio[maxElements + 1], ratioSum;
        applyRatios(a, p, in, intensityRatio, concentrationRatio, ratioSum, c);
    }
};

void checkAnalysis(const AnalysisInput& in) { checkInput(in.table, in.conditions); }

MethodResult computeAnalysis(const AnalysisInput& in) {
    MethodResult result;
    result.rows = thinfilm::apply(prepare(in.table, in.conditions, in.layers), intensitiesOf(in.table));
    return result;
}

std::shared_ptr<const PixelMethod> prepareForPixels(const AnalysisInput& in) {
    return std::make_shared<PreparedPixels<ThinfilmTerms>>(prepare(in.table, in.conditions, in.layers));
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
