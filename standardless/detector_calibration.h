// A detector's efficiency corrected to measured standards: each standard's line counts per
// electron against what the detector model and the physics predict for it, and a smooth factor
// exp(c0 + c1 x + c2 x²), x = ln(E / keV), fitted through those ratios. The corrected detector
// serves later standardless analyses ("remote standards"): other days and other beam energies,
// the counts scaled by each spectrum's own dose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "detector/detector_model.h"
#include "spectrum/emsa_file.h"
#include "xpp/mass_absorption.h"
#include "xpp/material.h"

namespace xq::standardless {

struct CalibrationStandard {
    int atomicNumber = 0;
    spectrum::EmsaSpectrum spectrum;  ///< needs BEAMKV, ELEVANGLE, LIVETIME and PROBECUR
    xpp::Material material;           ///< empty: the pure element
    std::string label;                ///< the file, for messages and the report
};

struct CalibrationOptions {
    std::optional<double> resolutionEv;
    std::optional<double> takeOffDeg;
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    std::string name;  ///< the corrected detector's name
};

struct CalibrationPoint {
    int atomicNumber = 0;
    std::string line;        ///< "SI Ka"
    std::string label;
    double energyKeV = 0;
    double beamKv = 0;
    double measured = 0;     ///< net counts of the line
    double sigma = 0;
    double predicted = 0;    ///< by the model before correction, at the standard's dose
    double corrected = 0;    ///< by the corrected model
};

struct DetectorCalibration {
    detector::DetectorModel detector;  ///< the corrected model
    std::vector<CalibrationPoint> points;
    double rmsBefore = 0;  ///< root mean square of ln(measured / predicted), before and after
    double rmsAfter = 0;
    std::vector<std::string> notes;
};

/// The correction of `start` to the standards: a constant with one line energy, a slope in ln E
/// with two, a quadratic with three or more. Where the standards' files give no SOLIDANGLE and the
/// model has none, the fitted constant becomes the model's solid angle (counts per electron per
/// unit of the physics' photons per sr). Throws for a standard without dose or whose element's
/// line has no counts.
DetectorCalibration calibrateDetector(const detector::DetectorModel& start, const std::vector<CalibrationStandard>& standards,
                                      const CalibrationOptions& options);

}  // namespace xq::standardless
