// The four computations as the programs run them, from the element table to the derived per cents.
#include <cstddef>

#include "framework/checked_math.h"
#include "framework/result_table.h"
#include "framework/run.h"
#include "microquant/kratio_input.h"
#include "microquant/quantification.h"
#include "semiquant/concentrations.h"
#include "thinfilm/quantification.h"
#include "xquant/method_settings.h"
#include "xquant/xquant.h"
#include "zaf/input_check.h"
#include "zaf/refinement.h"

namespace xq {

namespace {

struct MethodRow {
    Method method;
    const char* name;
};
constexpr MethodRow methodNames[] = {
    {Method::zafquant, "zafquant"},
    {Method::semiquant, "semiquant"},
    {Method::microquant, "microquant"},
    {Method::thinfilm, "thinfilm"},
};

MethodResult withShares(const ElementTable& table, const ResultRows& rows) {
    MethodResult result;
    result.rows = rows;
    deriveShares(table, result.rows);
    return result;
}

}  // namespace

std::optional<Method> methodNamed(std::string_view name) {
    for (const MethodRow& row : methodNames)
        if (name == row.name) return row.method;
    return std::nullopt;
}

const char* methodName(Method method) {
    for (const MethodRow& row : methodNames)
        if (method == row.method) return row.name;
    return "";
}

bool methodUsesDetector(Method method) { return method != Method::microquant; }

bool readsDetector(const MethodOptions& options) {
    return methodUsesDetector(options.method) && !options.kRatioInput;
}

bool methodTakesKRatios(Method method) { return method == Method::zafquant || method == Method::microquant; }

ElementTable readMeasurement(const std::string& name, const std::string& bytes, Method method,
                             MeasurementFile& measurement) {
    measurement = MeasurementFile{};
    const WorkFileLines lines = cutMeasurementFile(name, bytes, measurement);
    return elementTableFromWorkFiles(lines, tableFormOf(method), measurement);
}

void refuseUnusableAnalysis(const MethodOptions& options, const Analysis& analysis) {
    if (options.kRatioInput && !methodTakesKRatios(options.method))
        throw AnalysisError(std::string(methodName(options.method)) +
                            " cannot start from measured k-ratios (zafquant and microquant can)");
    // The spectrometer's efficiency enters only the standardless estimate, not measured k-ratios.
    const bool usesEfficiency = options.method == Method::microquant && !options.kRatioInput;
    const std::string spectrometer =
        !usesEfficiency ? "" : options.spectrometer == Spectrometer::energyDispersive ? "E" : "W";
    const AnalysisInput input{analysis.table, analysis.conditions, analysis.layers, spectrometer};
    refuseUnusableInput(refusalSettingsOf(options), analysis.measurement, input);
}

MethodResult zafquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    zaf::checkInput(table, conditions);
    return withShares(table, zaf::quantify(table, conditions, layers));
}

MethodResult semiquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                             const DetectorLayers& layers) {
    semiquant::checkInput(table, conditions);
    return withShares(table, semiquant::quantify(table, conditions, layers));
}

MethodResult microquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                              Spectrometer spectrometer) {
    // As microquant::quantify, keeping the last pass for its factors.
    const microquant::Quantification quantification = microquant::iterateTable(table, conditions, spectrometer);

    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) rows[i].weightFraction = quantification.weightFraction[i];
    MethodResult result = withShares(table, rows);
    result.stoppingPower = quantification.lastPass.stoppingPower;
    result.absorptionFactor = quantification.lastPass.absorptionFactor;
    result.fluorescenceFactor = quantification.lastPass.fluorescence;
    result.passCount = quantification.passCount;
    return result;
}

MethodResult zafquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions) {
    zaf::checkInput(table, conditions);
    PerElement kRatio{};
    for (int i = 1; i <= table.elementCount; ++i) kRatio[static_cast<std::size_t>(i)] = table[i].intensity;
    return withShares(table, zaf::apply(zaf::prepare(table, conditions, DetectorLayers{}, true), kRatio));
}

MethodResult microquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                   Spectrometer spectrometer) {
    const microquant::KRatioQuantification q = microquant::quantifyFromKRatios(table, conditions, spectrometer);
    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) {
        rows[static_cast<std::size_t>(i)].kRatio = q.kRatio[i];
        rows[static_cast<std::size_t>(i)].weightFraction = q.weightFraction[i];
    }
    MethodResult result = withShares(table, rows);
    result.stoppingPower = q.lastPass.stoppingPower;
    result.absorptionFactor = q.lastPass.absorptionFactor;
    result.fluorescenceFactor = q.lastPass.fluorescence;
    result.passCount = q.passCount;
    return result;
}

MethodResult thinfilmResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    thinfilm::checkInput(table, conditions);
    return withShares(table, thinfilm::quantify(table, conditions, layers));
}

MethodResult quantifyAnalysis(const MethodOptions& options, const Analysis& analysis) {
    refuseUnusableAnalysis(options, analysis);
    return computeAnalysis(options, analysis);
}

MethodResult computeAnalysis(const MethodOptions& options, const Analysis& analysis) {
    const ElementTable& table = analysis.table;
    const AnalysisConditions& conditions = analysis.conditions;
    switch (options.method) {
        case Method::zafquant:
            return options.kRatioInput ? zafquantFromKRatios(table, conditions)
                                       : zafquantResult(table, conditions, analysis.layers);
        case Method::semiquant:
            return semiquantResult(table, conditions, analysis.layers);
        case Method::microquant:
            return options.kRatioInput ? microquantFromKRatios(table, conditions, options.spectrometer)
                                       : microquantResult(table, conditions, options.spectrometer);
        case Method::thinfilm:
            break;
    }
    return thinfilmResult(table, conditions, analysis.layers);
}

}  // namespace xq
