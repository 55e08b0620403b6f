// The standardless analysis of one measured spectrum: the detector chosen (named, from the file's
// keywords when plausible, else the stated default), the elements named or found in the spectrum,
// their line families fitted, and the composition from physics.
//
// Errors, one convention for the module (this header, the quantifier, the element finder, the
// detector calibration and the error bands): the inputs are checked first, where they enter (the
// spectrum's beam energy, take-off angle and resolution present; the resolution above 0 where the
// finder takes it; the dose and the solid angle above 0 and finite, a value and a sigma per line,
// finite, where the quantifier is made and applied; a calibrating standard's dose and counts above
// 3 sigma), with the ranges of the beam and the angle checked by the spectrum fit and the XPP
// correction (xpp/xpp.h) before any result is formed from them. A ratio whose divisor those checks
// do not bound goes through core/checked_math.h, naming the quantity: a k-ratio against the
// computed pure element or a standard, a calibration's measured over predicted counts and its
// logarithm, the fitted solid angle. The finder's ratios, which only rank peaks and candidates,
// are guarded where they are formed (a sigma above 0, a window of one channel at least, a total
// above 0). Each stored result (mass fraction and its sigma, atomic and oxide per cents, k-ratio,
// efficiency, error band, totals) has a final finite check (storeFloat). Every fault is an
// AnalysisError naming the line, the element or the file; no inf or nan leaves the module.
#pragma once

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "detector/detector_keywords.h"
#include "detector/detector_model.h"
#include "spectrum/emsa_file.h"
#include "spectrum/line_data.h"
#include "spectrum/spectrum_fit.h"
#include "standardless/standardless_quantifier.h"
#include "standards/measured_spectrum.h"
#include "standards/standards_analysis.h"

namespace xq::standardless {

struct SpectrumAnalysisOptions {
    std::vector<int> elements;              ///< the elements to quantify; empty: found in the spectrum
    std::vector<int> strip;                 ///< fitted, not reported
    std::optional<int> byDifference;
    bool oxides = false;                    ///< oxygen by stoichiometry from the cations
    std::map<int, double> oxygenRatios;     ///< given ratios; others from usualOxygenRatio
    double (*usualOxygenRatio)(int atomicNumber) = nullptr;
    std::optional<detector::DetectorModel> detector;  ///< --detector-model; none: keywords or default
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    std::optional<double> takeOffDeg;       ///< in place of the file's ELEVANGLE
    std::optional<double> resolutionEv;     ///< in place of the file's FWHMMNKA
    /// Elements measured against a standard, mixed with the rest: each k-ratio is the element's
    /// line counts per dose in the unknown over those in its standard, both fitted with the same
    /// line profiles; the others against the computed pure element. Their elements are quantified
    /// whether given in `elements` or not.
    std::vector<standards::StandardUse> standards;
    standards::DoseRule doseRule = standards::DoseRule::liveTimeTimesProbeCurrent;
};

/// The detector a spectrum is analysed with, and a note saying where it comes from.
struct ChosenDetector {
    detector::DetectorModel model;
    std::vector<std::string> notes;
};
ChosenDetector chooseDetector(const spectrum::EmsaSpectrum& spectrum, const std::optional<detector::DetectorModel>& named);

/// The detector keywords of a spectrum file.
detector::DetectorKeywords detectorKeywordsOf(const spectrum::EmsaSpectrum& spectrum);

/// Electrons of the measurement: LIVETIME (s) x PROBECUR (nA), when the file gives both.
std::optional<double> electronsOf(const spectrum::EmsaSpectrum& spectrum);

/// The line family quantified for an element at the beam energy (keV): K when its edge lies below
/// E0 / 1.5, else L, else M; nothing when none is excited. A family whose alpha line lies above
/// topEv (the spectrum's last energy, eV) is passed over: at 200 kV Pt's K shell is excited, but
/// its K lines lie beyond a spectrum that ends at 40 keV, and its L lines are the ones measured.
std::optional<LineFamily> quantifiedFamily(int atomicNumber, double beamKv,
                                           double topEv = std::numeric_limits<double>::infinity());

struct FittedLine {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
    double counts = 0;  ///< net counts of the alpha group
    double sigma = 0;
    std::string standard;          ///< the measured standard's label; empty: the computed pure element
    std::string standardMaterial;  ///< the standard's material as given ("" for the pure element)
};

struct SpectrumAnalysis {
    std::vector<FittedLine> lines;   ///< the quantified lines, in the order of the result's elements
    StandardlessResult result;
    /// The fit the lines' counts come from, to fit other spectra of the same kind (a map's pixels:
    /// spectrum::FamilyFit(families, calibration, weighting, fitSetup)), and per quantified line
    /// its family's index.
    std::vector<spectrum::FamilyLines> families;
    spectrum::Calibration calibration;
    spectrum::FitSetup fitSetup;
    std::vector<std::size_t> lineFamilies;
    /// What the quantifier of the lines was prepared with.
    StandardlessSetup setup;
    std::string detectorName;
    std::vector<std::string> notes;  ///< detector choice, elements found, calibration
    double beamKv = 0;
    double takeOffDeg = 0;
};

/// The analysis of one spectrum; throws for a spectrum without BEAMKV, ELEVANGLE (and no take-off
/// given), FWHMMNKA (and no resolution given), or with no element to quantify.
SpectrumAnalysis analyseSpectrum(const spectrum::EmsaSpectrum& spectrum, const SpectrumAnalysisOptions& options);

}  // namespace xq::standardless
