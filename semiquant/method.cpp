/*
 * Offers the concentrations as a method table row with two routes through the same applyTo.
 * computeAnalysis prepares and applies for one input, while prepareForPixels prepares once and
 * hands the result to an object for many pixels. Neither route runs checkAnalysis itself; the row
 * exposes it separately.
 */
#include "semiquant/method.h"

#include <utility>

#include "core/pixel_lanes.h"
#include "semiquant/concentrations.h"

namespace xq::semiquant {

namespace {

// The concentrations' apply as the pixel form runs it.
struct SemiquantTerms {
    using Prepared = semiquant::Prepared;
    // Matches firstIntensityMustCount in semiquantMethod; change both together, or the pixel form
    // and the row disagree.
    static constexpr bool firstMustCount = false;
    static int elementCount(const Prepared& p) { return p.elementCount; }
    template <typename Arith>
    static void apply(Arith& a, const Prepared& p, const typename Arith::Kept* in, typename Arith::Kept* c) {
        applyTo(a, p, in, c);
    }
};

void checkAnalysis(const AnalysisInput& in) { checkInput(in.table, in.conditions); }

MethodResult computeAnalysis(const AnalysisInput& in) {
    MethodResult result;
    result.rows = semiquant::apply(prepare(in.table, in.conditions, in.layers), intensitiesOf(in.table));
    return result;
}

// Null means that no pixel form is available for this input, so test the result before using it.
std::shared_ptr<const PixelMethod> prepareForPixels(const AnalysisInput& in) {
    Prepared prepared = prepare(in.table, in.conditions, in.layers);
    // A pure-element intensity of 0 divides every pixel: the whole computation names that fault.
    for (int i = 1; i <= in.table.elementCount; ++i)
        if (prepared.pureIntensity[static_cast<std::size_t>(i)] == 0) return nullptr;
    return std::make_shared<PreparedPixels<SemiquantTerms>>(std::move(prepared));
}

}  // namespace

// Designated initialisers must follow the order in which MethodDefinition declares its members.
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
