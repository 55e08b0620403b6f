// The composition (and mass thickness) of a thin film from the net counts of its lines: the
// ratio (Cliff-Lorimer) method and the zeta-factor method, with the absorption of each line in
// the film on its path to each detector, iterated with the composition and the mass thickness.
//
// Both methods rest on one model of the counts of line i in detector d:
//   I(i, d) = S(i, d) x D(d) x C(i) x rho t x A(i, d),
// S the line's sensitivity in that detector (counts per unit dose, per g/cm2 and per unit mass
// fraction: the reciprocal zeta factor), D the dose, C the mass fraction, A the absorption factor
// of the film (film_geometry.h). The zeta method knows S absolutely and gives C and rho t
// together; the ratio method knows S up to one common scale (the reciprocal k-factors) and
// normalises the fractions to 1, with rho t given for the absorption or none (no absorption).
// Several detectors combine as the sum of their counts over the sum of their expected counts per
// unit C rho t: C(i) rho t = sum_d I(i, d) / sum_d S(i, d) D(d) A(i, d).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "films/film_geometry.h"
#include "spectrum/line_data.h"
#include "xpp/mass_absorption.h"
#include "xpp/xpp.h"

namespace xq::films {

/// A measured line: the alpha group of an element's K, L or M family.
struct FilmLine {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
};

/// "FE K".
std::string nameOf(const FilmLine& line);

/// A value with its one-sigma uncertainty.
struct Measured {
    double value = 0;
    double sigma = 0;
};

/// One detector's measurement of the film.
struct DetectorMeasurement {
    std::string name;                   ///< for messages: "the detector of a.msa"
    DetectorPlacement placement;
    std::vector<Measured> counts;       ///< net counts of each line, in line order
    /// Each line's sensitivity in this detector (counts per dose unit, g/cm2 and mass fraction);
    /// for the ratio method on any scale common to every line and detector.
    std::vector<Measured> sensitivities;
    double dose = 1;                    ///< the film's dose in this detector (nA s); 1 for the ratio method
};

enum class FilmMethod { cliffLorimer, zeta };

/// An absorption factor below this warns: the film is too thick for a thin-film correction to
/// be trusted (more than a fifth of the line absorbed).
inline constexpr double lowestTrustedAbsorption = 0.8;

struct FilmSetup {
    std::vector<FilmLine> lines;
    FilmMethod method = FilmMethod::cliffLorimer;
    FilmTilt tilt;
    /// Ratio method: the film's mass thickness (g/cm2) for the absorption correction; none: the
    /// lines are taken as unabsorbed.
    std::optional<double> massThickness;
    bool absorption = true;  ///< false: every line taken as unabsorbed, whatever the method
    /// Oxygen from the cations (oxygen atoms per atom); not empty: oxygen is part of the film.
    std::vector<xpp::OxygenRatio> oxygenByStoichiometry;
    /// Oxygen atoms per atom for the oxide per cents and the density rule (none: no oxides).
    std::vector<xpp::OxygenRatio> oxideRatios;
    std::optional<double> densityGcm3;  ///< given; none: from the composition (film_density.h)
    xpp::MacTable macTable = xpp::MacTable::heinrich;
};

/// One element of the film.
struct FilmElement {
    int atomicNumber = 0;
    std::optional<LineFamily> family;  ///< none: oxygen by stoichiometry
    Measured massFraction;
    Measured atomicPercent;
    std::optional<double> oxidePercent;
    std::vector<double> absorption;          ///< per detector (1 for oxygen by stoichiometry)
};

struct FilmResult {
    std::vector<FilmElement> elements;       ///< the lines in order, then oxygen by stoichiometry
    std::optional<Measured> massThickness;   ///< g/cm2: from the zeta method, or as given
    std::optional<double> densityGcm3;
    std::string densityRule;                 ///< "given", or how it was formed
    std::optional<Measured> thicknessNm;
    int iterations = 0;
    std::vector<std::string> warnings;
};

/// The composition of the film. Counts below 0 enter as 0 with a warning; every sensitivity must
/// be above 0 (an AnalysisError naming the line). The sigmas are the counting sigmas of the
/// film's counts and the sigmas of the sensitivities, carried through the whole computation by
/// central differences.
FilmResult quantifyFilm(const FilmSetup& setup, const std::vector<DetectorMeasurement>& detectors);

/// Mass absorption coefficient (cm2/g) of a film of the given composition for a line.
double filmMac(const FilmLine& line, const xpp::Material& film, xpp::MacTable table);

}  // namespace xq::films
