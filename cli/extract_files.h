// The files `xquant extract` writes beside its table: the plot of a fit and the measurement file
// the interactive programs read. Their names are checked, and their files made, before the fit
// runs; each is written whole once the fit is done, never over an input.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/plot.h"
#include "spectrum/spectrum_fit.h"

namespace xq {

/// The energy range (keV) of --plot-range LOW:HIGH: finite, LOW at least 0 and below HIGH.
std::pair<double, double> plotRangeOf(const std::string& text);

/// Refuses a name the interactive programs would not read as a measurement file, or that names a
/// file they read or make beside it: it must end in ".dat" and not be Cond.dat, spt.dat or one of
/// the work files (compared ignoring case, as the programs find files).
void refuseMeasurementName(const std::filesystem::path& file);

/// What a fit plot shows: a spectrum's counts, its fit and the families fitted.
struct FitPlotSource {
    std::string title;  ///< the spectrum's file name
    const std::vector<double>& counts;
    const spectrum::SpectrumFit& fit;
    const std::vector<spectrum::FamilyLines>& families;
    std::optional<double> beamKv;
    bool logScale = true;
    std::optional<std::pair<double, double>> rangeKev;  ///< else 0 to the beam energy (or the last channel)
};

/// The plot of a fit: the counts, the fitted lines over the continuum, each family, the residual in
/// sigma over the fitted channels, a labelled marker at each family's alpha and beta groups.
plot::Plot fitPlotOf(const FitPlotSource& source);

}  // namespace xq
