#include "standardless/spectrum_analysis.h"

#include <algorithm>
#include <charconv>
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

std::optional<double> keywordNumber(const spectrum::EmsaSpectrum& s, const char* keyword) {
    const auto found = s.keywords.find(keyword);
    if (found == s.keywords.end()) return std::nullopt;
    std::string text = found->second;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    double value = 0;
    const char* begin = text.data() + (text.rfind('+', 0) == 0 ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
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
    const auto family = quantifiedFamily(z, beamKv);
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

// The elements whose measured family stands at least identificationSigmas above zero: all
// candidates fitted together, the weakest left out one at a time (all below one sigma at once)
// and the rest fitted again, so that lines that overlap settle on the element the profiles
// favour. Elements the user named stay whatever their counts.
std::vector<FittedElement> identified(std::vector<FittedElement> elements, const std::vector<double>& counts,
                                      const spectrum::Calibration& calibration) {
    for (;;) {
        const spectrum::SpectrumFit fit = spectrum::fitSpectrum(counts, familiesOf(elements), calibration, false);
        std::vector<double> score(elements.size());
        double weakest = identificationSigmas;
        std::size_t weakestAt = elements.size();
        bool anyBelowOne = false;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const spectrum::LineIntensity& l = fit.lines[i];
            score[i] = l.sigma > 0 ? l.intensity / l.sigma : -1.0;
            if (elements[i].given) continue;
            if (score[i] < 1.0) anyBelowOne = true;
            if (score[i] < weakest) weakest = score[i], weakestAt = i;
        }
        if (weakestAt == elements.size()) return elements;
        std::vector<FittedElement> kept;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const bool drop = !elements[i].given && (anyBelowOne ? score[i] < 1.0 : i == weakestAt);
            if (!drop) kept.push_back(elements[i]);
        }
        elements = std::move(kept);
        if (elements.empty()) return elements;
    }
}

}  // namespace

detector::DetectorKeywords detectorKeywordsOf(const spectrum::EmsaSpectrum& s) {
    detector::DetectorKeywords k;
    if (const auto found = s.keywords.find("EDSDET"); found != s.keywords.end()) {
        std::string type = found->second;
        const auto first = type.find_first_not_of(" \t");
        type = first == std::string::npos ? "" : type.substr(first, type.find_last_not_of(" \t") - first + 1);
        if (!type.empty()) k.detectorType = type;
    }
    k.berylliumWindowCm = keywordNumber(s, "TBEWIND");
    k.goldCm = keywordNumber(s, "TAUWIND");
    k.deadLayerCm = keywordNumber(s, "TDEADLYR");
    k.crystalCm = keywordNumber(s, "TACTLYR");
    k.aluminiumWindowCm = keywordNumber(s, "TALWIND");
    k.polymerWindowCm = keywordNumber(s, "TPYWIND");
    k.boronNitrideWindowCm = keywordNumber(s, "TBNWIND");
    k.diamondWindowCm = keywordNumber(s, "TDIWIND");
    k.hydrocarbonWindowCm = keywordNumber(s, "THCWIND");
    k.solidAngleSr = keywordNumber(s, "SOLIDANGLE");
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
    const std::optional<double> current = keywordNumber(s, "PROBECUR");
    if (!s.liveTimeS || !current || !(*s.liveTimeS > 0) || !(*current > 0)) return std::nullopt;
    return *s.liveTimeS * *current * physics::electronsPerNanoCoulomb;
}

std::optional<LineFamily> quantifiedFamily(int z, double beamKv) {
    const double limitKeV = beamKv / 1.5;
    const xpp::Shell shells[] = {xpp::Shell::K, xpp::Shell::L3, xpp::Shell::M5};
    const LineFamily families[] = {LineFamily::K, LineFamily::L, LineFamily::M};
    for (int i = 0; i < 3; ++i) {
        const auto edge = xpp::edgeEnergyIfAny(z, shells[i]);
        const xpp::XrayLine line{z, families[i], xpp::LineBranch::alpha};
        if (!edge || *edge >= limitKeV) continue;
        try {
            (void)xpp::lineEnergy(line);
            (void)physics::emissionParameters(line);
        } catch (const AnalysisError&) {
            continue;
        }
        return families[i];
    }
    return std::nullopt;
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
    if (find) {
        for (int z = 5; z <= 92; ++z)
            if (searched(z)) add(z, false);
        elements = identified(std::move(elements), s.counts, start);
        std::string found;
        for (const FittedElement& e : elements) found += (found.empty() ? "" : ", ") + familyText(e.atomicNumber, e.measured.family);
        a.notes.push_back("elements found in the spectrum (lines above " + std::to_string(int(identificationSigmas)) +
                          " sigma): " + (found.empty() ? "none" : found));
    }
    const spectrum::SpectrumFit fit = spectrum::fitSpectrum(s.counts, familiesOf(elements), start, true);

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
    const StandardlessQuantifier quantifier(std::move(setup));
    a.result = quantifier.quantify(counts, sigmas);
    return a;
}

}  // namespace xq::standardless
