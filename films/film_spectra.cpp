/*
 * Merges an EMSA file with the caller's overrides into a film spectrum, and fits the net counts of
 * chosen lines in such spectra. The fit is prepared once, on one spectrum, which settles the
 * calibration, the families and the place of each line among the fitted components; after that it
 * can be applied to any number of count arrays with the same channels. lineCounts does both steps
 * on a single spectrum.
 */
#include "films/film_spectra.h"

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"
#include "standards/standard_references.h"
#include "standards/standards_analysis.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

// Shared by the choice of a family and by the line fit, so that both judge what is visible with
// the same energy scale and resolution.
spectrum::Calibration calibrationOf(const FilmSpectrum& s, const SpectrumOverrides& overrides) {
    return {s.spectrum.offsetEv, s.spectrum.gainEv, standards::resolutionOf(s.spectrum, overrides.resolutionEv)};
}

}  // namespace

FilmSpectrum filmSpectrum(const spectrum::EmsaSpectrum& file, const std::string& label,
                          const SpectrumOverrides& overrides, bool needsDose) {
    FilmSpectrum s;
    // A dose override leads to the second branch even when a dose is needed, so the file's own
    // live time and probe current are then not asked for.
    if (needsDose && !overrides.dose) {
        s.spectrum = standards::measuredSpectrum(file, label, standards::DoseRule::liveTimeTimesProbeCurrent);
    } else {
        // No dose enters: the file need not give its live time or probe current.
        if (!file.beamKv) throw AnalysisError(label + ": no #BEAMKV (beam energy, kV)");
        if (!(*file.beamKv > 0)) throw AnalysisError(label + ": #BEAMKV must be above 0");
        s.spectrum.label = label;
        s.spectrum.counts = file.counts;
        s.spectrum.offsetEv = file.offsetEv;
        s.spectrum.gainEv = file.gainEv;
        s.spectrum.beamKv = *file.beamKv;
        s.spectrum.takeOffDeg = file.takeOffDeg;
        s.spectrum.fwhmMnKaEv = file.fwhmMnKaEv;
        s.spectrum.liveTimeS = file.liveTimeS.value_or(0.0);
        // A neutral factor, kept when no override gives a dose.
        s.spectrum.dose = 1;
        if (overrides.dose) {
            if (!(*overrides.dose > 0)) throw AnalysisError("The dose must be above 0");
            s.spectrum.dose = *overrides.dose;
        }
    }
    // Applied after both branches and before the check, so an override can make up for a missing
    // angle. The final value goes to the placement as well, and the two agree.
    if (overrides.elevationDeg) s.spectrum.takeOffDeg = overrides.elevationDeg;
    if (!s.spectrum.takeOffDeg)
        throw AnalysisError(label + ": no #ELEVANGLE (the detector's elevation, degrees); give --elevation DEG");
    s.placement.elevationDeg = *s.spectrum.takeOffDeg;
    s.solidAngleSr = file.solidAngleSr;
    s.placement.azimuthDeg = overrides.azimuthDeg ? *overrides.azimuthDeg : file.azimuthDeg.value_or(0.0);
    // An override replaces both tilts together; one angle from the file is not mixed with one from
    // the caller.
    if (overrides.tilt) {
        s.tilt = *overrides.tilt;
    } else {
        s.tilt.alphaDeg = file.tiltDeg.value_or(0.0);
        s.tilt.betaDeg = file.yTiltDeg.value_or(0.0);
    }
    return s;
}

LineFamily filmFamilyOf(int atomicNumber, const FilmSpectrum& spectrum, const SpectrumOverrides& overrides) {
    return standards::measuredFamilyOf(atomicNumber, spectrum.spectrum.beamKv, calibrationOf(spectrum, overrides),
                                       spectrum.spectrum.counts.size());
}

FilmLineFit::FilmLineFit(const FilmSpectrum& like, const std::vector<FilmLine>& lines, const std::vector<int>& others,
                         const SpectrumOverrides& overrides) {
    const spectrum::Calibration calibration = calibrationOf(like, overrides);
    const std::vector<double>& counts = like.spectrum.counts;
    const std::size_t channels = counts.size();
    const double beamKv = like.spectrum.beamKv;
    std::vector<int> elements;
    // Two lines may share an element, and `others` may repeat one. Each element enters once, since
    // a repeat would put the same families into the fit twice, with profiles that cannot be told
    // apart.
    for (const FilmLine& line : lines)
        if (std::find(elements.begin(), elements.end(), line.atomicNumber) == elements.end())
            elements.push_back(line.atomicNumber);
    for (const int z : others)
        if (std::find(elements.begin(), elements.end(), z) == elements.end()) elements.push_back(z);
    std::vector<spectrum::FamilyLines> families;
    for (const int z : elements)
        for (const spectrum::FamilyLines& f : standards::visibleFamilies(z, beamKv, calibration, channels))
            families.push_back(f);
    std::vector<std::size_t> index;
    for (const FilmLine& line : lines) {
        const auto found = std::find_if(families.begin(), families.end(), [&](const spectrum::FamilyLines& f) {
            return f.atomicNumber == line.atomicNumber && f.family == line.family;
        });
        if (found == families.end())
            throw AnalysisError(like.spectrum.label + ": the " + nameOf(line) +
                                " lines are not excited or lie outside the spectrum");
        index.push_back(static_cast<std::size_t>(found - families.begin()));
    }
    // The spectrum fit finds the calibration, the line shape and the sum peaks; the family fit it
    // ends with is the one applied to every spectrum.
    const spectrum::SpectrumFit fit = spectrum::fitSpectrum(counts, families, calibration, true);
    fit_ = std::make_unique<spectrum::FamilyFit>(families, fit.calibration, counts, fit.setup);
    // `fitted` lists indices into `families` and may leave some out, so a line's component is its
    // position in that list: with index 4 and fitted families 0, 2, 4 the component is 2.
    const std::vector<std::size_t>& fitted = fit_->fitted();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at = std::find(fitted.begin(), fitted.end(), index[i]);
        if (at == fitted.end())
            throw AnalysisError(like.spectrum.label + ": the " + nameOf(lines[i]) + " lines lie outside the fitted channels");
        component_.push_back(static_cast<std::size_t>(at - fitted.begin()));
    }
}

FilmLineFit::~FilmLineFit() = default;
// Moving leaves the source with a null fit_, so channels() and countsOf() must not be called on it
// afterwards.
FilmLineFit::FilmLineFit(FilmLineFit&&) noexcept = default;

std::size_t FilmLineFit::channels() const { return fit_->filterFit().channelCount(); }

// Solves for all components and copies out only those of the requested lines, in the order given
// to the constructor. The working arrays are local, so a call changes nothing in the object.
void FilmLineFit::countsOf(const double* counts, Measured* out, double* reducedChiSquare) const {
    const spectrum::FilterFit& fit = fit_->filterFit();
    const std::size_t k = fit.componentCount();
    std::vector<double> values(k), sigmas(k);
    fit.fit(counts, values.data(), sigmas.data());
    for (std::size_t i = 0; i < component_.size(); ++i) out[i] = {values[component_[i]], sigmas[component_[i]]};
    // Takes the values of all components, as the stripped and neighbouring families belong to the
    // fitted curve too.
    if (reducedChiSquare)
        *reducedChiSquare = fit.reducedChiSquare(std::vector<double>(counts, counts + fit.channelCount()), values);
}

std::vector<Measured> lineCounts(const FilmSpectrum& spectrum, const std::vector<FilmLine>& lines,
                                 const std::vector<int>& others, const SpectrumOverrides& overrides) {
    const FilmLineFit fit(spectrum, lines, others, overrides);
    std::vector<Measured> counts(lines.size());
    fit.countsOf(spectrum.spectrum.counts.data(), counts.data());
    return counts;
}

}  // namespace xq::films
