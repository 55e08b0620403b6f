/*
 * Turns one measured spectrum into a quantified result. The beam energy, take-off angle,
 * resolution and detector are settled first, because the element search and the fits depend on
 * them. One list of elements is then built, from the user's names or from a two-pass search pruned
 * by confirmed, and fitted together in a single fit. The order of that list is the shared key:
 * line i of a fit belongs to element i. Fitted counts, or k-ratios where a measured standard is
 * given, finally go to StandardlessQuantifier, while stripped elements and stoichiometric oxygen
 * are fitted but not passed on as measured lines.
 */
#include "standardless/spectrum_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/checked_math.h"
#include "physics/line_intensity.h"
#include "spectrum/spectrum_fit.h"
#include "standardless/element_finder.h"
#include "xpp/atomic_data.h"

namespace xq::standardless {

namespace {

constexpr int carbon = 6;
constexpr int oxygen = 8;

std::string familyText(int z, LineFamily f) {
    return xpp::symbolOf(z) + " " + letterOf(f);
}

// One element of the fit, and whether the user named it.
struct FittedElement {
    ElementFamilies families;
    // A given element is exempt from the pruning in confirmed, and it ends the analysis with an
    // error if the beam excites none of its lines within the spectrum; a found one is dropped
    // quietly in both cases.
    bool given = false;
};

// Measured families come first, one per element in list order, and the other families follow. Fe
// (K measured, L beside it) and Al (K) give Fe K, Al K, Fe L, so index i below the element count
// is element i's measured line. Code that reads fit.lines[i] relies on this.
std::vector<spectrum::FamilyLines> familiesOf(const std::vector<FittedElement>& elements) {
    return fittedFamiliesOf(elements);
}

// The found elements whose measured family stands high enough above zero (requiredSigmas and
// identificationShare) once all are fitted together: the weakest left out one at a time, and the
// rest fitted again, so that an element whose peak a later find explained better goes. Elements
// the user named stay whatever their counts.
std::vector<FittedElement> confirmed(std::vector<FittedElement> elements, const std::vector<double>& counts,
                                     const spectrum::Calibration& calibration) {
    // Each pass either erases one element or breaks, so the loop ends. Only one goes per pass
    // because removing it changes the counts the refit gives its neighbours, which may lift them
    // over the limit.
    while (!elements.empty()) {
        const spectrum::SpectrumFit fit = spectrum::fitSpectrum(counts, familiesOf(elements), calibration, false);
        double total = 0;
        // Negative intensities count as zero, so that they cannot shrink the total and make the
        // share test easier for the rest.
        for (std::size_t i = 0; i < elements.size(); ++i) total += std::max(fit.lines[i].intensity, 0.0);
        // Scores are relative to the limits, so 1.0 means just passing. Starting here means that
        // only an element below its limit can be picked, and weakestAt stays at the end position
        // when all pass.
        double weakest = 1.0;
        std::size_t weakestAt = elements.size();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].given) continue;
            const spectrum::LineIntensity& l = fit.lines[i];
            // A line without a usable sigma gets -1, which puts its score below 1 and makes it a
            // candidate for removal.
            const double sigmas = l.sigma > 0 ? l.intensity / l.sigma : -1.0;
            // No line above zero at all: a line below zero is the weakest there can be, and one at
            // zero is judged by its sigmas alone.
            const double share = total > 0   ? l.intensity / (identificationShare * total)
                                 : l.intensity < 0 ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity();
            const double score = std::min(sigmas / requiredSigmas(elements[i].families.measured.family), share);
            if (score < weakest) weakest = score, weakestAt = i;
        }
        if (weakestAt == elements.size()) break;
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(weakestAt));
    }
    return elements;
}

struct StandardKRatio {
    double value = 0, sigma = 0;
};

// The k-ratio of a line against its measured standard: the line's counts per dose in the unknown
// over those in the standard, the standard fitted with the families of its own elements, so that
// both amounts come from the same line profiles.
StandardKRatio standardKRatio(const standards::StandardUse& u, LineFamily family, const spectrum::LineIntensity& unknown,
                              const spectrum::EmsaSpectrum& file, const SpectrumAnalysisOptions& o,
                              const SpectrumAnalysis& a, const std::string& label) {
    const standards::MeasuredSpectrum& st = u.spectrum;
    const std::string name = familyText(u.atomicNumber, family);
    // The beam energy tolerance is a fraction of the unknown's beam energy, whereas the take-off
    // tolerance below is in degrees.
    if (std::fabs(st.beamKv - a.beamKv) > standards::beamEnergyTolerance * a.beamKv)
        throw AnalysisError(label + ": the standard " + st.label + " of " + name + " was measured at another beam energy");
    // An angle given as an option applies to the standard as well, and a standard without an angle
    // takes the unknown's. The comparison can therefore fail only when no option is given and the
    // standard states its own angle.
    const double takeOff = o.takeOffDeg ? *o.takeOffDeg : st.takeOffDeg.value_or(a.takeOffDeg);
    if (std::fabs(takeOff - a.takeOffDeg) > standards::takeOffToleranceDeg)
        throw AnalysisError(label + ": the standard " + st.label + " of " + name + " was measured at another take-off angle");
    // A standard with no stated material is taken as the pure element.
    xpp::Material material = u.material.empty() ? xpp::pureElement(u.atomicNumber) : u.material;
    if (std::none_of(material.begin(), material.end(),
                     [&](const xpp::Constituent& c) { return c.atomicNumber == u.atomicNumber && c.massFraction > 0; }))
        throw AnalysisError(label + ": the standard " + st.label + " holds no " + xpp::symbolOf(u.atomicNumber));
    // No line above the beam energy can be excited, so the fitted range ends there or at the last
    // channel, whichever is lower.
    const double stTop = std::min(st.channelEnergyEv(double(st.counts.size() - 1)), 1000 * a.beamKv);
    std::vector<spectrum::FamilyLines> families;
    std::vector<spectrum::FamilyLines> others;
    for (const xpp::Constituent& c : material) {
        auto f = elementFamiliesOf(c.atomicNumber, a.beamKv, spectrum::lowestFittedEv, stTop);
        if (!f) continue;
        // The family asked for may not be the one elementFamiliesOf picks, for example when the
        // user named it with the standard. Swapping keeps the displaced family among the others,
        // so its peaks are still fitted.
        if (c.atomicNumber == u.atomicNumber && f->measured.family != family) {
            const auto other = std::find_if(f->others.begin(), f->others.end(),
                                            [&](const spectrum::FamilyLines& l) { return l.family == family; });
            if (other != f->others.end()) std::swap(f->measured, *other);
        }
        // The standard's own element goes to the front whatever its place in the material, because
        // its line is read as fit.lines[0] below.
        if (c.atomicNumber == u.atomicNumber) families.insert(families.begin(), f->measured);
        else families.push_back(f->measured);
        others.insert(others.end(), f->others.begin(), f->others.end());
    }
    // Catches both ways the wanted line can be absent: the element had no families in range, so
    // another element or nothing stands first, or the swap above found no such family.
    if (families.empty() || families[0].atomicNumber != u.atomicNumber || families[0].family != family)
        throw AnalysisError(label + ": " + name + " lies outside the standard " + st.label);
    families.insert(families.end(), others.begin(), others.end());
    const std::optional<double> resolution = o.resolutionEv ? o.resolutionEv : st.fwhmMnKaEv;
    if (!resolution)
        throw AnalysisError(label + ": the standard " + st.label + " has no #FWHMMNKA: give the resolution with --resolution EV");
    spectrum::FitOptions options;
    options.beamKv = a.beamKv;
    const spectrum::SpectrumFit fit = spectrum::fitSpectrum(st.counts, families, {st.offsetEv, st.gainEv, *resolution}, options);
    const spectrum::LineIntensity& own = fit.lines[0];
    // The intensity is a divisor in the k-ratio and in its relative sigma, so zero and negative
    // counts are refused; written as a negation, the test refuses NaN too.
    if (!(own.intensity > 0))
        throw AnalysisError(label + ": the standard " + st.label + " shows no " + name + " counts");
    const double unknownDose = standards::measuredSpectrum(file, label, o.doseRule).dose;
    const std::string where = "the k-ratio of " + name + " against " + st.label;
    StandardKRatio k;
    // Counts per dose over counts per dose, as a single division: 5000 counts at dose 10 against
    // 20000 at dose 20 give 5000 * 20 / (20000 * 10) = 0.5.
    k.value = checkedDivide(unknown.intensity * st.dose, own.intensity * unknownDose, where);
    const double relativeUnknown = unknown.intensity > 0 ? unknown.sigma / unknown.intensity : 0.0;
    const double relativeStandard = own.sigma / own.intensity;
    // Relative errors of the two independent fits add in quadrature: 3 % and 4 % give 5 %, so a
    // k-ratio of 0.5 has a sigma of 0.025.
    k.sigma = std::fabs(k.value) * std::sqrt(relativeUnknown * relativeUnknown + relativeStandard * relativeStandard);
    return k;
}

}  // namespace

detector::DetectorKeywords detectorKeywordsOf(const spectrum::EmsaSpectrum& s) {
    detector::DetectorKeywords k;
    // An empty detector type is left unset, so that it counts as a missing keyword and not as a
    // type.
    if (s.detectorType && !s.detectorType->empty()) k.detectorType = s.detectorType;
    k.berylliumWindowCm = s.berylliumWindowCm;
    k.goldCm = s.goldCm;
    k.deadLayerCm = s.deadLayerCm;
    k.crystalCm = s.crystalCm;
    k.aluminiumWindowCm = s.aluminiumWindowCm;
    k.polymerWindowCm = s.polymerWindowCm;
    k.boronNitrideWindowCm = s.boronNitrideWindowCm;
    k.diamondWindowCm = s.diamondWindowCm;
    k.hydrocarbonWindowCm = s.hydrocarbonWindowCm;
    k.solidAngleSr = s.solidAngleSr;
    return k;
}

// A detector named by the user wins over the spectrum's keywords, and those win over the default.
// Each route adds a note, so the result says which model was used.
ChosenDetector chooseDetector(const spectrum::EmsaSpectrum& s, const std::optional<detector::DetectorModel>& named) {
    ChosenDetector chosen;
    const detector::DetectorKeywords keywords = detectorKeywordsOf(s);
    if (named) {
        chosen.model = *named;
        chosen.notes.push_back("detector: " + named->name + " (as named)");
    } else {
        detector::KeywordDetector fromFile = detector::detectorFromKeywords(keywords);
        // Taken before the check on the detector, so that the remarks on the keywords are kept
        // even when the default has to be used.
        chosen.notes = fromFile.notes;
        if (fromFile.detector) {
            chosen.model = *fromFile.detector;
            chosen.notes.push_back("detector: from the spectrum's keywords (window, contact, dead layer, crystal)");
        } else {
            chosen.model = detector::namedDetector(detector::defaultDetectorName);
            chosen.notes.push_back(std::string("detector: ") + detector::defaultDetectorName +
                                   ", the default (a silicon drift detector behind a polymer window on a silicon "
                                   "grid): the spectrum describes no usable detector and no --detector-model was given");
        }
    }
    // Applies to all three routes: the file's solid angle fills a gap in the model but never
    // replaces a value the model already has.
    if (!chosen.model.solidAngleSr && keywords.solidAngleSr && *keywords.solidAngleSr > 0)
        chosen.model.solidAngleSr = keywords.solidAngleSr;
    return chosen;
}

// Seconds times nanoamperes are nanocoulombs: 100 s at 2 nA are 200 nC, about 1.25e12 electrons. A
// missing, zero or negative time or current gives nothing, since no dose can be derived from it.
std::optional<double> electronsOf(const spectrum::EmsaSpectrum& s) {
    const std::optional<double> current = s.probeCurrentNa;
    if (!s.liveTimeS || !current || !(*s.liveTimeS > 0) || !(*current > 0)) return std::nullopt;
    return *s.liveTimeS * *current * physics::electronsPerNanoCoulomb;
}

// Gives the selection in spectrum::quantifiedFamily a test that each family must pass, and returns
// nothing when no family is chosen.
std::optional<LineFamily> quantifiedFamily(int z, double beamKv, double topEv) {
    // The family must lie within the spectrum and have emission parameters for the intensity.
    const auto family = spectrum::quantifiedFamily(z, beamKv, [&](const spectrum::FamilyLines& f) {
        const xpp::XrayLine line{z, f.family, xpp::LineBranch::alpha};
        try {
            // Line energies are in keV and topEv in eV, hence the factor. With topEv at 10000, a
            // line at 12.6 keV is refused.
            if (1000 * xpp::lineEnergy(line) > topEv) return false;
            (void)physics::emissionParameters(line);
        } catch (const AnalysisError&) {
            // Missing data for a line rules out that family alone; without the catch it would end
            // the whole selection.
            return false;
        }
        return true;
    });
    if (!family) return std::nullopt;
    return family->family;
}

// The order of the steps matters: named elements enter the list before the search, the calibration
// is refined before the second search, and the final fit comes after the last change to the list.
SpectrumAnalysis analyseSpectrum(const spectrum::EmsaSpectrum& s, const SpectrumAnalysisOptions& o) {
    SpectrumAnalysis a;
    const std::string label = s.title.empty() ? "the spectrum" : s.title;
    if (!s.beamKv) throw AnalysisError(label + ": no #BEAMKV: the beam energy is needed");
    a.beamKv = *s.beamKv;
    const std::optional<double> takeOff = o.takeOffDeg ? o.takeOffDeg : s.takeOffDeg;
    if (!takeOff) throw AnalysisError(label + ": no #ELEVANGLE: give the take-off angle with --take-off");
    a.takeOffDeg = *takeOff;
    const std::optional<double> resolution = o.resolutionEv ? o.resolutionEv : s.fwhmMnKaEv;
    if (!resolution) throw AnalysisError(label + ": no #FWHMMNKA: give the resolution at Mn Ka with --resolution EV");
    ChosenDetector chosen = chooseDetector(s, o.detector);
    a.notes = chosen.notes;
    a.detectorName = chosen.model.name;

    // The file's calibration is kept apart from the working one, because the first search and the
    // refinement both start from it.
    const spectrum::Calibration start{s.offsetEv, s.gainEv, *resolution};
    spectrum::Calibration calibration = start;
    const double topEv = std::min(s.channelEnergyEv(s.counts.size() - 1), 1000 * a.beamKv);
    const double lowestEv = spectrum::lowestFittedEv;
    std::vector<FittedElement> elements;
    // The first entry for an element stands and later calls for it do nothing. Named elements are
    // added before found ones, so one that the search also reports keeps its given flag and its
    // chosen family.
    const auto add = [&](int z, bool given) {
        for (const FittedElement& e : elements)
            if (e.families.atomicNumber == z) return;
        auto e = elementFamiliesOf(z, a.beamKv, lowestEv, topEv);
        if (!e) {
            if (given)
                throw AnalysisError(label + ": " + xpp::symbolOf(z) + " has no line the beam of " +
                                    std::to_string(a.beamKv) + " kV excites within the spectrum");
            return;
        }
        elements.push_back({std::move(*e), given});
    };
    // Returns a pointer into the caller's options, or null when the element is to be quantified
    // without a standard.
    const auto standardOf = [&](int z) -> const standards::StandardUse* {
        for (const standards::StandardUse& u : o.standards)
            if (u.atomicNumber == z) return &u;
        return nullptr;
    };
    // Only an element list turns the search off; with standards or stripped elements alone, the
    // rest are still looked for.
    const bool find = o.elements.empty();
    for (const int z : o.elements) add(z, true);
    for (const standards::StandardUse& u : o.standards) {
        add(u.atomicNumber, true);
        // A family named with the standard is the one measured, in the unknown and the standard.
        for (FittedElement& e : elements)
            if (e.families.atomicNumber == u.atomicNumber && u.family && e.families.measured.family != *u.family) {
                const auto other = std::find_if(e.families.others.begin(), e.families.others.end(),
                                                [&](const spectrum::FamilyLines& f) { return f.family == *u.family; });
                if (other == e.families.others.end())
                    throw AnalysisError(label + ": " + familyText(u.atomicNumber, *u.family) +
                                        " is not excited within the spectrum");
                // The displaced family stays among the others, so its counts are still fitted and
                // not left to a neighbour.
                std::swap(e.families.measured, *other);
            }
    }
    // A stripped element has to be in the fit for its peaks to be taken out of its neighbours'
    // counts; it is left out later, when the measured lines are gathered.
    for (const int z : o.strip) add(z, true);
    // Oxygen by stoichiometry is still fitted: its K line would otherwise go to its neighbours.
    if (o.oxides && !find) add(oxygen, true);
    if (find) {
        // Found once at the file's calibration, which the found lines then refine, and found again
        // at the refined one: a calibration a few eV off makes a neighbour's line (Br L for Al K)
        // fit better than the element's own.
        std::vector<int> given;
        for (const FittedElement& e : elements) given.push_back(e.families.atomicNumber);
        ElementSearch search{s.counts, start, a.beamKv, a.takeOffDeg, chosen.model, lowestEv, topEv, given};
        // Saved after the family swaps above, so the second search can start again from the user's
        // elements with the families they chose.
        const std::vector<FittedElement> named = elements;
        const FoundElements first = findElements(search);
        for (const int z : first.elements) add(z, false);
        // Sets both the working calibration and the one the second search uses. With no elements
        // there are no lines to refine on, and the file's calibration stays.
        if (!elements.empty()) search.calibration = calibration = spectrum::refineCalibration(s.counts, familiesOf(elements), start);
        const FoundElements again = findElements(search);
        // Drops the first pass's finds, so an element that only the unrefined calibration
        // suggested does not survive unless it is found again.
        elements = named;
        std::vector<int> found = again.elements;
        // Found elements follow the named ones by atomic number, not by the size of their peaks,
        // which gives the result a steady order.
        std::sort(found.begin(), found.end());
        for (const int z : found) add(z, false);
        elements = confirmed(std::move(elements), s.counts, calibration);
        std::string list;
        for (const FittedElement& e : elements)
            list += (list.empty() ? "" : ", ") + familyText(e.families.atomicNumber, e.families.measured.family);
        a.notes.push_back("elements found in the spectrum (each peak given to the element whose lines explain it and "
                          "whose other lines are there; K lines above 5 sigma, L above 8, M above 10, of counting noise "
                          "and the fit's misfit, each at least 0.3 % of the counts): " + (list.empty() ? "none" : list));
        // The largest few: an analyst looks at those, the rest are the line shape's small misses.
        for (std::size_t i = 0; i < std::min<std::size_t>(again.unexplained.size(), 4); ++i) {
            const UnexplainedPeak& p = again.unexplained[i];
            // snprintf cuts the text to this buffer. The reason, whose length is not bounded, is
            // joined on afterwards as a string.
            char text[64];
            std::snprintf(text, sizeof text, "peak at %.2f keV (%.0f sigma) left unexplained: ", p.energyEv / 1000, p.sigmas);
            a.notes.push_back(text + p.reason);
        }
    }
    // No element may be added, removed or reordered after this fit, since the loop below pairs
    // fit.lines[i] with elements[i].
    const spectrum::SpectrumFit fit = spectrum::fitSpectrum(s.counts, familiesOf(elements), calibration, true);

    // The measured lines: not stripped, not by difference, not oxygen when it is by stoichiometry,
    // and not a carbon found in an oxide (the conductive coat).
    StandardlessSetup setup;
    setup.conditions = {a.beamKv, a.takeOffDeg};
    setup.detector = chosen.model;
    setup.electrons = electronsOf(s);
    setup.byDifference = o.byDifference;
    setup.macTable = o.macTable;
    std::vector<double> counts, sigmas;
    std::vector<int> cations;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const int z = elements[i].families.atomicNumber;
        const bool stripped = std::find(o.strip.begin(), o.strip.end(), z) != o.strip.end();
        // An unset byDifference equals no atomic number, so the comparison needs no check of its
        // own.
        if (stripped || o.byDifference == z) continue;
        // Oxygen with a measured standard of its own passes this test and is quantified from its
        // counts.
        if (o.oxides && z == oxygen && !standardOf(oxygen)) {
            a.notes.push_back("O K fitted, oxygen by stoichiometry");
            continue;
        }
        if (find && o.oxides && z == carbon) {
            a.notes.push_back("C K found and taken as the conductive coat of an oxide: fitted, not quantified "
                              "(name the elements with --elements to quantify it)");
            continue;
        }
        const LineFamily family = elements[i].families.measured.family;
        a.lineFamilies.push_back(i);
        a.lines.push_back({z, family, fit.lines[i].intensity, fit.lines[i].sigma, {}, {}});
        // The counts and sigmas vectors hold k-ratios for lines with a standard and plain fitted
        // counts for the others. Each setup line carries the standard's material or nullopt
        // accordingly, and the three must grow together.
        if (const standards::StandardUse* u = standardOf(z)) {
            const StandardKRatio k = standardKRatio(*u, family, fit.lines[i], s, o, a, label);
            setup.lines.push_back({{z, family, xpp::LineBranch::alpha}, u->material});
            a.lines.back().standard = u->spectrum.label;
            a.lines.back().standardMaterial = u->materialText;
            counts.push_back(k.value);
            sigmas.push_back(k.sigma);
        } else {
            setup.lines.push_back({{z, family, xpp::LineBranch::alpha}, std::nullopt});
            counts.push_back(fit.lines[i].intensity);
            sigmas.push_back(fit.lines[i].sigma);
        }
        cations.push_back(z);
    }
    // Checked before the element by difference is considered, because a difference needs at least
    // one measured element to be taken from.
    if (setup.lines.empty()) throw AnalysisError(label + ": no element to quantify");
    // The element by difference has no measured line but still binds oxygen, so it joins the list
    // that receives oxygen ratios.
    if (o.byDifference) cations.push_back(*o.byDifference);
    if (o.oxides)
        for (const int z : cations) {
            if (z == oxygen) continue;
            const auto given = o.oxygenRatios.find(z);
            // A ratio from the user wins even when it is 0, which leaves that element without
            // oxygen although a usual ratio exists.
            const double ratio = given != o.oxygenRatios.end() ? given->second
                                 : o.usualOxygenRatio     ? o.usualOxygenRatio(z)
                                                          : 0.0;
            if (ratio > 0) setup.oxygenRatios.push_back({z, ratio});
        }
    a.families = familiesOf(elements);
    a.calibration = fit.calibration;
    a.fitSetup = fit.setup;
    // Copied before the move below, which would otherwise leave the result with an emptied setup.
    a.setup = setup;
    const StandardlessQuantifier quantifier(std::move(setup));
    a.result = quantifier.quantify(counts, sigmas);
    return a;
}

}  // namespace xq::standardless
