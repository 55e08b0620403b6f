// A detector described by a spectrum file's keywords (EMSA #EDSDET, #TBEWIND, #TAUWIND ...),
// taken only when the values describe a detector that can exist: writers fill these keywords
// unevenly, and a value such as 30 um of aluminium (#TALWIND 0.003) describes no window that
// passes O K. A description that fails the check is set aside with a note saying why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "detector/detector_model.h"

namespace xq::detector {

/// The keywords as a file gives them: thicknesses in cm, the solid angle in sr.
struct DetectorKeywords {
    std::optional<std::string> detectorType;  ///< EDSDET: SIBEW, SIUTW, SIWLS, GE...
    std::optional<double> berylliumWindowCm;  ///< TBEWIND
    std::optional<double> goldCm;             ///< TAUWIND
    std::optional<double> deadLayerCm;        ///< TDEADLYR
    std::optional<double> crystalCm;          ///< TACTLYR
    std::optional<double> aluminiumWindowCm;  ///< TALWIND
    std::optional<double> polymerWindowCm;    ///< TPYWIND
    std::optional<double> boronNitrideWindowCm;  ///< TBNWIND
    std::optional<double> diamondWindowCm;    ///< TDIWIND
    std::optional<double> hydrocarbonWindowCm;   ///< THCWIND
    std::optional<double> solidAngleSr;       ///< SOLIDANGLE
};

/// The largest thickness (cm) of each kind of layer that a real detector has.
inline constexpr double plausibleBerylliumCm = 30e-4;
inline constexpr double plausibleThinWindowCm = 2e-4;  ///< polymer, boron nitride, diamond, hydrocarbon
inline constexpr double plausibleAluminiumCm = 0.2e-4;
inline constexpr double plausibleGoldCm = 0.1e-4;
inline constexpr double plausibleDeadLayerCm = 1e-4;
/// The active crystal lies within these (cm).
inline constexpr double thinnestCrystalCm = 50e-4;
inline constexpr double thickestCrystalCm = 1.5;

struct KeywordDetector {
    std::optional<DetectorModel> detector;  ///< none: the keywords do not describe one, or not plausibly
    std::vector<std::string> notes;         ///< why the keywords were set aside, or what was assumed
};

/// The detector the keywords describe, when they describe a window (a window keyword or EDSDET) and
/// every value is plausible. Layers missing from the keywords are those of the built-in SDD (0.1 um
/// dead layer, 450 um active silicon); a polymer window given without a grid has none.
KeywordDetector detectorFromKeywords(const DetectorKeywords& keywords);

}  // namespace xq::detector
