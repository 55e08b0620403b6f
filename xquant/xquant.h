// The four computations without the dialogue: read an analysis from bytes in memory, quantify it
// by one method, and derive its atomic and oxide per cents, with the results of the interactive
// programs to the last bit. No console, no files, no global state: every function may be called
// from several threads at once.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/checked_math.h"
#include "core/measurement_file.h"
#include "core/method.h"
#include "core/oxides.h"
#include "core/records.h"
#include "microquant/eds_wds.h"

namespace xq {

using microquant::Spectrometer;

/// The methods, each a row of the method table (core/method.h), in this order.
enum class Method { zafquant, semiquant, microquant, thinfilm };

/// The method's row; an AnalysisError for a value that names none.
const MethodDefinition& methodDefinition(Method method);

/// The method of a program name ("zafquant", ...), or none.
std::optional<Method> methodNamed(std::string_view name);
const char* methodName(Method method);

/// True for the methods whose computation reads the detector layers (all but microquant).
bool methodUsesDetector(Method method);

/// True for the methods that can start from measured k-ratios (zafquant and microquant).
bool methodTakesKRatios(Method method);

/// How one analysis is quantified.
struct MethodOptions {
    Method method = Method::zafquant;
    Spectrometer spectrometer = Spectrometer::energyDispersive;  ///< microquant only
    /// The intensities are k-ratios measured against pure-element standards: zafquant skips its
    /// first stage, microquant its standardless estimate (methodTakesKRatios).
    bool kRatioInput = false;
};

/// Everything a computation reads.
struct Analysis {
    MeasurementFile measurement;  ///< its name and element lines, for messages
    ElementTable table;
    AnalysisConditions conditions;
    DetectorLayers layers;  ///< unused by microquant
};

/// One value per element entry, indexed like the element table (slot 0 unused).
using PerElement = std::array<float, maxElements + 1>;

/// The element table of the measurement file `name` held in `bytes`, as the method's program
/// identifies it (its line codes; thinfilm upper-cases symbols and lines), and in `measurement`
/// its element lines for messages. Only what the program cannot read is refused here.
ElementTable readMeasurement(const std::string& name, const std::string& bytes, Method method,
                             MeasurementFile& measurement);

/// The same for the measurement file at `path`, of which only the leading lines the programs read
/// are read (a file of any size is never read whole); a line too long for any record is refused,
/// and a missing file is "File not found: NAME".
ElementTable readMeasurementFile(const std::filesystem::path& path, const std::string& name, Method method,
                                 MeasurementFile& measurement);

/// The four values of a Cond.dat held in `bytes`, in the forms the method's program keeps.
AnalysisConditions readConditionsText(const std::string& label, const std::string& bytes, Method method);

/// The four layer thicknesses of a spt.dat held in `bytes`.
DetectorLayers readDetectorText(const std::string& label, const std::string& bytes);

/// Refuses, with the program's message, an analysis its computation has no value for (no entries,
/// blank lines, unknown symbols or lines, all intensities 0, and the method's own checks).
void refuseUnusableAnalysis(const MethodOptions& options, const Analysis& analysis);

// One function per method; each refuses what its program refuses and fills rows with atomic and
// oxide per cents derived from the entries' oxygen ratios.
MethodResult zafquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers);
MethodResult semiquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                             const DetectorLayers& layers);
MethodResult microquantResult(const ElementTable& table, const AnalysisConditions& conditions,
                              Spectrometer spectrometer);
MethodResult thinfilmResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers);

/// zafquant's three refinement passes from the measured k-ratios in the entries' intensities;
/// the weight fractions are not forced to add up to 1.
MethodResult zafquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions);

/// microquant's corrections applied to measured k-ratios: each weight fraction is its k-ratio
/// times the ratio of the pure element's factors to the specimen's, repeated until no fraction
/// changes by more than 1e-5; the fractions are not forced to add up to 1.
MethodResult microquantFromKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                   Spectrometer spectrometer);

/// How the method's program reads the measurement file (line codes, upper case).
ElementTableForm tableFormOf(Method method);

/// The forms of the conditions the method's program keeps.
ConditionForms conditionFormsOf(Method method);

/// True where the detector layers enter the results: the methods that read them, unless the
/// analysis starts from measured k-ratios.
bool readsDetector(const MethodOptions& options);

/// The method's function for an analysis, after refuseUnusableAnalysis.
MethodResult quantifyAnalysis(const MethodOptions& options, const Analysis& analysis);

/// The method's function alone, with only the method's own checks: for analyses that differ from
/// one already accepted by refuseUnusableAnalysis in their intensities only.
MethodResult computeAnalysis(const MethodOptions& options, const Analysis& analysis);

/// The method's composition-free terms for many analyses that differ from `analysis` in their
/// intensities only (the pixels of a map); none where the method has no shortened form for them.
/// Throws AnalysisError where a term is undefined.
std::shared_ptr<const PixelMethod> pixelMethodOf(const MethodOptions& options, const Analysis& analysis);


/// One-sigma counting uncertainties of the weight and atomic per cents.
struct CountingUncertainty {
    PerElement weightPercent{};
    PerElement atomicPercent{};
};

/// The uncertainty each result inherits from counting statistics, the intensities being counts
/// with standard deviation sqrt(I): the results' derivatives by every intensity are formed by
/// central differences, and the squares of derivative times sqrt(I) are added per result.
CountingUncertainty countingUncertainty(const MethodOptions& options, const Analysis& analysis);

/// The same with the intensities' standard deviations given (slot 0 unused), as a spectrum fit
/// gives them, in place of sqrt(I).
CountingUncertainty countingUncertainty(const MethodOptions& options, const Analysis& analysis,
                                        const PerElement& intensitySigmas);

}  // namespace xq
