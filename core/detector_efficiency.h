// Fraction of a line's photons recorded by the silicon detector behind its
// beryllium window, gold contact layer and silicon dead layer.
#pragma once

#include <string>

#include "core/records.h"

namespace xq {

/// Mass absorption coefficients (cm2/g) of the detector materials for one line energy.
struct DetectorAbsorption {
    float wavelength = 0;  ///< angstrom
    float muBeryllium = 0;
    float muSilicon = 0;
    float muGold = 0;
};

/// Coefficients of beryllium, silicon and gold at lineEnergy (keV). goldConstant is the
/// program's first factor of the gold coefficient between 1.487 and 2.2057 keV.
DetectorAbsorption detectorAbsorptionAt(float lineEnergy, double goldConstant);

/// Detector efficiency for a line of lineEnergy (keV), seen at take-off angle takeOffRad:
/// every layer thickness is divided by the cosine of the angle to give the path length.
float detectorEfficiency(float lineEnergy, float takeOffRad, const DetectorLayers& layers,
                         double goldConstant);

/// Refuses an efficiency of 0 for the line named `line` at lineEnergy (keV): a detector that
/// records none of a line would only surface later as a division by zero.
void requireRecordedLine(float efficiency, float lineEnergy, const std::string& line);

}  // namespace xq
