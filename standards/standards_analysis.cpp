/*
 * Carries unknown spectra from counts to composition by way of k-ratios against measured
 * standards. Construction checks and completes the recipe, fixes the resolution and correction
 * conditions from the first unknown, and forms the standards' references on its channels. For each
 * unknown, prepareFit assembles those references and any synthetic profiles into one filter fit
 * and calibrates it on the standards themselves; resultOf then turns fitted values into
 * dose-corrected k-ratios and a composition. Per-standard lists all follow the order of
 * recipe_.standards, and the fit's components are reached through measuredIndex.
 */
#include "standards/standards_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"
#include "standards/material_text.h"
#include "xpp/atomic_data.h"

namespace xq::standards {

namespace {

// Offset and gain come from the spectrum, while the FWHM is passed separately because it may be
// given, read from the file or estimated.
spectrum::Calibration calibrationOf(const MeasuredSpectrum& s, double fwhmEv) {
    return {s.offsetEv, s.gainEv, fwhmEv};
}

std::string fixedText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The elements fitted: those measured and those stripped.
std::vector<int> elementsOf(const AnalysisRecipe& recipe) {
    std::vector<int> elements;
    for (const StandardUse& use : recipe.standards) elements.push_back(use.atomicNumber);
    elements.insert(elements.end(), recipe.strip.begin(), recipe.strip.end());
    return elements;
}

// The angle is optional in a spectrum but the correction cannot do without it, so its absence is
// an error here rather than a default.
double takeOffOf(const MeasuredSpectrum& unknown) {
    if (!unknown.takeOffDeg) throw AnalysisError(unknown.label + ": no #ELEVANGLE (take-off angle, degrees)");
    return *unknown.takeOffDeg;
}

// The recipe with each standard's family chosen and its material filled in, checked.
AnalysisRecipe checkedRecipe(AnalysisRecipe recipe, const MeasuredSpectrum& unknown) {
    if (recipe.standards.empty()) throw AnalysisError("No standard given: name one per measured element");
    // Needed only for choosing families below. The elements matter when neither the recipe nor the
    // file gives a resolution and it has to be estimated from their lines.
    const spectrum::Calibration calibration = calibrationOf(unknown, resolutionOf(unknown, recipe.resolutionEv, elementsOf(recipe)));
    for (std::size_t i = 0; i < recipe.standards.size(); ++i) {
        StandardUse& use = recipe.standards[i];
        const std::string symbol = xpp::symbolOf(use.atomicNumber);
        // Comparing with the earlier entries alone finds every duplicate pair once.
        for (std::size_t j = 0; j < i; ++j)
            if (recipe.standards[j].atomicNumber == use.atomicNumber)
                throw AnalysisError(symbol + " has two standards; give one standard per element");
        if (std::find(recipe.strip.begin(), recipe.strip.end(), use.atomicNumber) != recipe.strip.end())
            throw AnalysisError(symbol + " has a standard and is stripped as well");
        // An unset byDifference compares unequal to any atomic number, so no separate test is
        // needed.
        if (recipe.byDifference == use.atomicNumber)
            throw AnalysisError(symbol + " has a standard and is by difference as well");
        // Has to come before the mass fraction test, which would otherwise look for the element in
        // an empty material.
        if (use.material.empty()) use.material = xpp::pureElement(use.atomicNumber);
        // Written as a negation so that a NaN fraction is refused along with zero.
        if (!(massFractionIn(use.material, use.atomicNumber) > 0))
            throw AnalysisError("The standard " + use.spectrum.label + " of " + symbol + " (" +
                                (use.materialText.empty() ? materialSummary(use.material) : use.materialText) +
                                ") holds no " + symbol);
        // The choice rests on the unknown's beam energy and channels. After this loop each
        // standard has a family, which is why the rest of the code dereferences use.family without
        // testing it.
        if (!use.family) use.family = measuredFamilyOf(use.atomicNumber, unknown.beamKv, calibration, unknown.counts.size());
    }
    return recipe;
}

// Lines are added in the order of the standards. resultOf hands over its k-ratios in that same
// order, so the two must change together.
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

// The first source that has a value wins: the caller's, then the file's, then an estimate. An
// empty element list leaves no families, so it ends in the error when neither of the first two is
// present.
double resolutionOf(const MeasuredSpectrum& spectrum, const std::optional<double>& given,
                    const std::vector<int>& elements) {
    if (given) return *given;
    if (spectrum.fwhmMnKaEv) return *spectrum.fwhmMnKaEv;
    const double topEv = spectrum.channelEnergyEv(static_cast<double>(spectrum.counts.size()) - 1);
    std::vector<spectrum::FamilyLines> families;
    for (const int z : elements)
        for (const spectrum::FamilyLines& f : spectrum::excitedFamilies(z, spectrum.beamKv, spectrum::lowestFittedEv, topEv))
            families.push_back(f);
    if (families.empty())
        throw AnalysisError(spectrum.label + ": no #FWHMMNKA (resolution at Mn Ka, eV) and no line to estimate it from; "
                            "give --resolution EV");
    spectrum::FitOptions options;
    options.beamKv = spectrum.beamKv;
    options.refine = false;
    options.resolutionKnown = false;
    options.fitShape = false;
    options.sumPeaks = false;
    // The 130 eV is a starting width only, since resolutionKnown is off; the fitted width is what
    // gets returned.
    return spectrum::fitSpectrum(spectrum.counts, families, {spectrum.offsetEv, spectrum.gainEv, 130}, options)
        .calibration.fwhmMnKaEv;
}

// The recipe is a by-value copy that checkedRecipe completes. recipe_ is declared before
// calibration_ and quantifier_, so it is initialised first, and both of their initialisers read
// it; reordering the members would break this.
StandardsAnalysis::StandardsAnalysis(AnalysisRecipe recipe, const MeasuredSpectrum& firstUnknown)
    : recipe_(checkedRecipe(std::move(recipe), firstUnknown)),
      calibration_(calibrationOf(firstUnknown, resolutionOf(firstUnknown, recipe_.resolutionEv, elementsOf(recipe_)))),
      quantifier_(setupOf(recipe_, firstUnknown)) {
    channels_ = firstUnknown;
    // Runs in the body because preparedFor reads recipe_ and calibration_, which must be complete
    // by then.
    prepared_ = preparedFor(firstUnknown);
}

// Returns one entry per standard, in recipe order, or throws. Each standard is checked as
// measured, moved onto the unknown's channels if they differ, and then split into references.
std::vector<StandardsAnalysis::PreparedStandard> StandardsAnalysis::preparedFor(const MeasuredSpectrum& unknown) const {
    std::vector<PreparedStandard> prepared;
    for (const StandardUse& use : recipe_.standards) {
        checkComparable(unknown, use.spectrum);
        const MeasuredSpectrum standard =
            sameChannels(unknown, use.spectrum) ? use.spectrum : onChannelsOf(use.spectrum, unknown);
        // The standard's resolution, if it must be estimated, comes from the lines of its whole
        // material, not just the element measured.
        std::vector<int> elements;
        for (const xpp::Constituent& c : use.material) elements.push_back(c.atomicNumber);
        const double fwhm = resolutionOf(standard, recipe_.resolutionEv, elements);
        // The yardstick is the first unknown's width: at 130 eV the tolerance is 19.5 eV, so
        // standards from 110.5 to 149.5 eV pass.
        if (std::fabs(fwhm - calibration_.fwhmMnKaEv) > resolutionTolerance * calibration_.fwhmMnKaEv)
            throw AnalysisError("Unknown and standard measured at different resolutions: " + unknown.label + " " +
                                fixedText(calibration_.fwhmMnKaEv) + " eV, " + use.spectrum.label + " " + fixedText(fwhm) +
                                " eV FWHM at Mn Ka (more than " + fixedText(100 * resolutionTolerance) + " % apart)");
        // The standard must hold the lines it stands for within its own energies.
        const spectrum::FamilyLines measuredLines = spectrum::lineFamilyOf(use.atomicNumber, *use.family);
        // Coverage is judged on the standard's original channels, because a resampled copy has the
        // unknown's range and would hide a gap in the measured data.
        const spectrum::Calibration own{use.spectrum.offsetEv, use.spectrum.gainEv, fwhm};
        // Half a channel beyond the centres gives the outer edges. With offset 0, 10 eV per
        // channel and 2048 channels the span is -5 to 20475 eV.
        const double lowEv = use.spectrum.channelEnergyEv(-0.5);
        const double highEv = use.spectrum.channelEnergyEv(static_cast<double>(use.spectrum.counts.size()) - 0.5);
        for (const spectrum::XrayLine& line : measuredLines.lines) {
            // The same threshold as in lineWindows, so that a line too weak to get a window cannot
            // cause a refusal.
            if (line.weight < weakestWindowLine) continue;
            const double reach = windowHalfWidthFwhm * spectrum::fwhmAtEv(own, line.energyEv);
            if (line.energyEv - reach < std::max(lowEv, spectrum::lowestFittedEv) || line.energyEv + reach > highEv)
                throw AnalysisError(use.spectrum.label + ": the standard does not cover the " +
                                    spectrum::familyName(measuredLines) + " line " + line.name + " at " +
                                    fixedText(line.energyEv) + " eV (its channels span " + fixedText(lowEv) + " to " +
                                    fixedText(highEv) + " eV)");
        }
        PreparedStandard p;
        p.references = standardReferences(standard, use.material, use.atomicNumber, calibrationOf(standard, fwhm));
        // The family was chosen for the unknown, or named by the user, so the references formed
        // from the standard may still lack it.
        const auto measured = std::find_if(p.references.begin(), p.references.end(),
                                           [&](const StandardReference& r) { return r.family == *use.family; });
        if (measured == p.references.end())
            throw AnalysisError(use.spectrum.label + ": the " + std::string(1, letterOf(*use.family)) +
                                " lines of " + xpp::symbolOf(use.atomicNumber) +
                                " are not excited or lie outside the spectrum");
        p.measured = static_cast<std::size_t>(measured - p.references.begin());
        // An alpha count of zero, below zero or NaN ends here. The message cuts the reference name
        // at " of ", leaving the element and family without the label.
        if (!(measured->alphaCounts > 0))
            throw AnalysisError(use.spectrum.label + ": the standard shows no " +
                                measured->name.substr(0, measured->name.find(" of ")) + " lines");
        prepared.push_back(std::move(p));
    }
    return prepared;
}

KRatio kRatioOf(double fitValue, double fitSigma, double standardDose, double standardRelativeSigma,
                double unknownDose, const std::string& standardLabel) {
    const double doses = checkedDivide(standardDose, unknownDose, [&] { return "the dose ratio of " + standardLabel; });
    KRatio k;
    k.value = fitValue * doses;
    const double unknownPart = fitSigma * doses, standardPart = k.value * standardRelativeSigma;
    k.sigma = std::sqrt(unknownPart * unknownPart + standardPart * standardPart);
    return k;
}

PreparedFit StandardsAnalysis::prepareFit(const MeasuredSpectrum& unknown) const {
    // Repeated for each unknown, since the references cached at construction were checked against
    // the first unknown only.
    for (const StandardUse& use : recipe_.standards) checkComparable(unknown, use.spectrum);
    std::vector<PreparedStandard> other;
    if (!sameChannels(unknown, channels_)) other = preparedFor(unknown);
    // Empty means the cached references apply. The test is unambiguous because a checked recipe
    // has at least one standard, so preparedFor never returns an empty list.
    const std::vector<PreparedStandard>& prepared = other.empty() ? prepared_ : other;
    const double takeOff = takeOffOf(unknown);
    const xpp::Conditions& conditions = quantifier_.setup().conditions;
    // The quantifier is built once for the first unknown's beam energy and angle, so its
    // corrections hold only for spectra taken close to them.
    if (std::fabs(unknown.beamKv - conditions.beamEnergyKeV) > beamEnergyTolerance * conditions.beamEnergyKeV ||
        std::fabs(takeOff - conditions.takeOffDeg) > takeOffToleranceDeg)
        throw AnalysisError(unknown.label + ": measured at other conditions than the first unknown");

    // A width is always passed in, the recipe's or the first unknown's, so the empty element list
    // never leads to an estimate and every unknown is fitted with one FWHM.
    const spectrum::Calibration calibration =
        calibrationOf(unknown, resolutionOf(unknown,
                                            recipe_.resolutionEv ? recipe_.resolutionEv
                                                                 : std::optional<double>(calibration_.fwhmMnKaEv),
                                            {}));
    std::vector<FitReference> references;
    std::vector<std::size_t> measuredIndex;
    std::vector<double> doses, relativeSigmas;
    for (const PreparedStandard& p : prepared) {
        for (std::size_t r = 0; r < p.references.size(); ++r) {
            // The index is taken before the push, so it is the position the reference is about to
            // get. If standard 1 has K measured and L not shown, and standard 2 has K shown and L
            // measured, the fit has three components and measuredIndex is 0, 2. The measured
            // family goes in even when it is not shown.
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
        // Only the synthetic profiles use the refined calibration; the filter width and first
        // channel below come from the unrefined one.
        const spectrum::Calibration refined = spectrum::refineCalibration(unknown.counts, families, calibration);
        for (const int z : recipe_.strip)
            for (FitReference& r : syntheticReferences(z, unknown.beamKv, refined, unknown.counts.size()))
                references.push_back(std::move(r));
    }
    // The local lists are moved from here, so the code below reads them through `fit`. The two
    // empty members are the amounts and notes, filled next.
    PreparedFit fit{referenceFit(unknown.counts, references, calibration), std::move(measuredIndex), std::move(doses),
                    std::move(relativeSigmas), {}, {}};
    // Each standard's own amount measured by this same fit on its own counts: a k-ratio is the
    // ratio of two amounts one fit finds, so that a spectrum against itself gives 1 exactly.
    for (std::size_t s = 0; s < prepared.size(); ++s) {
        const StandardReference& reference = prepared[s].references[prepared[s].measured];
        // The standard is fitted with its continuum still present, as the unknown is, and with its
        // own variances, so that its sigma reflects its own counting statistics.
        const spectrum::FitValues own = fit.fit.fit(reference.ownCounts, reference.ownVariances);
        const double amount = own.values[fit.measuredIndex[s]];
        // The amount becomes a divisor in resultOf, so zero, negative and NaN values are refused
        // here.
        if (!(amount > 0))
            throw AnalysisError(recipe_.standards[s].spectrum.label + ": the fit finds no " +
                                reference.name.substr(0, reference.name.find(" of ")) + " lines in the standard");
        fit.standardAmounts.push_back(amount);
        // Replaces the relative sigma from the synthetic fit with that of this filter fit,
        // matching the amount it belongs to.
        fit.standardRelativeSigmas[s] = own.sigmas[fit.measuredIndex[s]] / amount;
    }
    for (const StandardUse& use : recipe_.standards)
        if (!sameChannels(unknown, use.spectrum))
            fit.notes.push_back("the standard " + use.spectrum.label + " (offset " + fixedText(use.spectrum.offsetEv) +
                                " eV, " + fixedText(use.spectrum.gainEv) + " eV per channel, " +
                                std::to_string(use.spectrum.counts.size()) + " channels) resampled onto the channels of " +
                                unknown.label + " (offset " + fixedText(unknown.offsetEv) + " eV, " +
                                fixedText(unknown.gainEv) + " eV per channel, " + std::to_string(unknown.counts.size()) +
                                " channels), counts kept");
    return fit;
}

// Does no fitting, so one PreparedFit can serve many spectra. `values` and `sigmas` must hold an
// entry for each component of the fit, stripped elements included, though only the measured ones
// are read.
UnknownResult StandardsAnalysis::resultOf(const PreparedFit& prepared, const MeasuredSpectrum& unknown,
                                          const double* values, const double* sigmas, double reducedChiSquare) const {
    UnknownResult result;
    result.label = unknown.label;
    result.beamKv = unknown.beamKv;
    result.takeOffDeg = takeOffOf(unknown);
    result.reducedChiSquare = reducedChiSquare;
    result.notes = prepared.notes;
    std::vector<KRatio> kRatios;
    for (std::size_t s = 0; s < recipe_.standards.size(); ++s) {
        const StandardUse& use = recipe_.standards[s];
        ElementMeasurement m;
        m.atomicNumber = use.atomicNumber;
        m.family = *use.family;
        m.standardLabel = use.spectrum.label;
        m.materialText = use.materialText;
        const auto where = [&] { return "the fit of " + use.spectrum.label; };
        // A fitted value of 0.48 over a standard's amount of 0.96 gives 0.5. The sigma is scaled
        // by the same amount; the standard's own error enters later, in kRatioOf.
        m.fitValue = checkedDivide(values[prepared.measuredIndex[s]], prepared.standardAmounts[s], where);
        m.fitSigma = checkedDivide(sigmas[prepared.measuredIndex[s]], prepared.standardAmounts[s], where);
        m.kRatio = kRatioOf(m.fitValue, m.fitSigma, prepared.standardDoses[s], prepared.standardRelativeSigmas[s],
                            unknown.dose, use.spectrum.label);
        kRatios.push_back(m.kRatio);
        result.measurements.push_back(m);
    }
    // Needs the complete list, because the correction for one element depends on the others
    // present.
    result.composition = compositionOf(quantifier_, kRatios, recipe_.composition);
    return result;
}

// The fit is prepared anew for each unknown because its counts weight the channels, even when the
// references come from the cache.
UnknownResult StandardsAnalysis::analyse(const MeasuredSpectrum& unknown) const {
    const PreparedFit prepared = prepareFit(unknown);
    const spectrum::FitValues fitted = prepared.fit.fit(unknown.counts);
    return resultOf(prepared, unknown, fitted.values.data(), fitted.sigmas.data(),
                    prepared.fit.reducedChiSquare(unknown.counts, fitted.values));
}

}  // namespace xq::standards
