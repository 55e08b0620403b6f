// The thin-film analysis of spectra, prepared once for a set of k-factors or standards and
// applied to every unknown: the lines measured, their sensitivities from the source chosen, the
// net counts fitted in each detector's spectrum of the unknown, and the composition with the
// mass thickness.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "films/film_quantification.h"
#include "films/film_sensitivities.h"
#include "films/film_spectra.h"
#include "xpp/material.h"

namespace xq::films {

/// A thin standard: a film of known composition (and, for the zeta method, mass thickness),
/// standing for one element; one spectrum per detector, in the detectors' order.
struct FilmStandard {
    int atomicNumber = 0;
    std::optional<LineFamily> family;
    std::vector<FilmSpectrum> spectra;
    xpp::Material material;                 ///< empty: the pure element
    std::string materialText;               ///< as written ("" for the pure element)
    std::optional<double> massThickness;    ///< g/cm2
};

/// Where the sensitivities come from.
enum class SensitivitySource { standards, kFactorTable, given };

struct FilmRecipe {
    FilmMethod method = FilmMethod::cliffLorimer;
    SensitivitySource source = SensitivitySource::standards;
    /// The elements measured (standards: each standard's element, in order; else these), with
    /// their families where named (none: chosen from the beam energy).
    std::vector<int> elements;
    std::vector<std::optional<LineFamily>> families;
    std::vector<FilmStandard> standards;
    std::optional<KFactorTable> kFactors;
    /// SensitivitySource::given: per detector, one sensitivity per element (computed from
    /// physics by the caller for the lines filmLines gives).
    std::vector<std::vector<Measured>> givenSensitivities;
    std::vector<int> strip;                        ///< fitted and not reported
    std::vector<xpp::OxygenRatio> oxygenByStoichiometry;
    std::vector<xpp::OxygenRatio> oxideRatios;
    std::optional<double> massThickness;           ///< g/cm2, the ratio method's absorption
    std::optional<double> densityGcm3;
    bool absorption = true;                        ///< false: no absorption correction at all
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    SpectrumOverrides overrides;                   ///< for the unknowns and the standards
    std::optional<int> reference;                  ///< the k-factors' reference element (default: the first)
};

/// What one unknown gives.
struct FilmReport {
    std::string label;
    double beamKv = 0;
    std::vector<FilmLine> lines;
    std::vector<std::vector<Measured>> counts;         ///< [detector][line]
    std::vector<std::vector<Measured>> sensitivities;  ///< [detector][line]
    std::vector<Measured> kFactors;                    ///< first detector, relative to the reference
    std::size_t reference = 0;
    std::vector<Measured> zetaFactors;                 ///< first detector (zeta method), g/cm2 per count per nA s
    std::vector<double> sinePsi;                       ///< per detector
    double dose = 0;                                   ///< the first detector's
    FilmResult result;
    std::vector<std::string> notes;
};

/// The lines measured for the recipe's elements on the spectrum `first` (families chosen from
/// its beam energy where not named).
std::vector<FilmLine> filmLines(const FilmRecipe& recipe, const FilmSpectrum& first);

class FilmAnalysis {
public:
    /// Checks the recipe and forms the sensitivities, on the lines of `firstUnknown` (one
    /// spectrum per detector). A standard at another beam energy than the unknown is refused.
    FilmAnalysis(FilmRecipe recipe, const std::vector<FilmSpectrum>& firstUnknown);

    /// One unknown, one spectrum per detector in the order of the first.
    FilmReport analyse(const std::vector<FilmSpectrum>& unknown) const;

    /// The parts of analyse() for counts fitted elsewhere (a map's pixels): the film's setup for an
    /// unknown of these spectra, and each detector's measurement of it without its counts (its
    /// place, sensitivities and dose). quantifyFilm(setup, detectors) with the counts filled in is
    /// what analyse() gives.
    FilmSetup setupFor(const std::vector<FilmSpectrum>& unknown) const;
    std::vector<DetectorMeasurement> detectorsFor(const std::vector<FilmSpectrum>& unknown) const;

    const std::vector<FilmLine>& lines() const { return lines_; }
    const std::vector<std::vector<Measured>>& sensitivities() const { return sensitivities_; }
    std::size_t reference() const { return reference_; }
    const FilmRecipe& recipe() const { return recipe_; }

private:
    FilmRecipe recipe_;
    std::vector<FilmLine> lines_;
    std::size_t reference_ = 0;
    double beamKv_ = 0;
    std::vector<std::vector<Measured>> sensitivities_;  ///< [detector][line]
    std::vector<std::string> notes_;
};

/// Refuses a spectrum measured at another beam energy than the unknown (0.1 %).
void checkBeamEnergy(const FilmSpectrum& unknown, const FilmSpectrum& other);

}  // namespace xq::films
