// Net line intensities of a spectrum and a model of the whole of it. Each line family is one
// reference profile of the detector response (Gaussian, tail and shelf, escape peaks), fitted
// jointly by the filter fit, which takes away the continuum; sum peaks of the strongest lines are
// one more reference. The continuum is then fitted to what the lines leave, as a smooth cubic
// spline, so that the model (lines plus continuum), the plot and the chi-square describe the
// counts themselves. The line shape's tail and shelf are fitted once per spectrum; the file's
// calibration is kept unless a bounded refinement lowers the chi-square clearly.
//
// Errors: every operation checks its inputs where it uses them and throws an AnalysisError naming
// the quantity; a fit's results are finite (the linear fits refuse singular systems, the searches
// treat a calibration or shape the response has no value for as unusable).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "spectrum/detector_response.h"
#include "spectrum/filter_fit.h"
#include "spectrum/line_data.h"

namespace xq::spectrum {

/// Below this energy (eV) a spectrum holds the detector's noise peak: no channel there is fitted,
/// unless the spectrum's own noise peak reaches higher (fitRangeOf).
inline constexpr double lowestFittedEv = 100;

/// Calibration refinement stays within these bounds of the file's calibration: offset (eV), gain
/// (share of the gain) and resolution (share of the FWHM at Mn Ka).
inline constexpr double offsetReachEv = 5;
inline constexpr double gainReach = 0.002;
inline constexpr double resolutionReach = 0.1;
/// A refined calibration replaces the file's, and a fitted tail and shelf the plain Gaussian, only
/// when it lowers the fit's chi-square sum by this share and by at least clearImprovementCounts
/// (noise alone lowers it by about the number of parameters moved).
inline constexpr double clearImprovementShare = 0.02;
inline constexpr double clearImprovementCounts = 25;
/// A fit is poor (poorFit) when its reduced chi-square is above this and the residual holds a peak
/// that no fitted line explains, of at least poorFitShare of the fitted lines' counts.
inline constexpr double poorFitReducedChiSquare = 3;
inline constexpr double poorFitShare = 0.003;

/// The channels the fit and the chi-square take: [first, end), energies [lowEv, highEv].
struct FitRange {
    std::size_t first = 0, end = 0;
    double lowEv = 0, highEv = 0;
    double noisePeakEndEv = 0;  ///< where the spectrum's noise peak at 0 eV ends (0: none seen)
};

/// The fitted channels of `counts`: from `lowLimitEv`, or above the end of a noise (zero) peak the
/// counts show at 0 eV where that is higher, to the last channel or the beam energy (`beamKv`, 0:
/// unknown). An AnalysisError when no channel is left.
FitRange fitRangeOf(const std::vector<double>& counts, const Calibration& calibration, double lowLimitEv,
                    double beamKv);

/// The fitted amounts of one line family.
struct LineIntensity {
    double intensity = 0;        ///< net counts of the alpha group (Ka1+Ka2, La1+La2, Ma1+Ma2)
    double sigma = 0;            ///< its one-sigma uncertainty
    double familyIntensity = 0;  ///< net counts of the whole family's photopeaks
};

/// How a family fit draws and where it fits.
struct FitSetup {
    LineShape shape;                 ///< the detector's tail and shelf
    Efficiency efficiency;           ///< the detector's efficiency within a family (empty: none)
    std::size_t firstChannel = 0;    ///< 0: the channel of lowestFittedEv
    std::size_t endChannel = 0;      ///< 0: the last channel
    std::vector<Reference> extras;   ///< more references fitted with the families (sum peaks)
};

/// The filter fit of a set of line families at one calibration, prepared once and applied to any
/// number of spectra of that calibration (a single spectrum, or every pixel of a cube). A family
/// with no line in the fitted channels takes no part in the fit and is given 0 with sigma 0.
class FamilyFit {
public:
    /// `weighting`: the counts whose variances weight the channels (the spectrum, or a cube's sum).
    FamilyFit(const std::vector<FamilyLines>& families, const Calibration& calibration,
              const std::vector<double>& weighting, const FitSetup& setup = {});

    /// The fit of the families in the spectrum: its component c is family fitted()[c], then the extras.
    const FilterFit& filterFit() const { return fit_; }
    const std::vector<std::size_t>& fitted() const { return fitted_; }
    std::size_t familyCount() const { return profiles_.size(); }
    const std::vector<FamilyProfile>& profiles() const { return profiles_; }

    std::vector<LineIntensity> intensities(const std::vector<double>& counts) const;
    /// The fitted families' counts per channel (no continuum), for the alpha-group amounts given.
    std::vector<double> model(const std::vector<double>& alphaCounts) const;

private:
    std::vector<FamilyProfile> profiles_;
    std::vector<std::size_t> fitted_;
    FilterFit fit_;
};

/// How fitSpectrum models a spectrum.
struct FitOptions {
    double beamKv = 0;                    ///< 0: unknown
    double lowLimitEv = lowestFittedEv;   ///< nothing below is fitted
    bool refine = true;                   ///< the calibration may be refined (bounded, kept only when clearly better)
    bool resolutionKnown = true;          ///< false: the calibration's FWHM is a guess, estimated from the spectrum
    std::optional<LineShape> shape;       ///< the detector's line shape, known: used, not fitted
    bool fitShape = true;                 ///< fit the tail and shelf (when no shape is given)
    bool sumPeaks = true;                 ///< fit the sum (pile-up) peaks of the strongest lines
    Efficiency efficiency;                ///< the detector's efficiency within a family (empty: none)
};

struct SpectrumFit {
    Calibration calibration;               ///< as used
    bool calibrationRefined = false;       ///< the file's calibration was replaced by a refined one
    bool resolutionEstimated = false;      ///< the FWHM was estimated from the spectrum
    LineShape shape;                       ///< the line shape used
    FitSetup setup;                        ///< the family fit the amounts come from (shape, channels, sum peaks):
                                           ///< FamilyFit(families, calibration, weighting, setup) applies it to other counts
    FitRange range;                        ///< the fitted channels
    std::vector<LineIntensity> lines;      ///< in the order of the families
    double sumPeakCounts = 0;              ///< counts in the fitted sum peaks
    double reducedChiSquare = 0;           ///< sum over the range of (counts - model)^2 / max(counts, 1), per degree of freedom
    double filteredReducedChiSquare = 0;   ///< of the filtered fit the amounts come from
    std::size_t parameters = 0;            ///< fitted: amounts, continuum coefficients, shape and calibration
    std::vector<double> lineModel;         ///< fitted line counts per channel, sum peaks included
    std::vector<double> continuum;         ///< fitted continuum per channel (0 outside the range)
    std::vector<double> model;             ///< lineModel + continuum
    std::vector<std::vector<double>> familyModels;  ///< each family's fitted counts per channel
    std::vector<double> sumPeakModel;      ///< the sum peaks' fitted counts per channel
};

/// Models `counts` with `families`: the range, the line shape (unless given), the calibration
/// (refined within offsetReachEv, gainReach, resolutionReach, kept only when it lowers the
/// chi-square sum clearly; the FWHM estimated when not known), the amounts, sum peaks and continuum.
SpectrumFit fitSpectrum(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                        const Calibration& calibration, const FitOptions& options);
/// The same with the default options, the calibration refined or kept as given.
SpectrumFit fitSpectrum(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                        const Calibration& calibration, bool refine);

/// The calibration fitSpectrum would use for `counts` with the plain Gaussian line shape (refined
/// only where that is clearly better).
Calibration refineCalibration(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                              const Calibration& start);

/// A smooth estimate of the continuum under the fitted lines: counts less model, averaged over
/// `halfWindow` channels either side, not below 0.
std::vector<double> continuumEstimate(const std::vector<double>& counts, const std::vector<double>& model,
                                      std::size_t halfWindow);

/// Every family of element Z whose shell a beam of `beamKv` ionises (0: any) and whose alpha
/// group lies within [lowEv, highEv]; K, L, M in that order.
std::vector<FamilyLines> excitedFamilies(int atomicNumber, double beamKv, double lowEv, double highEv);

/// The families to fit so that `requested` are measured free of their neighbours: the requested
/// ones first, in order, then every other excited family in [lowEv, highEv] of their elements and of
/// the elements `strip` (present, not reported: a coating, a grid, a substrate).
std::vector<FamilyLines> familiesToFit(const std::vector<FamilyLines>& requested, const std::vector<int>& strip,
                                      double beamKv, double lowEv, double highEv);

/// A peak in the residual that the model does not explain, and the elements with lines there.
struct ResidualPeak {
    double energyEv = 0;
    double significance = 0;           ///< excess counts over their sigma, over one FWHM
    std::vector<std::string> lines;    ///< "Si Ka", "W Ma" ... within half a FWHM (line groups, once each)
    double excessCounts = 0;           ///< counts above the model over one FWHM
    bool atFittedLines = false;        ///< its excess is at most a quarter of the fitted lines' counts within 1.5
                                       ///< FWHM: a line drawn a little off (its tail, its weight), not a missing one
};
/// The `most` largest unexplained peaks of the fit, above 5 sigma, the largest first.
std::vector<ResidualPeak> residualPeaks(const std::vector<double>& counts, const SpectrumFit& fit, double beamKv,
                                        std::size_t most = 5);

/// The fit is poor: its reduced chi-square is above poorFitReducedChiSquare and one of `peaks` does
/// not lie at the fitted lines and holds at least poorFitShare of their counts (a line an analyst
/// would name). On real spectra of millions of counts the fitted lines' shape alone lifts the
/// reduced chi-square above 3 (a per cent of a strong line is many sigma); a peak no line explains
/// is what tells of an element or a line missing from the model.
bool poorFit(const SpectrumFit& fit, const std::vector<ResidualPeak>& peaks);

/// Warnings for families the spectrum cannot show: the alpha group outside the fitted energies,
/// or its shell not ionised by a beam of `beamKv` (0: unknown).
std::vector<std::string> familyWarnings(const std::vector<FamilyLines>& families, const Calibration& calibration,
                                        std::size_t channels, double beamKv);

/// "FE K": the upper-case symbol and the family letter, as the measurement files name a line.
std::string familyName(const FamilyLines& family);

}  // namespace xq::spectrum
