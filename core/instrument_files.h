// The instrument files: spt.dat (detector layers) and Cond.dat (beam and geometry).
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "core/method.h"
#include "core/records.h"

namespace xq {

/// Reads the four layer thicknesses; the first three are micrometres in the file, kept in cm.
DetectorLayers readDetectorLayers(const std::filesystem::path& directory);

/// Reads voltage, tilt, take-off angle and the spare value in the program's forms.
AnalysisConditions readConditions(const std::filesystem::path& directory, const ConditionForms& forms);

/// The same readings from a file's bytes; `label` names the file in messages.
DetectorLayers detectorLayersFromText(const std::string& label, const std::string& bytes);
AnalysisConditions conditionsFromText(const std::string& label, const std::string& bytes, const ConditionForms& forms);

/// The same from the four values as the files hold them (spt.dat: three thicknesses in
/// micrometres and the crystal in cm; Cond.dat: kV, tilt and take-off in degrees, the spare value).
DetectorLayers detectorLayersFromValues(const std::array<float, 4>& values);
AnalysisConditions conditionsFromValues(const std::array<float, 4>& values, const ConditionForms& forms);

/// Volts for an accelerating voltage in kV, corrected at 30000 V and above.
float voltageInVolts(float voltageKv);

}  // namespace xq
