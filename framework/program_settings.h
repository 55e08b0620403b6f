// Everything in which the four programs differ, as one record per program.
#pragma once

#include <functional>
#include <string>

#include "framework/element_table.h"
#include "framework/instrument_files.h"
#include "framework/records.h"
#include "framework/report.h"
#include "framework/result_table.h"

namespace xq {

inline constexpr const char* modePrompt = "Elements or oxides (e/o) : ";

/// What a computation receives.
struct AnalysisInput {
    const ElementTable& table;
    const AnalysisConditions& conditions;
    const DetectorLayers& layers;
    const std::string& spectrometerAnswer;  ///< empty unless the program asks for it
};

using Computation = std::function<ResultRows(const AnalysisInput&)>;
/// Refuses, with a message naming the entry, input for which the computation has no value.
using InputCheck = std::function<void(const AnalysisInput&)>;

/// When the detector file is read.
enum class DetectorReading { beforeTitle, afterPreprocessing, never };

/// Which table an answer that is neither E nor O gets.
enum class OtherModeShows { elementTable, oxideTable };

struct ScreenPosition {
    int row;
    int column;
};

struct ProgramSettings {
    const char* programName;
    const char* screenTitle;
    int titleColumn;
    DetectorReading detectorReading;
    bool asksSpectrometer;
    const char* modePrompt;
    ScreenPosition modePosition;
    ScreenPosition hardCopyPosition;
    ScreenPosition sampleNamePosition;
    ConditionForms conditionForms;
    ElementTableForm tableForm;
    bool clearsBeforeElementMode;   ///< element mode clears the screen before the computation
    bool ratioHeadingPerEntry;      ///< the oxide-mode heading is drawn with each entry
    OtherModeShows screenForOtherMode;
    OtherModeShows reportForOtherMode;
    TableLayout elementTable;
    TableLayout oxideTable;
    ReportSettings report;
    bool refusesAllZeroIntensities;
    InputCheck checkInput;
    Computation compute;
};

}  // namespace xq
