/*
 * Turns measured k-ratios into a composition: they are clamped at 0, the quantifier gives mass
 * fractions with their slopes, the slopes carry the sigmas, and an optional scale is applied
 * before the atomic and oxide per cents are formed. The arrays are tied together by position
 * alone: k-ratio i belongs to line i and to element i of the result, so reordering one of them
 * would mix up elements. Warnings are judged on the k-ratios as measured and on the total before
 * scaling. Averaging is a separate step over finished compositions and relies on the same element
 * order in each.
 */
#include "standards/composition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "standards/material_text.h"

namespace xq::standards {

namespace {

constexpr int oxygen = 8;

// Fixed-point text for messages. snprintf bounds the write, so a very large value is cut at 47
// characters instead of overrunning the buffer.
std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::vector<double> valuesOf(std::span<const KRatio> kRatios) {
    std::vector<double> values;
    // With 0.0 as the first argument a NaN also becomes 0, because std::max returns its first
    // argument when the comparison is false.
    for (const KRatio& k : kRatios) values.push_back(std::max(0.0, k.value));
    return values;
}

}  // namespace

Composition compositionOf(const xpp::Quantifier& quantifier, std::span<const KRatio> kRatios,
                          const CompositionOptions& options) {
    const std::vector<xpp::AnalysedLine>& lines = quantifier.setup().lines;
    Composition composition;
    for (std::size_t i = 0; i < kRatios.size() && i < lines.size() && options.warnings; ++i)
        if (kRatios[i].value < 0)
            composition.warnings.push_back("The k-ratio of " + xpp::nameOf(lines[i].line) + " is negative (" +
                                           fixed(kRatios[i].value, 5) + " +/- " + fixed(kRatios[i].sigma, 5) +
                                           "); it is taken as 0");

    const std::vector<double> k = valuesOf(kRatios);
    // Negative k-ratios are taken as 0; when no line is left with one above 0, that is the fault.
    if (!kRatios.empty() && std::none_of(k.begin(), k.end(), [](double value) { return value > 0; })) {
        // The message lists the k-ratios as measured, not the clamped ones, so the reader sees how
        // far below 0 each lies against its sigma.
        std::string listed;
        for (std::size_t i = 0; i < kRatios.size() && i < lines.size(); ++i)
            listed += (listed.empty() ? "" : ", ") + xpp::nameOf(lines[i].line) + " " + fixed(kRatios[i].value, 5) +
                      " +/- " + fixed(kRatios[i].sigma, 5);
        throw AnalysisError("No line has a k-ratio above 0 (" + listed + "): nothing is found to quantify");
    }
    // Filled by quantify and read below as one row per element and one column per k-ratio: the
    // slope of element i in k-ratio j is at i * m + j.
    std::vector<double> slopes;
    const xpp::QuantificationResult result = quantifier.quantify(k, slopes);

    // Sigmas through the correction: each k-ratio's sigma times the slope of every mass fraction
    // (and of their total) in that k-ratio at the composition found.
    const std::size_t n = result.elements.size(), m = k.size();
    std::vector<double> variance(n, 0.0);
    double totalVariance = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double s = kRatios[j].sigma;
        // Written so that a NaN sigma is skipped along with 0 and negative ones; such a k-ratio
        // adds nothing to the uncertainty.
        if (!(s > 0)) continue;
        double dt = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = slopes[i * m + j] * s;
            variance[i] += d * d;
            // Summed with its sign before squaring, since one k-ratio moves the elements together
            // and the shifts can cancel. With slopes 1.1 and -0.2 and a sigma of 0.002 the shifts
            // are 0.0022 and -0.0004, so the total moves by 0.0018; adding the element variances
            // instead would give about 0.0022.
            dt += d;
        }
        totalVariance += dt * dt;
    }

    composition.analyticalTotal = result.analyticalTotal;
    composition.analyticalTotalSigma = std::sqrt(totalVariance);
    composition.iterations = result.iterations;
    // One factor for the fractions and their sigmas: a total of 0.96 normalised to 1 gives about
    // 1.0417, so 0.48 becomes 0.50. The factor is treated as exact, so the total's own sigma does
    // not enter the scaled ones.
    const double scale = options.normaliseTo
                             ? checkedDivide(*options.normaliseTo, result.analyticalTotal, "the normalised mass fractions")
                             : 1.0;
    std::vector<int> atomicNumbers;
    std::vector<double> massFractions;
    for (const xpp::QuantifiedElement& e : result.elements) {
        atomicNumbers.push_back(e.atomicNumber);
        massFractions.push_back(scale * e.massFraction);
    }
    // Takes the scaled fractions. The atomic per cents do not depend on the scale, as it cancels
    // in their ratio, but the oxide per cents and their total follow it.
    const std::vector<ElementShares> shares = sharesOf(atomicNumbers, massFractions, options.oxideRatios);
    double oxideTotal = 0;
    bool anyOxide = false;
    for (std::size_t i = 0; i < n; ++i) {
        const xpp::QuantifiedElement& e = result.elements[i];
        ElementComposition c;
        c.atomicNumber = e.atomicNumber;
        c.origin = e.origin;
        // Elements past the measured lines, by difference or oxygen, have no k-ratio and keep the
        // default of 0 +/- 0.
        if (i < kRatios.size()) c.kRatio = kRatios[i];
        c.zFactor = e.zFactor;
        c.aFactor = e.aFactor;
        c.fFactor = e.fFactor;
        c.massFraction = massFractions[i];
        c.massFractionSigma = scale * std::sqrt(variance[i]);
        c.atomicPercent = shares[i].atomicPercent;
        c.oxidePercent = shares[i].oxidePercent;
        if (c.oxidePercent) {
            oxideTotal += *c.oxidePercent;
            anyOxide = true;
        }
        composition.elements.push_back(c);
    }
    // Left unset when no element has an oxide, so that "no oxides" can be told from an oxide total
    // of 0.
    if (anyOxide) composition.oxideTotal = oxideTotal;

    // Only the warnings are optional: the error for k-ratios with none above 0 is thrown either
    // way.
    if (!options.warnings) return composition;
    // A k-ratio no specimen can give against its standard: above a pure element's.
    for (std::size_t i = 0; i < k.size(); ++i) {
        const int z = lines[i].line.atomicNumber;
        const double highest = quantifier.pureElementKRatio(i);
        // The margin is the larger of the two. For a pure-element value of 1.2 and a sigma of
        // 0.005 it is max(0.015, 0.024), so the warning starts above 1.224; a sigma above 0.008
        // would make the counting error decide.
        if (kRatios[i].value > highest + std::max(3 * kRatios[i].sigma, 0.02 * highest))
            composition.warnings.push_back("The k-ratio of " + xpp::nameOf(lines[i].line) + ", " +
                                           fixed(kRatios[i].value, 4) + ", is above the " + fixed(highest, 4) +
                                           " that pure " + xpp::symbolOf(z) + " would give against its standard");
    }
    // The total before scaling is tested, because after normalising to 1 it would look good
    // whatever the measurement.
    if (result.analyticalTotal < lowestGoodTotal || result.analyticalTotal > highestGoodTotal)
        composition.warnings.push_back("The analytical total, " + fixed(100 * result.analyticalTotal, 2) +
                                       " %, is outside 98-102 %");
    return composition;
}

std::vector<ElementShares> sharesOf(std::span<const int> atomicNumbers, std::span<const double> massFractions,
                                    std::span<const xpp::OxygenRatio> oxygenRatios) {
    // Spans of unequal length are read up to the shorter one, and the result has that length.
    const std::size_t n = std::min(atomicNumbers.size(), massFractions.size());
    double atoms = 0;
    for (std::size_t i = 0; i < n; ++i) atoms += massFractions[i] / xpp::atomicWeight(atomicNumbers[i]);
    std::vector<ElementShares> shares(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int z = atomicNumbers[i];
        const double weight = xpp::atomicWeight(z);
        shares[i].atomicPercent =
            100.0 * checkedDivide(massFractions[i] / weight, atoms,
                                  [&] { return "the atomic per cent of " + xpp::symbolOf(z); });
        // A ratio of 0 means no oxide, and an element missing from the list keeps it. If an
        // element is listed twice the last entry counts.
        double ratio = 0;
        for (const xpp::OxygenRatio& r : oxygenRatios)
            if (r.atomicNumber == z) ratio = r.oxygenPerAtom;
        // Adds the oxygen bound to the element. Silicon at 0.4674 with ratio 2 gives 46.74 x (1 +
        // 2 x 15.999 / 28.086), about 100 % SiO2. Oxygen itself is left out, or it would be
        // counted again on top of the oxides.
        if (z != oxygen && ratio > 0)
            shares[i].oxidePercent = 100.0 * massFractions[i] * (1.0 + ratio * xpp::atomicWeight(oxygen) / weight);
    }
    return shares;
}

CompositionSpread spreadOf(const std::vector<Composition>& compositions) {
    CompositionSpread spread;
    spread.analyses = compositions.size();
    // Returns before the means divide by n and before front() is called, which needs at least one
    // analysis.
    if (compositions.empty()) return spread;
    const double n = static_cast<double>(compositions.size());
    const auto meanAndSd = [&](auto value, double& mean, double& sd) {
        double sum = 0;
        for (const Composition& c : compositions) sum += value(c);
        mean = sum / n;
        double squares = 0;
        for (const Composition& c : compositions) squares += (value(c) - mean) * (value(c) - mean);
        // One analysis has no spread, and n - 1 would divide by 0. Mass fractions 0.46 and 0.48
        // give a mean of 0.47 and an sd of sqrt(0.0002 / 1), about 0.0141.
        sd = compositions.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
    };
    const std::vector<ElementComposition>& first = compositions.front().elements;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Checked ahead of the averaging for this i, since the lambdas index each analysis with i.
        // The same elements in another order are refused too, as matching is by position.
        for (const Composition& c : compositions)
            if (c.elements.size() != first.size() || c.elements[i].atomicNumber != first[i].atomicNumber)
                throw AnalysisError("The analyses to average do not have the same elements");
        ElementSpread e;
        e.atomicNumber = first[i].atomicNumber;
        meanAndSd([i](const Composition& c) { return c.elements[i].massFraction; }, e.meanMassFraction, e.sdMassFraction);
        meanAndSd([i](const Composition& c) { return c.elements[i].kRatio.value; }, e.meanKRatio, e.sdKRatio);
        double unused = 0;
        meanAndSd([i](const Composition& c) { return c.elements[i].atomicPercent; }, e.meanAtomicPercent, unused);
        spread.elements.push_back(e);
    }
    meanAndSd([](const Composition& c) { return c.analyticalTotal; }, spread.meanTotal, spread.sdTotal);
    return spread;
}

}  // namespace xq::standards
