// Spectra of unknowns and standards at known compositions, made the way an instrument would:
// each element's alpha-group counts are what the pure element emits from physics (cross section,
// yields, stopping, backscatter, absorption), recorded by the default detector into its solid
// angle over the dose, times the k-ratio the XPP model predicts for the material against the pure
// element, drawn with the project's simulator (continuum, detector response, Poisson noise from a
// fixed draw number). The pure elements' yields thus differ as a real detector's do, so that the
// same spectra serve the analysis against standards and the one without.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "detector/detector_model.h"
#include "spectrum/simulator.h"
#include "standardless/standardless_quantifier.h"
#include "standards/material_text.h"
#include "standards/measured_spectrum.h"
#include "standards/standard_references.h"
#include "xpp/xpp.h"

namespace xq::standards::testing {

inline constexpr spectrum::Calibration simulatedCalibration{-25, 10, 128};
inline constexpr double simulatedSolidAngleSr = 0.01;  ///< the detector's, written as SOLIDANGLE

struct Measurement {
    double beamKv = 15;
    double takeOffDeg = 35;
    double liveTimeS = 60;
    double probeCurrentNa = 1;
    double continuumAt1Kev = 400;  ///< continuum counts per channel at 1 keV, per 60 nA s
    std::optional<std::uint64_t> drawNumber = 1;  ///< none: the expected counts, without noise
    spectrum::Calibration calibration = simulatedCalibration;
};

/// A material of oxides given by their mass fractions: {{"SiO2", 0.5}, {"Al2O3", 0.15}, ...}.
inline xpp::Material oxideMaterial(const std::vector<std::pair<std::string, double>>& oxides) {
    xpp::Material material;
    for (const auto& [formula, share] : oxides)
        for (const xpp::Constituent& c : parseMaterial(formula)) {
            bool found = false;
            for (xpp::Constituent& m : material)
                if (m.atomicNumber == c.atomicNumber) m.massFraction += share * c.massFraction, found = true;
            if (!found) material.push_back({c.atomicNumber, share * c.massFraction});
        }
    return material;
}

/// The glass of the example "Against standards": 50 SiO2, 15 Al2O3, 10 MgO, 15 CaO, 10 FeO wt %.
inline xpp::Material exampleGlass() {
    return oxideMaterial({{"SiO2", 0.50}, {"Al2O3", 0.15}, {"MgO", 0.10}, {"CaO", 0.15}, {"FeO", 0.10}});
}

/// Alpha counts of every element of `material` in its measured family, over `dose` (nA s).
inline std::vector<spectrum::SimulatedFamily> simulatedFamilies(const xpp::Material& material, const Measurement& m,
                                                                double dose) {
    const std::size_t channels = 2048;
    standardless::StandardlessSetup setup;
    setup.conditions = {m.beamKv, m.takeOffDeg};
    setup.detector = detector::namedDetector(detector::defaultDetectorName);
    setup.detector.solidAngleSr = simulatedSolidAngleSr;
    setup.electrons = dose * physics::electronsPerNanoCoulomb;
    std::vector<spectrum::FamilyLines> families;
    for (const xpp::Constituent& c : material) {
        const LineFamily f = measuredFamilyOf(c.atomicNumber, m.beamKv, m.calibration, channels);
        families.push_back(spectrum::lineFamilyOf(c.atomicNumber, f));
        setup.lines.push_back({{c.atomicNumber, f, xpp::LineBranch::alpha}, std::nullopt});
    }
    const std::vector<double> counts = standardless::predictedValues(standardless::StandardlessQuantifier(setup), material);
    std::vector<spectrum::SimulatedFamily> simulated;
    for (std::size_t i = 0; i < families.size(); ++i) simulated.push_back({families[i], counts[i]});
    return simulated;
}

/// The spectrum of `material` measured as `m` says.
inline MeasuredSpectrum simulatedSpectrum(const std::string& label, const xpp::Material& material, const Measurement& m) {
    const double dose = m.liveTimeS * m.probeCurrentNa;
    spectrum::SimulationSettings settings;
    settings.calibration = m.calibration;
    settings.beamKv = m.beamKv;
    settings.continuumAt1KevPerChannel = m.continuumAt1Kev * dose / 60;
    std::vector<double> counts = spectrum::expectedSpectrum(settings, simulatedFamilies(material, m, dose));
    if (m.drawNumber) counts = spectrum::poissonDraw(counts, *m.drawNumber);
    MeasuredSpectrum s;
    s.label = label;
    s.counts = counts;
    s.offsetEv = m.calibration.offsetEv;
    s.gainEv = m.calibration.gainEv;
    s.beamKv = m.beamKv;
    s.takeOffDeg = m.takeOffDeg;
    s.fwhmMnKaEv = m.calibration.fwhmMnKaEv;
    s.liveTimeS = m.liveTimeS;
    s.dose = dose;
    return s;
}

/// The same as an EMSA file's text, with its PROBECUR.
inline std::string simulatedEmsaText(const MeasuredSpectrum& s, double probeCurrentNa) {
    spectrum::EmsaSpectrum file;
    file.title = s.label;
    file.counts = s.counts;
    file.offsetEv = s.offsetEv;
    file.gainEv = s.gainEv;
    file.beamKv = s.beamKv;
    file.takeOffDeg = s.takeOffDeg;
    file.liveTimeS = s.liveTimeS;
    file.fwhmMnKaEv = s.fwhmMnKaEv;
    file.solidAngleSr = simulatedSolidAngleSr;
    std::string text = spectrum::emsaText(file);
    const std::size_t at = text.find("#SPECTRUM");
    char line[64];
    std::snprintf(line, sizeof line, "#PROBECUR    : %.17g\n", probeCurrentNa);
    return text.insert(at, line);
}

}  // namespace xq::standards::testing
