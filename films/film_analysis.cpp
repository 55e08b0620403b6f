/*
 * Forms the sensitivity of each line in each detector once, in the constructor, and then applies
 * it to unknowns. The constructor fixes the line list, the reference and the beam energy, and
 * takes sensitivities from thin standards, a k-factor table or given values; analyse counts an
 * unknown's lines and hands them with those sensitivities to quantifyFilm. Matching is by
 * position: spectrum d belongs to detector d, entry i of a count or sensitivity vector to line i
 * of lines_. analyse changes no member, so one object serves several unknowns of the same beam
 * energy and number of detectors.
 */
#include "films/film_analysis.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/checked_math.h"
#include "physics/line_intensity.h"
#include "films/film_text.h"
#include "standards/material_text.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

std::string detectorName(const FilmSpectrum& s) { return "the detector of " + s.spectrum.label; }

// The observations one standard's spectra give: every analysed line whose element the standard
// holds, in every detector.
void observe(const FilmStandard& standard, const FilmRecipe& recipe, const std::vector<FilmLine>& lines,
             std::vector<StandardObservation>& observations) {
    // An empty material stands for the pure element the standard was named for.
    const xpp::Material material = standard.material.empty() ? xpp::pureElement(standard.atomicNumber) : standard.material;
    // held keeps each line's position in the full list, heldLines the line itself; counts come
    // back in heldLines order and need held to find their place.
    std::vector<std::size_t> held;
    std::vector<FilmLine> heldLines;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (standards::massFractionIn(material, lines[i].atomicNumber) > 0) {
            held.push_back(i);
            heldLines.push_back(lines[i]);
        }
    // The standard's own elements go in beside the stripped ones, because a standard may hold
    // elements that are not measured.
    std::vector<int> others = recipe.strip;
    for (const xpp::Constituent& c : material) others.push_back(c.atomicNumber);
    for (std::size_t d = 0; d < standard.spectra.size(); ++d) {
        const FilmSpectrum& s = standard.spectra[d];
        const std::vector<Measured> counts = lineCounts(s, heldLines, others, recipe.overrides);
        const double sine = exitSine(s.tilt, s.placement, detectorName(s));
        for (std::size_t h = 0; h < held.size(); ++h) {
            StandardObservation o;
            o.line = held[h] + lines.size() * d;
            o.standard = standard.spectra.front().spectrum.label;
            o.counts = counts[h];
            o.massFraction = standards::massFractionIn(material, heldLines[h].atomicNumber);
            o.dose = s.spectrum.dose;
            o.massThickness = standard.massThickness;
            // Without a known mass thickness the absorption field keeps its default. Dividing by
            // the sine accounts for the longer path of a slanted exit: a sine of 0.5 doubles the
            // effective coefficient.
            if (standard.massThickness && recipe.absorption)
                o.absorption = physics::thinFilmAbsorption(filmMac(heldLines[h], material, recipe.macTable) / sine,
                                                            *standard.massThickness);
            // Only the element the standard was named for must stand above three sigma: 30 +/- 10
            // counts is refused, since 30 is not above 30. Weak lines of its other elements are
            // passed on as they are.
            if (heldLines[h].atomicNumber == standard.atomicNumber && !(counts[h].value > 3 * counts[h].sigma))
                throw AnalysisError(s.spectrum.label + ": the standard shows no " + nameOf(heldLines[h]) +
                                    " lines (" + shortNumber(counts[h].value) + " +/- " +
                                    shortNumber(counts[h].sigma) + " counts)");
            observations.push_back(o);
        }
    }
}

}  // namespace

void checkBeamEnergy(const FilmSpectrum& unknown, const FilmSpectrum& other) {
    const double a = unknown.spectrum.beamKv, b = other.spectrum.beamKv;
    // The tolerance is a fraction of the higher voltage, so the result is the same whichever
    // spectrum comes first.
    if (std::fabs(a - b) > standards::beamEnergyTolerance * std::max(a, b))
        throw AnalysisError(other.spectrum.label + " was measured at " + shortNumber(b, 6) + " kV, the unknown " +
                            unknown.spectrum.label + " at " + shortNumber(a, 6) +
                            " kV: k-factors and zeta factors hold for one beam energy");
}

std::vector<FilmLine> filmLines(const FilmRecipe& recipe, const FilmSpectrum& first) {
    std::vector<FilmLine> lines;
    for (std::size_t i = 0; i < recipe.elements.size(); ++i) {
        const int z = recipe.elements[i];
        for (const FilmLine& l : lines)
            if (l.atomicNumber == z) throw AnalysisError(xpp::symbolOf(z) + " is named twice");
        // families may be shorter than elements; an element without a named family gets one chosen
        // with the help of the first spectrum.
        const std::optional<LineFamily> named = i < recipe.families.size() ? recipe.families[i] : std::nullopt;
        lines.push_back({z, named ? *named : filmFamilyOf(z, first, recipe.overrides)});
    }
    return lines;
}

FilmAnalysis::FilmAnalysis(FilmRecipe recipe, const std::vector<FilmSpectrum>& firstUnknown) : recipe_(std::move(recipe)) {
    if (firstUnknown.empty()) throw AnalysisError("No spectrum of the unknown");
    const std::size_t detectors = firstUnknown.size();
    const FilmSpectrum& first = firstUnknown.front();
    beamKv_ = first.spectrum.beamKv;
    if (recipe_.source == SensitivitySource::standards) {
        if (recipe_.standards.empty()) throw AnalysisError("No thin standard given: name one per measured element");
        // The standards decide what is measured: element and family lists already in the recipe
        // are replaced, so line i belongs to standard i.
        recipe_.elements.clear();
        recipe_.families.clear();
        for (const FilmStandard& s : recipe_.standards) {
            recipe_.elements.push_back(s.atomicNumber);
            recipe_.families.push_back(s.family);
        }
    }
    if (recipe_.elements.empty()) throw AnalysisError("No element to measure: name them (--elements SYM,...)");
    lines_ = filmLines(recipe_, first);
    if (recipe_.reference) {
        const auto found = std::find(recipe_.elements.begin(), recipe_.elements.end(), *recipe_.reference);
        if (found == recipe_.elements.end())
            throw AnalysisError("The reference " + xpp::symbolOf(*recipe_.reference) + " is not measured");
        // lines_ was built from elements in order, so this position also indexes lines_ and each
        // detector's sensitivities.
        reference_ = static_cast<std::size_t>(found - recipe_.elements.begin());
    }
    for (const int z : recipe_.strip)
        if (std::find(recipe_.elements.begin(), recipe_.elements.end(), z) != recipe_.elements.end())
            throw AnalysisError(xpp::symbolOf(z) + " is measured and stripped as well");
    const std::size_t n = lines_.size();

    switch (recipe_.source) {
        case SensitivitySource::standards: {
            std::vector<StandardObservation> observations;
            std::set<std::string> seen;
            for (const FilmStandard& s : recipe_.standards) {
                // Has to come first: with at least one detector, equal sizes guarantee that
                // spectra.front() below exists.
                if (s.spectra.size() != detectors)
                    throw AnalysisError("The standard of " + xpp::symbolOf(s.atomicNumber) + " has " +
                                        std::to_string(s.spectra.size()) + " spectra for " +
                                        std::to_string(detectors) + " detectors");
                const xpp::Material material = s.material.empty() ? xpp::pureElement(s.atomicNumber) : s.material;
                if (!(standards::massFractionIn(material, s.atomicNumber) > 0))
                    throw AnalysisError("The standard " + s.spectra.front().spectrum.label + " of " +
                                        xpp::symbolOf(s.atomicNumber) + " (" +
                                        (s.materialText.empty() ? standards::materialSummary(material) : s.materialText) +
                                        ") holds no " + xpp::symbolOf(s.atomicNumber));
                for (const FilmSpectrum& spectrum : s.spectra) checkBeamEnergy(first, spectrum);
                if (recipe_.method == FilmMethod::zeta && !s.massThickness)
                    throw AnalysisError("The zeta-factor method needs the mass thickness of every standard: " +
                                        s.spectra.front().spectrum.label + " (" + xpp::symbolOf(s.atomicNumber) +
                                        ") has none (SYM=FILE:MATERIAL:UGCM2)");
                // One file may be named for several elements, for instance an oxide for its metal
                // and for oxygen. observe already takes all measured lines the material holds, so
                // a second pass would enter the same spectra twice.
                if (!seen.insert(s.spectra.front().spectrum.label).second) continue;
                observe(s, recipe_, lines_, observations);
            }
            std::vector<FilmLine> all;
            for (std::size_t d = 0; d < detectors; ++d)
                for (const FilmLine& l : lines_) all.push_back(l);
            const std::vector<Measured> s = sensitivitiesFromStandards(all, observations, reference_);
            // Cuts the flat result into one vector per detector: with 3 lines and 2 detectors,
            // entries 0 to 2 and then 3 to 5.
            for (std::size_t d = 0; d < detectors; ++d)
                sensitivities_.emplace_back(s.begin() + static_cast<long>(d * n), s.begin() + static_cast<long>((d + 1) * n));
            bool anyKnown = false;
            // One known mass thickness is enough to suppress the note. The zeta-factor method
            // never raises it, as each standard was checked for a mass thickness above.
            for (const FilmStandard& st : recipe_.standards) anyKnown = anyKnown || st.massThickness.has_value();
            if (!anyKnown && recipe_.absorption)
                notes_.push_back("the standards' mass thicknesses are not known: their lines are taken as unabsorbed");
            break;
        }
        case SensitivitySource::kFactorTable: {
            if (!recipe_.kFactors) throw AnalysisError("No k-factor table");
            if (detectors != 1) throw AnalysisError("A k-factor table holds for one detector; give one spectrum");
            if (recipe_.method == FilmMethod::zeta)
                throw AnalysisError("k-factors are relative: the zeta-factor method needs standards of known mass "
                                    "thickness or computed zeta factors");
            sensitivities_.push_back(sensitivitiesFromKFactors(lines_, *recipe_.kFactors));
            break;
        }
        case SensitivitySource::given: {
            if (recipe_.givenSensitivities.size() != detectors)
                throw AnalysisError("Sensitivities for another number of detectors");
            // The outer index is the detector, the inner one the line in lines_ order.
            for (const std::vector<Measured>& s : recipe_.givenSensitivities)
                if (s.size() != n) throw AnalysisError("Sensitivities for another number of lines");
            sensitivities_ = recipe_.givenSensitivities;
            break;
        }
    }
}

// Leaves the counts unfilled for analyse to add. The size check also rules out an empty unknown,
// because the constructor leaves at least one set of sensitivities.
std::vector<DetectorMeasurement> FilmAnalysis::detectorsFor(const std::vector<FilmSpectrum>& unknown) const {
    if (unknown.size() != sensitivities_.size())
        throw AnalysisError("The unknown has " + std::to_string(unknown.size()) + " spectra for " +
                            std::to_string(sensitivities_.size()) + " detectors");
    std::vector<DetectorMeasurement> detectors;
    for (std::size_t d = 0; d < unknown.size(); ++d) {
        const FilmSpectrum& s = unknown[d];
        if (std::fabs(s.spectrum.beamKv - beamKv_) > standards::beamEnergyTolerance * beamKv_)
            throw AnalysisError(s.spectrum.label + ": measured at " + shortNumber(s.spectrum.beamKv, 6) +
                                " kV, the sensitivities were formed for " + shortNumber(beamKv_, 6) + " kV");
        DetectorMeasurement m;
        m.name = detectorName(s);
        m.placement = s.placement;
        m.sensitivities = sensitivities_[d];
        m.dose = s.spectrum.dose;
        detectors.push_back(std::move(m));
    }
    return detectors;
}

FilmSetup FilmAnalysis::setupFor(const std::vector<FilmSpectrum>& unknown) const {
    FilmSetup setup;
    setup.lines = lines_;
    setup.method = recipe_.method;
    // The first spectrum's tilt serves all detectors, so the unknown must not be empty; analyse
    // takes its exit angles from the same tilt.
    setup.tilt = unknown.front().tilt;
    setup.massThickness = recipe_.massThickness;
    setup.absorption = recipe_.absorption;
    setup.oxygenByStoichiometry = recipe_.oxygenByStoichiometry;
    setup.oxideRatios = recipe_.oxideRatios;
    setup.densityGcm3 = recipe_.densityGcm3;
    setup.macTable = recipe_.macTable;
    return setup;
}

FilmReport FilmAnalysis::analyse(const std::vector<FilmSpectrum>& unknown) const {
    // Must run first: it refuses an empty or mismatched unknown before front() is called on it.
    std::vector<DetectorMeasurement> detectors = detectorsFor(unknown);
    FilmReport report;
    report.label = unknown.front().spectrum.label;
    for (std::size_t d = 1; d < unknown.size(); ++d) report.label += "," + unknown[d].spectrum.label;
    report.beamKv = unknown.front().spectrum.beamKv;
    report.lines = lines_;
    report.reference = reference_;
    report.notes = notes_;
    for (std::size_t d = 0; d < unknown.size(); ++d) {
        detectors[d].counts = lineCounts(unknown[d], lines_, recipe_.strip, recipe_.overrides);
        report.counts.push_back(detectors[d].counts);
        report.sinePsi.push_back(exitSine(unknown.front().tilt, unknown[d].placement, detectors[d].name));
    }
    report.dose = unknown.front().spectrum.dose;
    report.sensitivities = sensitivities_;
    // The counts must be in place by now, since detectors is how they reach quantifyFilm.
    report.result = quantifyFilm(setupFor(unknown), detectors);
    // k-factors, and zeta factors below, are reported for the first detector only.
    report.kFactors = kFactorsOf(sensitivities_.front(), reference_);
    if (recipe_.method == FilmMethod::zeta) report.zetaFactors = zetaFactorsOf(sensitivities_.front());
    return report;
}

}  // namespace xq::films
