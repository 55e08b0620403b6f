#include "standards/standards_analysis.h"

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"
#include "standards/material_text.h"
#include "xpp/atomic_data.h"

namespace xq::standards {

namespace {

spectrum::Calibration calibrationOf(const MeasuredSpectrum& s, double fwhmEv) {
    return {s.offsetEv, s.gainEv, fwhmEv};
}

double takeOffOf(const MeasuredSpectrum& unknown) {
    if (!unknown.takeOffDeg) throw AnalysisError(unknown.label + ": no #ELEVANGLE (take-off angle, degrees)");
    return *unknown.takeOffDeg;
}

// The recipe with each standard's family chosen and its material filled in, checked.
AnalysisRecipe checkedRecipe(AnalysisRecipe recipe, const MeasuredSpectrum& unknown) {
    if (recipe.standards.empty()) throw AnalysisError("No standard given: name one per measured element");
    const spectrum::Calibration calibration = calibrationOf(unknown, resolutionOf(unknown, recipe.resolutionEv));
    for (std::size_t i = 0; i < recipe.standards.size(); ++i) {
        StandardUse& use = recipe.standards[i];
        const std::string symbol = xpp::symbolOf(use.atomicNumber);
        for (std::size_t j = 0; j < i; ++j)
            if (recipe.standards[j].atomicNumber == use.atomicNumber)
                throw AnalysisError(symbol + " has two standards; give one standard per element");
        if (std::find(recipe.strip.begin(), recipe.strip.end(), use.atomicNumber) != recipe.strip.end())
            throw AnalysisError(symbol + " has a standard and is stripped as well");
        if (recipe.byDifference == use.atomicNumber)
            throw AnalysisError(symbol + " has a standard and is by difference as well");
        if (use.material.empty()) use.material = xpp::pureElement(use.atomicNumber);
        if (!(massFractionIn(use.material, use.atomicNumber) > 0))
            throw AnalysisError("The standard " + use.spectrum.label + " of " + symbol + " (" +
                                (use.materialText.empty() ? materialSummary(use.material) : use.materialText) +
                                ") holds no " + symbol);
        if (!use.family) use.family = measuredFamilyOf(use.atomicNumber, unknown.beamKv, calibration, unknown.counts.size());
    }
    return recipe;
}

xpp::QuantificationSetup setupOf(const AnalysisRecipe& recipe, const MeasuredSpectrum& unknown) {
    xpp::QuantificationSetup setup;
    for (const StandardUse& use : recipe.standards)
        setup.lines.push_back({{use.atomicNumber, *use.family, xpp::LineBranch::alpha}, use.material});
    setup.conditions = {unknown.beamKv, takeOffOf(unknown)};
    setup.options.macTable = recipe.macTable;
    setup.options.byDifference = recipe.byDifference;
    setup.options.oxygenRatios = recipe.oxygenByStoichiometry;
    return setup;
}

}  // namespace

double resolutionOf(const MeasuredSpectrum& spectrum, const std::optional<double>& given) {
    if (given) return *given;
    if (!spectrum.fwhmMnKaEv)
        throw AnalysisError(spectrum.label + ": no #FWHMMNKA (resolution at Mn Ka, eV); give --resolution EV");
    return *spectrum.fwhmMnKaEv;
}

StandardsAnalysis::StandardsAnalysis(AnalysisRecipe recipe, const MeasuredSpectrum& firstUnknown)
    : recipe_(checkedRecipe(std::move(recipe), firstUnknown)),
      calibration_(calibrationOf(firstUnknown, resolutionOf(firstUnknown, recipe_.resolutionEv))),
      quantifier_(setupOf(recipe_, firstUnknown)) {
    channels_ = firstUnknown;
    prepared_ = preparedFor(firstUnknown);
}

std::vector<StandardsAnalysis::PreparedStandard> StandardsAnalysis::preparedFor(const MeasuredSpectrum& unknown) const {
    std::vector<PreparedStandard> prepared;
    for (const StandardUse& use : recipe_.standards) {
        checkComparable(unknown, use.spectrum);
        const MeasuredSpectrum standard =
            sameChannels(unknown, use.spectrum) ? use.spectrum : onChannelsOf(use.spectrum, unknown);
        const double fwhm = recipe_.resolutionEv      ? *recipe_.resolutionEv
                            : use.spectrum.fwhmMnKaEv ? *use.spectrum.fwhmMnKaEv
                                                      : calibration_.fwhmMnKaEv;
        PreparedStandard p;
        p.references = standardReferences(standard, use.material, use.atomicNumber, calibrationOf(standard, fwhm));
        const auto measured = std::find_if(p.references.begin(), p.references.end(),
                                           [&](const StandardReference& r) { return r.family == *use.family; });
        if (measured == p.references.end())
            throw AnalysisError(use.spectrum.label + ": the " + std::string(1, letterOf(*use.family)) +
                                " lines of " + xpp::symbolOf(use.atomicNumber) +
                                " are not excited or lie outside the spectrum");
        p.measured = static_cast<std::size_t>(measured - p.references.begin());
        if (!(measured->alphaCounts > 0))
            throw AnalysisError(use.spectrum.label + ": the standard shows no " +
                                measured->name.substr(0, measured->name.find(" of ")) + " lines");
        prepared.push_back(std::move(p));
    }
    return prepared;
}

KRatio kRatioOf(double fitValue, double fitSigma, double standardDose, double standardRelativeSigma,
                double unknownDose, const std::string& standardLabel) {
    const double doses = checkedDivide(standardDose, unknownDose, "the dose ratio of " + standardLabel);
    KRatio k;
    k.value = fitValue * doses;
    const double unknownPart = fitSigma * doses, standardPart = k.value * standardRelativeSigma;
    k.sigma = std::sqrt(unknownPart * unknownPart + standardPart * standardPart);
    return k;
}

PreparedFit StandardsAnalysis::prepareFit(const MeasuredSpectrum& unknown) const {
    for (const StandardUse& use : recipe_.standards) checkComparable(unknown, use.spectrum);
    std::vector<PreparedStandard> other;
    if (!sameChannels(unknown, channels_)) other = preparedFor(unknown);
    const std::vector<PreparedStandard>& prepared = other.empty() ? prepared_ : other;
    const double takeOff = takeOffOf(unknown);
    const xpp::Conditions& conditions = quantifier_.setup().conditions;
    if (std::fabs(unknown.beamKv - conditions.beamEnergyKeV) > beamEnergyTolerance * conditions.beamEnergyKeV ||
        std::fabs(takeOff - conditions.takeOffDeg) > takeOffToleranceDeg)
        throw AnalysisError(unknown.label + ": measured at other conditions than the first unknown");

    const spectrum::Calibration calibration =
        calibrationOf(unknown, resolutionOf(unknown, recipe_.resolutionEv ? recipe_.resolutionEv
                                                                          : std::optional<double>(calibration_.fwhmMnKaEv)));
    std::vector<FitReference> references;
    std::vector<std::size_t> measuredIndex;
    std::vector<double> doses, relativeSigmas;
    for (const PreparedStandard& p : prepared) {
        for (std::size_t r = 0; r < p.references.size(); ++r) {
            if (r == p.measured)
                measuredIndex.push_back(references.size());
            else if (!p.references[r].shown)
                continue;
            references.push_back({p.references[r].name, p.references[r].counts});
        }
        doses.push_back(p.references[p.measured].dose);
        relativeSigmas.push_back(p.references[p.measured].relativeSigma);
    }
    if (!recipe_.strip.empty()) {
        // The synthetic profiles need the unknown's calibration as its own lines show it: refined on
        // the families of every element fitted, as a fit of synthetic profiles alone would be.
        std::vector<spectrum::FamilyLines> families;
        for (const StandardUse& use : recipe_.standards) families.push_back(spectrum::lineFamilyOf(use.atomicNumber, *use.family));
        for (const int z : recipe_.strip)
            for (const spectrum::FamilyLines& f : visibleFamilies(z, unknown.beamKv, calibration, unknown.counts.size()))
                families.push_back(f);
        const spectrum::Calibration refined = spectrum::refineCalibration(unknown.counts, families, calibration);
        for (const int z : recipe_.strip)
            for (FitReference& r : syntheticReferences(z, unknown.beamKv, refined, unknown.counts.size()))
                references.push_back(std::move(r));
    }
    return {referenceFit(unknown.counts, references, calibration), std::move(measuredIndex), std::move(doses),
            std::move(relativeSigmas)};
}

UnknownResult StandardsAnalysis::resultOf(const PreparedFit& prepared, const MeasuredSpectrum& unknown,
                                          const double* values, const double* sigmas, double reducedChiSquare) const {
    UnknownResult result;
    result.label = unknown.label;
    result.beamKv = unknown.beamKv;
    result.takeOffDeg = takeOffOf(unknown);
    result.reducedChiSquare = reducedChiSquare;
    std::vector<KRatio> kRatios;
    for (std::size_t s = 0; s < recipe_.standards.size(); ++s) {
        const StandardUse& use = recipe_.standards[s];
        ElementMeasurement m;
        m.atomicNumber = use.atomicNumber;
        m.family = *use.family;
        m.standardLabel = use.spectrum.label;
        m.materialText = use.materialText;
        m.fitValue = values[prepared.measuredIndex[s]];
        m.fitSigma = sigmas[prepared.measuredIndex[s]];
        m.kRatio = kRatioOf(m.fitValue, m.fitSigma, prepared.standardDoses[s], prepared.standardRelativeSigmas[s],
                            unknown.dose, use.spectrum.label);
        kRatios.push_back(m.kRatio);
        result.measurements.push_back(m);
    }
    result.composition = compositionOf(quantifier_, kRatios, recipe_.composition);
    return result;
}

UnknownResult StandardsAnalysis::analyse(const MeasuredSpectrum& unknown) const {
    const PreparedFit prepared = prepareFit(unknown);
    const spectrum::FitValues fitted = prepared.fit.fit(unknown.counts);
    return resultOf(prepared, unknown, fitted.values.data(), fitted.sigmas.data(),
                    prepared.fit.reducedChiSquare(unknown.counts, fitted.values));
}

}  // namespace xq::standards
