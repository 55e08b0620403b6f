/*
 * Checks a thin-film request and turns it into a prepared analysis, or directly into a report.
 * Preparation runs in a fixed order: the measured elements are settled first, the recipe is built
 * from them, and sensitivities computed from physics are added last because they need the recipe's
 * lines. The work is done on a copy of the request, and notes about choices made on the way travel
 * with the result to the head of the report.
 */
#include "films/thin_film_request.h"

#include <algorithm>

#include "core/checked_math.h"
#include "films/computed_sensitivities.h"
#include "standards/material_text.h"
#include "standardless/spectrum_analysis.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

constexpr int oxygen = 8;
constexpr double gramsPerMicrogram = 1e-6;
constexpr double centimetresPerNanometre = 1e-7;

// Counts kinds of source, not items: five standards still count as 1. prepareThinFilm accepts a
// total of exactly 1.
int sourcesOf(const ThinFilmRequest& r) {
    return (r.standards.empty() ? 0 : 1) + (r.kFactors ? 1 : 0) + (r.detector ? 1 : 0);
}

// A ratio given in the request wins even when it is 0, which lets the caller switch off the usual
// oxide of an element. Without either source the ratio is 0.
double oxygenRatioOf(const ThinFilmRequest& r, int z) {
    const auto given = r.oxygenRatios.find(z);
    if (given != r.oxygenRatios.end()) return given->second;
    return r.usualOxygenRatio ? r.usualOxygenRatio(z) : 0.0;
}

// The measured elements and their families: each standard's, the named ones, or (computed factors
// without names) those the standardless analysis finds in the first unknown, each by the family
// that lies in its spectrum, less the stripped ones.
void chooseElements(ThinFilmRequest& r, const FilmSpectrum& first, std::vector<std::string>& notes) {
    if (!r.standards.empty()) {
        // Refilled from the standards, so that entry i of `elements` and of `families` belongs to
        // standard i.
        r.elements.clear();
        r.families.clear();
        for (const ThinStandard& s : r.standards) {
            r.elements.push_back(s.atomicNumber);
            r.families.push_back(s.family);
        }
        return;
    }
    // Named elements stay as given. A k-factor table does not come here without names, because
    // prepareThinFilm refuses that, so only a detector model without names goes on to the search.
    if (!r.detector || !r.elements.empty()) return;
    spectrum::EmsaSpectrum spectrum;
    spectrum.title = first.spectrum.label;
    spectrum.counts = first.spectrum.counts;
    spectrum.offsetEv = first.spectrum.offsetEv;
    spectrum.gainEv = first.spectrum.gainEv;
    spectrum.beamKv = first.spectrum.beamKv;
    // Taken from the placement, which already includes an elevation override.
    spectrum.takeOffDeg = first.placement.elevationDeg;
    spectrum.fwhmMnKaEv = first.spectrum.fwhmMnKaEv;
    standardless::SpectrumAnalysisOptions options;
    options.strip = r.strip;
    options.oxides = r.oxides;
    options.usualOxygenRatio = r.usualOxygenRatio;
    options.detector = r.detector;
    options.resolutionEv = r.overrides.resolutionEv;
    const standardless::SpectrumAnalysis found = standardless::analyseSpectrum(spectrum, options);
    std::string names;
    for (const standardless::FittedLine& l : found.lines) {
        r.elements.push_back(l.atomicNumber);
        r.families.push_back(l.family);
        names += (names.empty() ? "" : ", ") + xpp::symbolOf(l.atomicNumber) + " " + letterOf(l.family);
    }
    if (r.elements.empty())
        throw AnalysisError(first.spectrum.label + ": no element found in the spectrum: name them with --elements");
    notes.push_back(first.spectrum.label + ": elements found in the spectrum (name others with --elements): " + names);
}

// Expects chooseElements to have run, since the oxygen test and the oxide ratios below go by the
// final element list.
FilmRecipe recipeOf(const ThinFilmRequest& r) {
    FilmRecipe recipe;
    recipe.method = r.method;
    recipe.strip = r.strip;
    recipe.macTable = r.macTable;
    recipe.absorption = r.absorption;
    recipe.densityGcm3 = r.densityGcm3;
    recipe.reference = r.reference;
    // Both forms end in g/cm2: 50 ug/cm2 becomes 5e-5, and 100 nm at 3 g/cm3 becomes 100 x 1e-7 x
    // 3 = 3e-5. prepareThinFilm has ruled out having both, and a thickness without a density.
    if (r.massThicknessUgCm2) recipe.massThickness = *r.massThicknessUgCm2 * gramsPerMicrogram;
    if (r.thicknessNm) recipe.massThickness = *r.thicknessNm * centimetresPerNanometre * *r.densityGcm3;
    recipe.overrides = r.overrides;
    recipe.elements = r.elements;
    recipe.families = r.families;
    bool oxygenMeasured = std::find(r.elements.begin(), r.elements.end(), oxygen) != r.elements.end();
    if (!r.standards.empty()) {
        recipe.source = SensitivitySource::standards;
        for (const ThinStandard& s : r.standards) {
            FilmStandard standard;
            standard.atomicNumber = s.atomicNumber;
            standard.family = s.family;
            standard.spectra = s.spectra;
            standard.materialText = s.material;
            if (!s.material.empty()) standard.material = standards::parseMaterial(s.material);
            if (s.massThicknessUgCm2) standard.massThickness = *s.massThicknessUgCm2 * gramsPerMicrogram;
            recipe.standards.push_back(std::move(standard));
        }
    } else if (r.kFactors) {
        recipe.source = SensitivitySource::kFactorTable;
        recipe.kFactors = r.kFactors;
        // Without a reference in the request, the element the table's k-factors are relative to is
        // taken.
        if (!recipe.reference) recipe.reference = r.kFactors->reference.atomicNumber;
    } else {
        // The detector case: the sensitivities themselves are filled in afterwards by
        // computeSensitivities.
        recipe.source = SensitivitySource::given;
    }
    if (r.oxides) {
        // A ratio for an element that is not measured would have no effect, so it is refused
        // instead of being ignored.
        for (const auto& [z, ratio] : r.oxygenRatios)
            if (std::find(r.elements.begin(), r.elements.end(), z) == r.elements.end())
                throw AnalysisError("The oxygen ratio of " + xpp::symbolOf(z) + " is given, but " + xpp::symbolOf(z) +
                                    " is not measured");
        for (const int z : r.elements) {
            if (z == oxygen) continue;
            const double ratio = oxygenRatioOf(r, z);
            recipe.oxideRatios.push_back({z, ratio});
            // Oxygen is derived from the cations only when it is not measured itself, or it would
            // enter twice. With ratios of 2 for silicon and 0 for gold, oxideRatios holds both,
            // but this list holds silicon alone.
            if (!oxygenMeasured && ratio > 0) recipe.oxygenByStoichiometry.push_back({z, ratio});
        }
    } else if (oxygenMeasured && !r.densityGcm3 && r.usualOxygenRatio) {
        // The density rule counts the cations as their usual oxides when oxygen is measured.
        for (const int z : r.elements)
            if (z != oxygen && r.usualOxygenRatio(z) > 0) recipe.oxideRatios.push_back({z, r.usualOxygenRatio(z)});
    }
    return recipe;
}

// Sensitivities from physics for the lines of the first unknown, in each of its detectors.
void computeSensitivities(const ThinFilmRequest& r, const std::vector<FilmSpectrum>& unknown, FilmRecipe& recipe,
                          std::vector<std::string>& notes) {
    // The first unknown fixes the lines for all detectors, so each set of sensitivities has the
    // same lines in the same order.
    const std::vector<FilmLine> lines = filmLines(recipe, unknown.front());
    for (const FilmSpectrum& s : unknown) {
        // The request's solid angle comes first, then the detector model's, then the spectrum's
        // own.
        std::optional<double> solidAngle = r.solidAngleSr;
        if (!solidAngle) solidAngle = r.detector->solidAngleSr;
        if (!solidAngle) solidAngle = s.solidAngleSr;
        if (!solidAngle) {
            if (r.method == FilmMethod::zeta || unknown.size() > 1)
                throw AnalysisError(s.spectrum.label + ": computed zeta factors, and detectors combined, need the detector's "
                                    "solid angle: #SOLIDANGLE, a detector file's solid-angle, or --solid-angle SR");
            solidAngle = 1.0;  // the ratio method's k-factors do not depend on it
        }
        // One set per unknown spectrum, in the order of `unknown`.
        recipe.givenSensitivities.push_back(computedSensitivities(lines, s.spectrum.beamKv, *r.detector, *solidAngle));
    }
    notes.push_back(std::string("k-factors") + (r.method == FilmMethod::zeta ? " and zeta factors" : "") +
                    " computed from physics for the detector " + r.detector->name);
}

}  // namespace

// Within one spectrum the dose cancels from the ratios between lines. It matters once an absolute
// mass thickness enters or once several spectra are combined.
bool doseNeeded(FilmMethod method, bool standardThicknessKnown, bool severalDetectors) {
    return method == FilmMethod::zeta || standardThicknessKnown || severalDetectors;
}

bool doseNeeded(const ThinFilmRequest& r, std::size_t detectors) {
    bool known = false, several = detectors > 1;
    for (const ThinStandard& s : r.standards) {
        known = known || s.massThicknessUgCm2.has_value();
        // A standard with more than one spectrum counts as several detectors, even when the
        // unknown has a single one.
        several = several || s.spectra.size() > 1;
    }
    return doseNeeded(r.method, known, several);
}

PreparedThinFilm prepareThinFilm(const ThinFilmRequest& given, const std::vector<FilmSpectrum>& firstUnknown) {
    // Tested first because the steps below take front() of this list.
    if (firstUnknown.empty()) throw AnalysisError("No spectrum of the unknown");
    const int sources = sourcesOf(given);
    if (sources != 1)
        throw AnalysisError(sources == 0 ? "The thin-film quantification needs k-factors: thin standards, a k-factor "
                                           "table or a detector model for computed ones"
                                         : "Give the k-factors one way: thin standards, a k-factor table or a detector model");
    if (given.kFactors && given.elements.empty()) throw AnalysisError("A k-factor table needs the elements named");
    if (!given.standards.empty() && !given.elements.empty())
        throw AnalysisError("With thin standards each standard names its element: name no elements beside them");
    if (given.massThicknessUgCm2 && given.thicknessNm)
        throw AnalysisError("Give the film's mass thickness or its thickness, not both");
    if (given.thicknessNm && !given.densityGcm3) throw AnalysisError("The film's thickness needs its density");
    // Checked here because the zeta method has the mass thickness among its results, so a given
    // one would compete with it.
    if (given.method == FilmMethod::zeta && (given.massThicknessUgCm2 || given.thicknessNm))
        throw AnalysisError("The zeta-factor method finds the mass thickness itself: give none");
    std::vector<std::string> notes;
    ThinFilmRequest request = given;
    chooseElements(request, firstUnknown.front(), notes);
    FilmRecipe recipe = recipeOf(request);
    // Has to follow recipeOf, as filmLines reads the recipe, and precede the move of the recipe
    // into FilmAnalysis.
    if (request.detector) computeSensitivities(request, firstUnknown, recipe, notes);
    return {FilmAnalysis(std::move(recipe), firstUnknown), std::move(notes)};
}

FilmReport analyseThinFilm(const ThinFilmRequest& request, const std::vector<FilmSpectrum>& unknown) {
    const PreparedThinFilm prepared = prepareThinFilm(request, unknown);
    FilmReport report = prepared.analysis.analyse(unknown);
    // Notes from the preparation go ahead of those from the analysis, so the report tells first
    // how the elements and factors were chosen.
    report.notes.insert(report.notes.begin(), prepared.notes.begin(), prepared.notes.end());
    return report;
}

}  // namespace xq::films
