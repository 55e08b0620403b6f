// The energy-dispersive detector as the standardless analysis sees it: the window (layers and an
// optional support grid), the contact, the dead layer and the active thickness, the solid angle,
// and a smooth correction of the efficiency fitted to measured standards.
//
//   DetectorModel d = namedDetector("polymer-si-grid");
//   double eps = efficiency(d, 0.525);     // share of O K photons that the detector records
//
// Errors, one convention for the module (this header, the detector file and the keywords): the
// inputs are checked first, where a layer or a detector is made (layerOf: a formula of elements up
// to uranium in the form xraylib reads, a density above 0 and a thickness of at least 0, finite;
// readDetectorFile besides: finite numbers, an open fraction from 0 to 1, a crystal thicker than 0,
// a solid angle above 0 and within fullSolidAngleSr, correction energies above 0 in rising order;
// the spectrum's keywords only when plausible, a solid angle of 0 as unknown) and where an
// attenuation or efficiency is asked (a photon energy above 0, finite). Each transmission is then
// the exponential of a product those checks keep at or below 0, from 0 to 1 with no further check
// (a layer of thickness 0 passes everything, never infinity times 0); the fitted correction goes
// through checkedExp. Every fault is an AnalysisError naming the layer, the file's line or the
// quantity; no inf or nan leaves the module.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xpp/material.h"

namespace xq::detector {

/// The whole sphere about the specimen (sr): no detector's solid angle is larger.
inline constexpr double fullSolidAngleSr = 4 * 3.14159265358979;

/// One absorbing layer at normal incidence.
struct Layer {
    std::string formula;        ///< as written: "Be", "Al", "C10H8O4N"
    xpp::Material composition;  ///< its elements and mass fractions (hydrogen included)
    double densityGcm3 = 0;
    double thicknessCm = 0;
};

/// A layer from its formula (xraylib's parser: "C10H8O4N", "Si3N4"), density and thickness;
/// throws for a formula xraylib cannot read, a density not above 0 or a negative thickness.
Layer layerOf(const std::string& formula, double densityGcm3, double thicknessCm);

/// A window's support grid: photons through its openings pass freely, the rest cross the grid.
struct SupportGrid {
    Layer layer;
    double openFraction = 1;
};

/// A smooth correction of the modelled efficiency: the factor exp(sum c_k x^k), x = ln(E / 1 keV),
/// with E held within the energies of the standards it was fitted to.
struct EfficiencyCorrection {
    std::vector<double> coefficients;  ///< c_0, c_1, ...; empty: no correction
    double lowestKeV = 0;
    double highestKeV = 0;

    double factor(double energyKeV) const;
};

struct DetectorModel {
    std::string name;              ///< "polymer-si-grid", a file's name, "the spectrum's keywords"
    std::vector<Layer> window;     ///< the window's layers, outermost first; empty: windowless
    std::optional<SupportGrid> grid;
    std::vector<Layer> contact;    ///< front contact (gold, aluminium, nickel)
    double deadLayerCm = 0;        ///< inactive silicon (or germanium) at the front of the crystal
    Layer crystal;                 ///< the active layer: its material and thickness
    std::optional<double> solidAngleSr;  ///< above 0 and at most fullSolidAngleSr
    EfficiencyCorrection correction;
};

/// The share of the photons of energy E (keV) that reach the detector's window and are recorded:
/// window x grid x contact x dead layer x absorption in the active layer x correction.
double efficiency(const DetectorModel& detector, double energyKeV);

/// The same without the fitted correction: the model's physics alone.
double modelledEfficiency(const DetectorModel& detector, double energyKeV);

/// The transmission of the window alone (layers and grid).
double windowTransmission(const DetectorModel& detector, double energyKeV);

/// Mass attenuation coefficient (cm²/g) of a layer's material (xraylib's CS_Total).
double layerAttenuation(const Layer& layer, double energyKeV);

/// The built-in detectors: a silicon drift detector (0.1 um dead layer, 450 um active silicon, no
/// contact layer) behind one of the common windows.
inline constexpr const char* builtInDetectorNames[] = {"polymer-si-grid", "polymer-c-grid", "beryllium-5um",
                                                        "beryllium-8um", "beryllium-12um", "windowless"};
/// The detector analysed when nothing describes it: the SDD behind a polymer window on a Si grid.
inline constexpr const char* defaultDetectorName = "polymer-si-grid";

/// A built-in detector by name; nothing for another name.
std::optional<DetectorModel> builtInDetector(const std::string& name);

/// A built-in detector or else an AnalysisError listing the names.
DetectorModel namedDetector(const std::string& name);

}  // namespace xq::detector
