// The list of all methods, and the four computations as the programs run them, from the element
// table to the derived per cents.
#include <array>
#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "core/pixel_lanes.h"
#include "core/derived_shares.h"
#include "core/element_table.h"
#include "core/input_refusals.h"
#include "microquant/method.h"
#include "semiquant/method.h"
#include "thinfilm/method.h"
#include "xquant/xquant.h"
#include "zaf/method.h"

namespace xq {

namespace {

/// One row per method, in the order of Method.
const std::array<const MethodDefinition*, 4> methodTable = {
    &zaf::zafquantMethod,
    &semiquant::semiquantMethod,
    &microquant::microquantMethod,
    &thinfilm::thinfilmMethod,
};

/// What the method's computation receives for an analysis.
struct MethodCall {
    AnalysisInput input;
    // The spectrometer goes into the input for microquant alone. The other three methods get
    // nullopt, whatever the options hold.
    MethodCall(const MethodOptions& options, const Analysis& analysis)
        : input{analysis.table, analysis.conditions, analysis.layers,
                options.method == Method::microquant ? std::optional(options.spectrometer) : std::nullopt,
                options.kRatioInput} {}
};

// Takes the result by value and completes its rows from the table it was computed with, so the
// shares always follow the weight fractions.
MethodResult withShares(const ElementTable& table, MethodResult result) {
    deriveShares(table, result.rows);
    return result;
}

// Packs loose arguments into an Analysis for the six named functions below. It goes straight to
// computeAnalysis, so the method's checkInput runs but refuseUnusableAnalysis does not, and the
// measurement stays at its default.
MethodResult resultOf(Method method, const ElementTable& table, const AnalysisConditions& conditions,
                      const DetectorLayers& layers, Spectrometer spectrometer, bool fromKRatios) {
    Analysis analysis;
    analysis.table = table;
    analysis.conditions = conditions;
    analysis.layers = layers;
    return computeAnalysis({method, spectrometer, fromKRatios}, analysis);
}

}  // namespace

// The one place where a Method becomes a table row. Values 0 to 3 pass; 4 throws "Unknown method
// 4", and a negative value turns into a huge size_t, so the single comparison catches it too.
const MethodDefinition& methodDefinition(Method method) {
    const std::size_t row = static_cast<std::size_t>(method);
    if (row >= methodTable.size()) throw AnalysisError("Unknown method " + std::to_string(row));
    return *methodTable[row];
}

// The match is exact, including case. The row index itself is cast to Method, so the order of
// methodTable must stay that of the enum. An unknown name gives nullopt and does not throw.
std::optional<Method> methodNamed(std::string_view name) {
    for (std::size_t row = 0; row < methodTable.size(); ++row)
        if (name == methodTable[row]->name) return static_cast<Method>(row);
    return std::nullopt;
}

const char* methodName(Method method) { return methodDefinition(method).name; }

bool methodUsesDetector(Method method) { return methodDefinition(method).usesDetector; }

bool readsDetector(const MethodOptions& options) {
    return methodUsesDetector(options.method) && !options.kRatioInput;
}

bool methodTakesKRatios(Method method) { return methodDefinition(method).takesKRatios; }

ElementTableForm tableFormOf(Method method) { return methodDefinition(method).tableForm; }

ConditionForms conditionFormsOf(Method method) { return methodDefinition(method).conditionForms; }

ElementTable readMeasurement(const std::string& name, const std::string& bytes, Method method,
                             MeasurementFile& measurement) {
    // Cleared first so that nothing from an earlier file survives in a reused object. The cutting
    // and the table building below then both work on it.
    measurement = MeasurementFile{};
    const WorkFileLines lines = cutMeasurementFile(name, bytes, measurement);
    return elementTableFromWorkFiles(lines, tableFormOf(method), measurement);
}

ElementTable readMeasurementFile(const std::filesystem::path& path, const std::string& name, Method method,
                                 MeasurementFile& measurement) {
    // With an error code, exists returns false where it would otherwise throw, so a path that
    // cannot be examined is also reported as not found.
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) throw AnalysisError("File not found: " + name);
    const LeadingLines text = readMeasurementBytes(path, name);
    ElementTable table = readMeasurement(name, text.bytes, method, measurement);
    // Comes last because it needs the measurement that readMeasurement fills. A fault found while
    // reading the table is therefore reported before a long line.
    refuseLongLine(measurement, text);
    return table;
}

void refuseUnusableAnalysis(const MethodOptions& options, const Analysis& analysis) {
    const MethodDefinition& method = methodDefinition(options.method);
    if (options.kRatioInput && !method.takesKRatios) {
        std::string those;
        // The names are gathered from the table, so the message follows a change of takesKRatios
        // by itself. Two such rows A and B read "A and B".
        for (const MethodDefinition* row : methodTable)
            if (row->takesKRatios) those += std::string(those.empty() ? "" : " and ") + row->name;
        throw AnalysisError(std::string(method.name) + " cannot start from measured k-ratios (" + those + " can)");
    }
    const MethodCall call(options, analysis);
    refuseUnusableInput(method, readsDetector(options), analysis.measurement, call.input);
}

MethodResult zafquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    // The spectrometer is only a filler here: MethodCall drops it for this method.
    return resultOf(Method::zafquant, table, conditions, layers, Spectrometer::energyDispersive, false);
}

MethodResult semiquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                             const DetectorLayers& layers) {
    return resultOf(Method::semiquant, table, conditions, layers, Spectrometer::energyDispersive, false);
}

MethodResult microquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                              Spectrometer spectrometer) {
    return resultOf(Method::microquant, table, conditions, DetectorLayers{}, spectrometer, false);
}

MethodResult thinfilmResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    return resultOf(Method::thinfilm, table, conditions, layers, Spectrometer::energyDispersive, false);
}

MethodResult zafquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions) {
    // Default layers are enough, since readsDetector is false for k-ratio input.
    return resultOf(Method::zafquant, table, conditions, DetectorLayers{}, Spectrometer::energyDispersive, true);
}

MethodResult microquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                   Spectrometer spectrometer) {
    return resultOf(Method::microquant, table, conditions, DetectorLayers{}, spectrometer, true);
}

MethodResult quantifyAnalysis(const MethodOptions& options, const Analysis& analysis) {
    // Refusals throw before anything is computed. A caller of computeAnalysis alone skips them, as
    // PixelQuantifier does after its own screening.
    refuseUnusableAnalysis(options, analysis);
    return computeAnalysis(options, analysis);
}

MethodResult computeAnalysis(const MethodOptions& options, const Analysis& analysis) {
    const MethodDefinition& method = methodDefinition(options.method);
    const MethodCall call(options, analysis);
    method.checkInput(call.input);
    return withShares(analysis.table, method.compute(call.input));
}

// Runs neither the refusals nor checkInput, so the caller does that first, as PixelQuantifier's
// constructor does with intensities of 1. The pointer may be null, and pixels then take the whole
// computation.
std::shared_ptr<const PixelMethod> pixelMethodOf(const MethodOptions& options, const Analysis& analysis) {
    const MethodCall call(options, analysis);
    return methodDefinition(options.method).prepareForPixels(call.input);
}

}  // namespace xq
