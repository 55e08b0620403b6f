// Net line intensities of a spectrum: each requested line family is one reference profile of the
// detector response, fitted jointly by the filter fit; the energy offset, gain and resolution are
// refined first by a small nonlinear step and then held fixed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "spectrum/detector_response.h"
#include "spectrum/filter_fit.h"
#include "spectrum/line_data.h"

namespace xq::spectrum {

/// Below this energy (eV) a spectrum holds the detector's noise peak: no channel there is fitted.
inline constexpr double lowestFittedEv = 100;

/// The fitted amounts of one line family.
struct LineIntensity {
    double intensity = 0;        ///< net counts of the alpha group (Ka1+Ka2, La1+La2, Ma1+Ma2)
    double sigma = 0;            ///< its one-sigma uncertainty
    double familyIntensity = 0;  ///< net counts of the whole family's photopeaks
};

/// The filter fit of a set of line families at one calibration, prepared once and applied to any
/// number of spectra of that calibration (a single spectrum, or every pixel of a cube). A family
/// with no line in the fitted channels takes no part in the fit and is given 0 with sigma 0.
class FamilyFit {
public:
    /// `weighting`: the counts whose variances weight the channels (the spectrum, or a cube's sum).
    FamilyFit(const std::vector<FamilyLines>& families, const Calibration& calibration,
              const std::vector<double>& weighting);

    /// The fit of the families in the spectrum: its component c is family fitted()[c].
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

/// The calibration at which the families' filter fit of `counts` has the least weighted residual:
/// the energy shifts at the lowest and highest alpha group (within 5 channels or 1 %, which set
/// offset and gain) and the FWHM at Mn Ka (within a third) moved in turn from `start`, a few
/// rounds of parabolic steps. The top-hat filter stays that of `start`.
Calibration refineCalibration(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                              const Calibration& start);

struct SpectrumFit {
    Calibration calibration;               ///< as used (refined, or as given)
    std::vector<LineIntensity> lines;      ///< in the order of the families
    double reducedChiSquare = 0;           ///< of the filtered residuals
    std::vector<double> model;             ///< fitted line counts per channel (no continuum)
};

/// Fits the families to `counts`, refining the calibration first when `refine`.
SpectrumFit fitSpectrum(const std::vector<double>& counts, const std::vector<FamilyLines>& families,
                        const Calibration& calibration, bool refine);

/// A smooth estimate of the continuum under the fitted lines: counts less model, averaged over
/// `halfWindow` channels either side, not below 0. For drawing the fit.
std::vector<double> continuumEstimate(const std::vector<double>& counts, const std::vector<double>& model,
                                      std::size_t halfWindow);

/// Warnings for families the spectrum cannot show: the alpha group outside the fitted energies,
/// or its shell not ionised by a beam of `beamKv` (0: unknown).
std::vector<std::string> familyWarnings(const std::vector<FamilyLines>& families, const Calibration& calibration,
                                        std::size_t channels, double beamKv);

/// "FE K": the upper-case symbol and the family letter, as the measurement files name a line.
std::string familyName(const FamilyLines& family);

}  // namespace xq::spectrum
