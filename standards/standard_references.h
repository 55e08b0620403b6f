// The unknown fitted with its standards' own spectra: each standard's spectrum, cut to the lines
// of the element it stands for, is that element's reference profile in the filter fit, so that
// the peak shapes, the detector's tails and its calibration come from the instrument itself.
// Elements without a standard that must be taken out of the fit get synthetic profiles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spectrum/detector_response.h"
#include "spectrum/filter_fit.h"
#include "spectrum/line_data.h"
#include "standards/measured_spectrum.h"
#include "xpp/material.h"

namespace xq::standards {

/// The line families of element Z that a spectrum can show: those whose shell a beam of `beamKv`
/// ionises and whose alpha group lies within the fitted energies of `channels` channels.
std::vector<spectrum::FamilyLines> visibleFamilies(int atomicNumber, double beamKv,
                                                  const spectrum::Calibration& calibration, std::size_t channels);

/// The family in which an element is measured when none is named: K when its K edge lies below
/// E0/1.5, else L when its L3 edge does, else M; it must be visible in the spectrum. Throws when
/// the element has no such family.
LineFamily measuredFamilyOf(int atomicNumber, double beamKv, const spectrum::Calibration& calibration,
                                  std::size_t channels);

/// Channels [first, end) that hold lines of a family.
struct ChannelWindow {
    std::size_t first = 0;
    std::size_t end = 0;
};

/// A line reaches this many FWHM either side of its energy: 3.5 standard deviations.
inline constexpr double windowHalfWidthFwhm = 1.5;
/// Lines weaker than this share of the alpha group are left out of the windows.
inline constexpr double weakestWindowLine = 0.005;

/// The channels within 1.5 FWHM of each of the family's lines (the photopeaks, not the escape
/// peaks), overlapping windows merged, none below the lowest fitted energy.
std::vector<ChannelWindow> lineWindows(const spectrum::FamilyLines& family, const spectrum::Calibration& calibration,
                                       std::size_t channels);

/// Counts of `counts` less `background` inside the windows, 0 outside.
std::vector<double> cutToWindows(const std::vector<double>& counts, const std::vector<double>& background,
                                 const std::vector<ChannelWindow>& windows);

/// One family of a standard's element, as a reference profile.
struct StandardReference {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
    std::string name;               ///< "SI K of si.msa"
    std::vector<double> counts;     ///< the standard's net line counts per channel, 0 outside its windows
    double alphaCounts = 0;         ///< the standard's alpha-group net count, from a fit of synthetic profiles
    double relativeSigma = 0;       ///< its relative one-sigma uncertainty: the standard's own counting statistics
    double dose = 0;                ///< the standard's dose
    /// The standard shows the family: its alpha count above 3 sigma. A family it does not show
    /// (a weak L family beside the K lines measured, say) is left out of the fit.
    bool shown = false;
};

/// The references of element Z from its standard: one per visible family of Z. The lines of the
/// standard's other elements are first taken away by a fit of synthetic profiles of every element
/// of `material` (calibration refined on the standard), so that a compound standard gives the
/// lines of its element alone. `calibration` gives the standard's resolution and filter.
std::vector<StandardReference> standardReferences(const MeasuredSpectrum& standard, const xpp::Material& material,
                                                  int atomicNumber, const spectrum::Calibration& calibration);

/// A reference of the unknown's fit: a standard's, or the synthetic profile of a family to strip.
struct FitReference {
    std::string name;
    std::vector<double> counts;
};

/// The synthetic references of the visible families of element Z, at the unknown's calibration.
std::vector<FitReference> syntheticReferences(int atomicNumber, double beamKv, const spectrum::Calibration& calibration,
                                              std::size_t channels);

/// The amounts of the references in the unknown: for a standard's reference, the unknown's line
/// counts as a multiple of the standard's. Fitted jointly by the top-hat filter fit over the
/// channels above the lowest fitted energy, the unknown's own counts weighting the channels.
/// That fit prepared once for unknowns like `weighting`, whose counts weight the channels.
spectrum::FilterFit referenceFit(const std::vector<double>& weighting, const std::vector<FitReference>& references,
                                 const spectrum::Calibration& calibration);
struct ReferenceFit {
    spectrum::FitValues values;
    double reducedChiSquare = 0;
};
ReferenceFit fitReferences(const std::vector<double>& unknown, const std::vector<FitReference>& references,
                           const spectrum::Calibration& calibration);

}  // namespace xq::standards
