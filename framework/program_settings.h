// Everything in which the four programs differ, as one record per program: the screen, the
// dialogue and the report, and the method they run.
#pragma once

#include <string>

#include "framework/element_table.h"
#include "core/instrument_files.h"
#include "core/method.h"
#include "core/records.h"
#include "framework/report.h"
#include "framework/result_table.h"

namespace xq {

inline constexpr const char* modePrompt = "Elements or oxides (e/o) : ";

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
    bool clearsBeforeElementMode;   ///< element mode clears the screen before the computation
    bool ratioHeadingPerEntry;      ///< the oxide-mode heading is drawn with each entry
    OtherModeShows screenForOtherMode;
    OtherModeShows reportForOtherMode;
    TableLayout elementTable;
    TableLayout oxideTable;
    ReportSettings report;
    /// The method: what is read and refused, and the computation.
    const MethodDefinition* method;
};

}  // namespace xq
