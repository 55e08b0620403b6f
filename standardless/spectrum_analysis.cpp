#include "standardless/spectrum_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "physics/line_intensity.h"
#include "spectrum/spectrum_fit.h"
#include "xpp/atomic_data.h"

namespace xq::standardless {

namespace {

constexpr int carbon = 6;
constexpr int oxygen = 8;

// Elements looked for in a spectrum: boron to bismuth, thorium and uranium, without the noble gases
// other than argon (implanted by ion milling) and the elements with no stable isotope.
bool searched(int z) {
    if (z < 5 || z > 92) return false;
    switch (z) {
        case 10: case 36: case 43: case 54: case 61: case 84: case 85: case 86: case 87: case 88: case 89: case 91:
            return false;
        default:
            return z <= 83 || z == 90 || z == 92;
    }
}

std::string familyText(int z, LineFamily f) {
    return xpp::symbolOf(z) + " " + letterOf(f);
}

// One element of the fit: the family quantified and the element's other families that the beam
// excites within the fitted energies, fitted beside it so that their counts go nowhere else.
struct FittedElement {
    int atomicNumber = 0;
    spectrum::FamilyLines measured;
    std::vector<spectrum::FamilyLines> others;
    bool given = false;
};

std::optional<FittedElement> fittedElementOf(int z, double beamKv, double lowestEv, double topEv) {
    const auto family = quantifiedFamily(z, beamKv, topEv);
    if (!family) return std::nullopt;
    FittedElement e;
    e.atomicNumber = z;
    try {
        e.measured = spectrum::lineFamilyOf(z, *family);
    } catch (const AnalysisError&) {
        return std::nullopt;
    }
    const double alpha = e.measured.alphaEnergyEv();
    if (alpha < lowestEv || alpha > topEv) return std::nullopt;
    for (const LineFamily other : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        if (other == *family) continue;
        try {
            spectrum::FamilyLines f = spectrum::lineFamilyOf(z, other);
            if (f.edgeEv < 1000 * beamKv && f.alphaEnergyEv() >= lowestEv && f.alphaEnergyEv() <= topEv)
                e.others.push_back(std::move(f));
        } catch (const AnalysisError&) {
            // no such family
        }
    }
    return e;
}

std::vector<spectrum::FamilyLines> familiesOf(const std::vector<FittedElement>& elements) {
    std::vector<spectrum::FamilyLines> families;
    for (const FittedElement& e : elements) families.push_back(e.measured);
    for (const FittedElement& e : elements)
        for (const spectrum::FamilyLines& f : e.others) families.push_back(f);
    return families;
}

double requiredSigmas(LineFamily family) {
    return family == LineFamily::K ? identificationSigmas : family == LineFamily::L ? identificationSigmasL : identificationSigmasM;
}

// The elements whose measured family stands high enough above zero (requiredSigmas and
// identificationShare): all candidates fitted together, the weakest left out one at a time (all
// below one sigma at once), weakest by its sigmas over those its family needs, and the rest
// fitted again, so that lines that overlap settle on the element the profiles favour. Elements the
// user named stay whatever their counts.
std::vector<FittedElement> identified(std::vector<FittedElement> elements, const std::vector<double>& counts,
                                      const spectrum::Calibration& calibration) {
    for (;;) {
        const spectrum::SpectrumFit fit = spectrum::fitSpectrum(counts, familiesOf(elements), calibration, false);
        double total = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) total += std::max(fit.lines[i].intensity, 0.0);
        std::vector<double> score(elements.size());
        double weakest = 1.0;
        std::size_t weakestAt = elements.size();
        bool anyBelowOne = false;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const spectrum::LineIntensity& l = fit.lines[i];
            const double sigmas = l.sigma > 0 ? l.intensity / l.sigma : -1.0;
            score[i] = std::min(sigmas / requiredSigmas(elements[i].measured.family),
                                l.intensity / (identificationShare * total));
            if (elements[i].given) continue;
            if (sigmas < 1.0) anyBelowOne = true;
            if (score[i] < weakest) weakest = score[i], weakestAt = i;
        }
        if (weakestAt == elements.size()) return elements;
        std::vector<FittedElement> kept;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const spectrum::LineIntensity& l = fit.lines[i];
            const bool belowOne = !(l.sigma > 0) || l.intensity < l.sigma;
            const bool drop = !elements[i].given && (anyBelowOne ? belowOne : i == weakestAt);
            if (!drop) kept.push_back(elements[i]);
        }
        elements = std::move(kept);
        if (elements.empty()) return elements;
    }
}

// Found by families in turn: the K lines first, then the L lines beside the K elements found, then
// the M lines, so that a peak goes to the K line of a light element before the L or M line of a
// heavy one lying on it (Al K before Br L); then all the found ones once more together, which
// lets a later find take back a peak an earlier one had borrowed (Zr L from P K).
std::vector<FittedElement> staged(const std::vector<FittedElement>& candidates, const std::vector<double>& counts,
                                  const spectrum::Calibration& calibration) {
    std::vector<FittedElement> found;
    for (const LineFamily family : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        std::vector<FittedElement> round = found;
        for (FittedElement& e : round) e.given = true;
        for (const FittedElement& c : candidates)
            if (c.measured.family == family || (c.given && family == LineFamily::K)) {
                bool already = false;
                for (const FittedElement& e : round) already = already || e.atomicNumber == c.atomicNumber;
                if (!already) round.push_back(c);
            }
        found = identified(round, counts, calibration);
        for (FittedElement& e : found)
            for (const FittedElement& c : candidates)
                if (c.atomicNumber == e.atomicNumber) e.given = c.given;
    }
    return identified(found, counts, calibration);
}

}  // namespace

detector::DetectorKeywords detectorKeywordsOf(const spectrum::EmsaSpectrum& s) {
    detector::DetectorKeywords k;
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

ChosenDetector chooseDetector(const spectrum::EmsaSpectrum& s, const std::optional<detector::DetectorModel>& named) {
    ChosenDetector chosen;
    const detector::DetectorKeywords keywords = detectorKeywordsOf(s);
    if (named) {
        chosen.model = *named;
        chosen.notes.push_back("detector: " + named->name + " (as named)");
    } else {
        detector::KeywordDetector fromFile = detector::detectorFromKeywords(keywords);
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
    if (!chosen.model.solidAngleSr && keywords.solidAngleSr && *keywords.solidAngleSr > 0)
        chosen.model.solidAngleSr = keywords.solidAngleSr;
    return chosen;
}

std::optional<double> electronsOf(const spectrum::EmsaSpectrum& s) {
    const std::optional<double> current = s.probeCurrentNa;
    if (!s.liveTimeS || !current || !(*s.liveTimeS > 0) || !(*current > 0)) return std::nullopt;
    return *s.liveTimeS * *current * physics::electronsPerNanoCoulomb;
}

std::optional<LineFamily> quantifiedFamily(int z, double beamKv, double topEv) {
    // The family must lie within the spectrum and have emission parameters for the intensity.
    const auto family = spectrum::quantifiedFamily(z, beamKv, [&](const spectrum::FamilyLines& f) {
        const xpp::XrayLine line{z, f.family, xpp::LineBranch::alpha};
        try {
            if (1000 * xpp::lineEnergy(line) > topEv) return false;
            (void)physics::emissionParameters(line);
        } catch (const AnalysisError&) {
            return false;
        }
        return true;
    });
    if (!family) return std::nullopt;
    return family->family;
}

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

    const spectrum::Calibration start{s.offsetEv, s.gainEv, *resolution};
    spectrum::Calibration calibration = start;
    const double topEv = std::min(s.channelEnergyEv(s.counts.size() - 1), 1000 * a.beamKv);
    const double lowestEv = spectrum::lowestFittedEv;
    std::vector<FittedElement> elements;
    const auto add = [&](int z, bool given) {
        for (const FittedElement& e : elements)
            if (e.atomicNumber == z) return;
        auto e = fittedElementOf(z, a.beamKv, lowestEv, topEv);
        if (!e) {
            if (given)
                throw AnalysisError(label + ": " + xpp::symbolOf(z) + " has no line the beam of " +
                                    std::to_string(a.beamKv) + " kV excites within the spectrum");
            return;
        }
        e->given = given;
        elements.push_back(std::move(*e));
    };
    const bool find = o.elements.empty();
    for (const int z : o.elements) add(z, true);
    for (const int z : o.strip) add(z, true);
    // Oxygen by stoichiometry is still fitted: its K line would otherwise go to its neighbours.
    if (o.oxides && !find) add(oxygen, true);
    if (find) {
        for (int z = 5; z <= 92; ++z)
            if (searched(z)) add(z, false);
        // Found once at the file's calibration, which the found lines then refine, and found again
        // from every candidate at the refined one: a calibration a few eV off makes a neighbour's
        // line (Br L for Al K) fit better than the element's own.
        const std::vector<FittedElement> candidates = elements;
        const std::vector<FittedElement> first = staged(candidates, s.counts, start);
        if (!first.empty()) calibration = spectrum::refineCalibration(s.counts, familiesOf(first), start);
        elements = staged(candidates, s.counts, calibration);
        std::string found;
        for (const FittedElement& e : elements) found += (found.empty() ? "" : ", ") + familyText(e.atomicNumber, e.measured.family);
        a.notes.push_back("elements found in the spectrum (K lines above 5 sigma, L above 8, M above 10, each at "
                          "least 0.3 % of the counts): " + (found.empty() ? "none" : found));
    }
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
        const int z = elements[i].atomicNumber;
        const bool stripped = std::find(o.strip.begin(), o.strip.end(), z) != o.strip.end();
        if (stripped || o.byDifference == z) continue;
        if (o.oxides && z == oxygen) {
            a.notes.push_back("O K fitted, oxygen by stoichiometry");
            continue;
        }
        if (find && o.oxides && z == carbon) {
            a.notes.push_back("C K found and taken as the conductive coat of an oxide: fitted, not quantified "
                              "(name the elements with --elements to quantify it)");
            continue;
        }
        setup.lines.push_back({{z, elements[i].measured.family, xpp::LineBranch::alpha}, std::nullopt});
        a.lineFamilies.push_back(i);
        a.lines.push_back({z, elements[i].measured.family, fit.lines[i].intensity, fit.lines[i].sigma});
        counts.push_back(fit.lines[i].intensity);
        sigmas.push_back(fit.lines[i].sigma);
        cations.push_back(z);
    }
    if (setup.lines.empty()) throw AnalysisError(label + ": no element to quantify");
    if (o.byDifference) cations.push_back(*o.byDifference);
    if (o.oxides)
        for (const int z : cations) {
            if (z == oxygen) continue;
            const auto given = o.oxygenRatios.find(z);
            const double ratio = given != o.oxygenRatios.end() ? given->second
                                 : o.usualOxygenRatio     ? o.usualOxygenRatio(z)
                                                          : 0.0;
            if (ratio > 0) setup.oxygenRatios.push_back({z, ratio});
        }
    a.families = familiesOf(elements);
    a.calibration = fit.calibration;
    a.fitSetup = fit.setup;
    a.setup = setup;
    const StandardlessQuantifier quantifier(std::move(setup));
    a.result = quantifier.quantify(counts, sigmas);
    return a;
}

}  // namespace xq::standardless
