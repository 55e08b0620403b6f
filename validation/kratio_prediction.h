// What a correction predicts for one row of the k-ratio database, and the identification of the
// row's elements and line as the suite's element tables see them.
#pragma once

#include <string>

#include "core/records.h"
#include "validation/kratio_database.h"

namespace xq {

/// The k-ratio a correction predicts at the row's known composition, relative to the pure
/// emitter, with the intensity factors (each the specimen's against the pure emitter's) whose
/// product with C gives it up to rounding; or why the row has no prediction.
struct KRatioPrediction {
    bool evaluated = false;
    std::string skipReason;  ///< when not evaluated
    float kRatio = 0;        ///< predicted k-ratio
    float ratio = 0;         ///< predicted over measured k-ratio
    float zFactor = 0;       ///< atomic-number intensity factor
    float aFactor = 0;       ///< absorption intensity factor
    float fFactor = 0;       ///< fluorescence intensity factor
    float pureFFactor = 1;   ///< the pure emitter's own fluorescence factor, where the model has one
    float overvoltage = 0;   ///< E0 / Ec, by the correction's own edge of the line's shell
    float lineEnergy = 0;    ///< keV, the correction's own energy of the line
};

KRatioPrediction skippedPrediction(const std::string& reason);

/// The element entry of a symbol and line text, identified as the programs do: the symbol in
/// upper case, its atomic number from the symbol table (0 when it is not there).
ElementEntry identifiedEntry(const std::string& symbol, const std::string& lineText, float lineCode);

/// The suite's line text of a database family: "K  ", "L  " or "M  ".
std::string lineTextOf(const std::string& family);

inline constexpr const char* emitterUnknown = "emitter not in the symbol table";
inline constexpr const char* matrixUnknown = "matrix not in the symbol table";
inline constexpr const char* lineNotExcited = "line not excited: beam energy at or below the edge";

}  // namespace xq
