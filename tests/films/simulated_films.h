// Spectra of thin films of known composition, mass thickness and tilt, made the way a TEM
// records them: each line's alpha-group counts are its sensitivity times the dose, the mass
// fraction, the mass thickness and the film's absorption towards the detector, drawn with the
// project's simulator (continuum, detector response, Poisson noise of a fixed draw number).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "physics/line_intensity.h"
#include "detector/detector_model.h"
#include "films/computed_sensitivities.h"
#include "films/film_analysis.h"
#include "spectrum/emsa_file.h"
#include "spectrum/simulator.h"
#include "standards/standard_references.h"

namespace xq::films::testing {

inline constexpr spectrum::Calibration filmCalibration{-20, 10, 130};

/// A made-up detector's sensitivity (counts per nA s, g/cm2 and mass fraction) of each line:
/// smooth in Z, as a real one is, but from no physics.
inline double madeUpSensitivity(const FilmLine& line) {
    return 4e12 * (1 + 0.04 * line.atomicNumber) / (line.family == LineFamily::K ? 1 : 2.5);
}

/// The solid angle (sr) of the detector the physics-made spectra are recorded with.
inline constexpr double physicsSolidAngleSr = 0.12;

/// The sensitivity physics gives a line at 200 kV in an SDD behind the polymer window on a Si grid.
inline double physicsSensitivity(const FilmLine& line) {
    static const detector::DetectorModel detector = detector::namedDetector("polymer-si-grid");
    return computedSensitivities({line}, 200, detector, physicsSolidAngleSr).front().value;
}

struct FilmSample {
    xpp::Material material;
    double massThickness = 25e-6;  ///< g/cm2
    FilmTilt tilt;
    DetectorPlacement placement{20, 0};
    double beamKv = 200;
    double liveTimeS = 100;
    double probeCurrentNa = 1;
    double continuumAt1Kev = 30;
    std::optional<std::uint64_t> drawNumber = 1;  ///< none: the expected counts
    double (*sensitivity)(const FilmLine&) = madeUpSensitivity;
};

/// The line of each element of the sample as the analysis measures it.
inline FilmLine measuredLine(int z, double beamKv) {
    return {z, standards::measuredFamilyOf(z, beamKv, filmCalibration, 2048)};
}

/// Alpha counts of every element of the sample.
inline std::vector<double> sampleCounts(const FilmSample& s) {
    const double dose = s.liveTimeS * s.probeCurrentNa;
    const double sine = exitSine(s.tilt, s.placement, "detector");
    std::vector<double> counts;
    for (const xpp::Constituent& c : s.material) {
        const FilmLine line = measuredLine(c.atomicNumber, s.beamKv);
        const double a = physics::thinFilmAbsorption(filmMac(line, s.material, xpp::MacTable::heinrich) / sine, s.massThickness);
        counts.push_back(s.sensitivity(line) * dose * c.massFraction * s.massThickness * a);
    }
    return counts;
}

/// The sample's spectrum as an EMSA file holds it.
inline spectrum::EmsaSpectrum sampleSpectrum(const FilmSample& s, const std::string& title) {
    spectrum::SimulationSettings settings;
    settings.calibration = filmCalibration;
    settings.beamKv = s.beamKv;
    settings.continuumAt1KevPerChannel = s.continuumAt1Kev * s.liveTimeS * s.probeCurrentNa / 100;
    std::vector<spectrum::SimulatedFamily> families;
    const std::vector<double> counts = sampleCounts(s);
    for (std::size_t i = 0; i < s.material.size(); ++i) {
        const FilmLine line = measuredLine(s.material[i].atomicNumber, s.beamKv);
        families.push_back({spectrum::lineFamilyOf(line.atomicNumber, line.family), counts[i]});
    }
    const std::vector<double> expected = spectrum::expectedSpectrum(settings, families);
    spectrum::EmsaSpectrum e;
    e.title = title;
    e.counts = s.drawNumber ? spectrum::poissonDraw(expected, *s.drawNumber) : expected;
    e.offsetEv = filmCalibration.offsetEv;
    e.gainEv = filmCalibration.gainEv;
    e.beamKv = s.beamKv;
    e.takeOffDeg = s.placement.elevationDeg;
    e.tiltDeg = s.tilt.alphaDeg;
    e.liveTimeS = s.liveTimeS;
    e.fwhmMnKaEv = filmCalibration.fwhmMnKaEv;
    e.probeCurrentNa = s.probeCurrentNa;
    e.azimuthDeg = s.placement.azimuthDeg;
    e.yTiltDeg = s.tilt.betaDeg;
    return e;
}

/// The sample's spectrum as the analysis takes it.
inline FilmSpectrum sampleFilmSpectrum(const FilmSample& s, const std::string& label, bool needsDose = true) {
    return filmSpectrum(sampleSpectrum(s, label), label, {}, needsDose);
}

}  // namespace xq::films::testing

