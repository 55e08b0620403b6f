/*
 * Offers the ZAF computation to the method table as three functions: a check, a computation of one
 * table and a preparation for many pixels. The last two both call prepare and then the same apply
 * template, so they share one set of formulas; the single table runs it in checked arithmetic and
 * fills result rows, the pixels run it in whatever arithmetic their caller supplies.
 */
#include "zaf/method.h"

#include <utility>

#include "core/pixel_lanes.h"
#include "zaf/input_check.h"
#include "zaf/refinement.h"

namespace xq::zaf {

namespace {

// The refinement's apply as the pixel form runs it.
struct ZafTerms {
    using Prepared = zaf::Prepared;
    static constexpr bool firstMustCount = false;
    static int elementCount(const Prepared& p) { return p.refinement.elementCount; }
    // The k-ratios that the refinement starts from go to a local array and are dropped, so a pixel
    // yields mass fractions only. The array has one extra slot because entries count from 1.
    template <typename Arith>
    static void apply(Arith& a, const Prepared& p, const typename Arith::Kept* in, typename Arith::Kept* c) {
        typename Arith::Kept kRatio[maxElements + 1];
        zaf::apply(a, p, in, kRatio, c);
    }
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
    // The prepared terms are moved into the shared object, so the local copy must not be read
    // after this.
    return std::make_shared<PreparedPixels<ZafTerms>>(std::move(prepared));
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const defined
// without it would be visible in this source file alone.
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
