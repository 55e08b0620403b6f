/*
 * Turns the net counts of one spectrum into mass fractions by dividing each by the counts computed
 * for the pure element, then handing the k-ratios to the XPP correction. The constructor does the
 * physics once per line, and quantify reuses it for spectrum after spectrum without changing the
 * object. Lines measured against a standard skip the division and enter as k-ratios. When dose or
 * solid angle is unknown, the standardless k-ratios are right only relative to each other, so
 * quantify first looks for the scale that brings the total to 1. Setup lines, values, pure
 * elements and k-ratios all share one index.
 */
#include "standardless/standardless_quantifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/checked_math.h"
#include "standards/composition.h"

namespace xq::standardless {

namespace {

// The normalising scale of standardless k-ratios mixed with measured ones is found by the secant
// method to this tolerance on the total, within so many steps.
constexpr double totalTolerance = 1e-7;
constexpr int maximumScaleSteps = 40;

// Keeps the order of the lines, so index i means the same line here and in the correction. A line
// without a standard passes an empty material, which stands for the pure element.
xpp::QuantificationSetup xppSetupOf(const StandardlessSetup& setup) {
    xpp::QuantificationSetup x;
    for (const StandardlessLine& line : setup.lines)
        x.lines.push_back({line.line, line.standard.value_or(xpp::Material{})});
    x.conditions = setup.conditions;
    x.options.macTable = setup.macTable;
    x.options.byDifference = setup.byDifference;
    x.options.oxygenRatios = setup.oxygenRatios;
    return x;
}

// Takes a fraction, not a per cent: 0.0234 gives "2.34 %".
std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %%", 100 * share);
    return text;
}

double totalOf(const xpp::QuantificationResult& r) {
    double total = 0;
    for (const xpp::QuantifiedElement& e : r.elements) total += e.massFraction;
    return total;
}

}  // namespace

// The correction is built from the member setup_, since the argument has been moved from by then.
// This works because setup_ is declared before quantifier_ in the class; members are initialised
// in that order.
StandardlessQuantifier::StandardlessQuantifier(StandardlessSetup setup)
    : setup_(std::move(setup)), quantifier_(xppSetupOf(setup_)) {
    for (const StandardlessLine& line : setup_.lines) {
        PureElementLine pure;
        if (!line.standard) {
            pure.parameters = physics::emissionParameters(line.line);
            pure.emitted = physics::emittedIntensity(xpp::pureElement(line.line.atomicNumber), pure.parameters,
                                                     setup_.conditions, setup_.macTable);
            pure.efficiency = detector::efficiency(setup_.detector, pure.parameters.energyKeV);
            // Written as a negated comparison so that a nan is refused too. The value later
            // divides the counts.
            if (!(pure.countsPerElectronSr() > 0))
                throw AnalysisError("The detector " + setup_.detector.name + " records no " + xpp::nameOf(line.line) +
                                    " photons: the line cannot be quantified without a standard");
        }
        // Pushed for lines with a standard as well, with default contents, so that pure_ stays in
        // step with the lines.
        pure_.push_back(pure);
    }
    if (setup_.electrons && !(*setup_.electrons > 0 && std::isfinite(*setup_.electrons)))
        throw AnalysisError("The dose of a standardless analysis must be a positive number of electrons");
    if (const std::optional<double> sr = setup_.detector.solidAngleSr; sr && !(*sr > 0 && std::isfinite(*sr)))
        throw AnalysisError("The solid angle of the detector " + setup_.detector.name + " must be a positive number of sr");
    bool anyStandard = false;
    for (const StandardlessLine& line : setup_.lines) anyStandard = anyStandard || line.standard.has_value();
    // Relative k-ratios are scaled until the total is 1, which would leave no remainder to assign
    // to the element by difference.
    if (setup_.byDifference && !absolute() && !anyStandard)
        throw AnalysisError("An element by difference needs absolute k-ratios: the spectrum must give the dose "
                            "(LIVETIME and PROBECUR) and the detector its solid angle");
}

bool StandardlessQuantifier::absolute() const {
    return setup_.electrons.has_value() && setup_.detector.solidAngleSr.has_value();
}

StandardlessResult StandardlessQuantifier::quantify(std::span<const double> values, std::span<const double> sigmas) const {
    const std::size_t n = setup_.lines.size();
    if (values.size() != n || (!sigmas.empty() && sigmas.size() != n))
        throw AnalysisError("Expected one value per line (" + std::to_string(n) + "), not " + std::to_string(values.size()));
    StandardlessResult result;
    // With 1.0 the k-ratios carry an unknown common factor, which the scale found below removes.
    const double perElectronSr = absolute() ? *setup_.electrons * *setup_.detector.solidAngleSr : 1.0;
    std::vector<double> k(n, 0.0);
    bool anyStandard = false;
    double standardlessSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = xpp::nameOf(setup_.lines[i].line);
        if (!std::isfinite(values[i])) throw AnalysisError("The value of " + name + " is not a finite number");
        if (!sigmas.empty() && !std::isfinite(sigmas[i]))
            throw AnalysisError("The counting sigma of " + name + " is not a finite number");
        double v = values[i];
        // A background slightly overestimated can push a weak line below zero; the line stays in
        // the result with a k-ratio of 0 and a warning.
        if (v < 0) {
            result.warnings.push_back(name + ": the net counts are negative (" + std::to_string(v) + "), taken as 0");
            v = 0;
        }
        if (setup_.lines[i].standard) {
            anyStandard = true;
            k[i] = v;
        } else {
            k[i] = checkedDivide(v, pure_[i].countsPerElectronSr() * perElectronSr, "the standardless k-ratio of " + name);
            standardlessSum += k[i];
        }
    }
    // With a standard among the lines the analysis goes on even if the standardless counts are all
    // zero.
    if (!(standardlessSum > 0) && !anyStandard) throw AnalysisError("No line has counts above 0: nothing to quantify");

    // The scale of the standardless k-ratios: absolute, or the one that makes the total 1.
    const auto quantifiedAt = [&](double scale) {
        // Works on a copy, so each trial scale starts from the unscaled k-ratios. Measured
        // k-ratios are already absolute and stay untouched.
        std::vector<double> scaled = k;
        for (std::size_t i = 0; i < n; ++i)
            if (!setup_.lines[i].standard) scaled[i] *= scale;
        return quantifier_.quantify(scaled);
    };
    xpp::QuantificationResult xr;
    double scale = 1;
    if (absolute() || !(standardlessSum > 0)) {
        xr = quantifiedAt(1.0);
        // Taken before compositionOf normalises, since afterwards the total would no longer tell
        // anything about dose or detector.
        if (absolute()) result.analyticalTotal = storeFloat(totalOf(xr), "the analytical total");
    } else if (!anyStandard) {
        // The correction is linear in a common scale of all k-ratios: one pass at a total near 1.
        scale = 1.0 / standardlessSum;
        xr = quantifiedAt(scale);
    } else {
        // The measured lines hold a fixed share, so the scale must be solved for. The secant
        // starts from half the scale that makes the standardless k-ratios alone sum to 1, and from
        // that scale itself.
        double s0 = 1.0 / (2.0 * standardlessSum), s1 = 1.0 / standardlessSum;
        double t0 = totalOf(quantifiedAt(s0)) - 1.0;
        xr = quantifiedAt(s1);
        double t1 = totalOf(xr) - 1.0;
        for (int step = 0; std::fabs(t1) > totalTolerance; ++step) {
            // Equal totals would make the secant divide by zero. Measured lines that already
            // exceed 100 % by themselves also end here, as shrinking the scale cannot bring the
            // total down to 1.
            if (step == maximumScaleSteps || t1 == t0)
                throw AnalysisError("No scale of the standardless k-ratios brings the total to 100 % beside the "
                                    "lines measured against standards");
            // With totals 0.2 below 1 at scale 0.5 and 0.3 above at scale 1, the next scale is 1 -
            // 0.3 * 0.5 / 0.5 = 0.7. The floor of a tenth of the last scale keeps it positive.
            const double s2 = std::max(s1 - t1 * (s1 - s0) / (t1 - t0), 0.1 * s1);
            s0 = s1, t0 = t1, s1 = s2;
            xr = quantifiedAt(s1);
            t1 = totalOf(xr) - 1.0;
        }
        scale = s1;
    }

    // Sigmas carried through the correction, atomic and oxide per cents, at the scale found.
    std::vector<standards::KRatio> kRatios;
    for (std::size_t i = 0; i < n; ++i) {
        const double scaled = setup_.lines[i].standard ? k[i] : k[i] * scale;
        // Scaling leaves the relative error unchanged: 10000 counts with sigma 100 and a scaled
        // k-ratio of 0.4 give 0.004. Values of zero or below get sigma 0, avoiding the division.
        const double relativeSigma = !sigmas.empty() && values[i] > 0 ? std::fabs(sigmas[i]) / values[i] : 0.0;
        kRatios.push_back({scaled, scaled * relativeSigma});
    }
    standards::CompositionOptions options;
    // Normalising would undo the total that the element by difference completes.
    if (!setup_.byDifference) options.normaliseTo = 1.0;
    options.oxideRatios = setup_.oxygenRatios;
    const standards::Composition c = standards::compositionOf(quantifier_, kRatios, options);
    if (c.oxideTotal) result.oxideTotal = storeFloat(*c.oxideTotal, "the oxide total");
    for (std::size_t j = 0; j < c.elements.size(); ++j) {
        const standards::ElementComposition& e = c.elements[j];
        StandardlessElement out;
        out.atomicNumber = e.atomicNumber;
        out.origin = e.origin;
        const std::string where = "the mass fraction of " + xpp::symbolOf(e.atomicNumber);
        out.massFraction = storeFloat(e.massFraction, where);
        out.massFractionSigma = storeFloat(e.massFractionSigma, "the sigma of " + where);
        out.atomicPercent = storeFloat(e.atomicPercent, "the atomic per cent of " + xpp::symbolOf(e.atomicNumber));
        if (e.oxidePercent) out.oxidePercent = storeFloat(*e.oxidePercent, "the oxide per cent of " + xpp::symbolOf(e.atomicNumber));
        out.zFactor = e.zFactor, out.aFactor = e.aFactor, out.fFactor = e.fFactor;
        // The first n elements correspond to the lines; those after them, by difference or oxygen,
        // have no line and keep the default k-ratio, efficiency and band.
        if (j < n) {
            const bool sl = !setup_.lines[j].standard.has_value();
            out.standardless = sl;
            out.kRatio = storeFloat(kRatios[j].value, "the k-ratio of " + where);
            if (sl) {
                out.efficiency = storeFloat(pure_[j].efficiency, "the detector efficiency");
                out.errorBand = storeFloat(errorBandOf(setup_.lines[j].line, setup_.conditions.beamEnergyKeV).relative95,
                                           "the error band of " + where);
                if (pure_[j].efficiency < lowestUsefulEfficiency)
                    result.warnings.push_back("the detector (" + setup_.detector.name + ") records only " +
                                              percent(pure_[j].efficiency) + " of " + xpp::nameOf(setup_.lines[j].line) +
                                              " photons: " + xpp::symbolOf(e.atomicNumber) +
                                              " hangs on the window model and is unreliable");
            }
        }
        result.elements.push_back(out);
    }
    // A single element is 100 % by nature, so the check needs at least two.
    if (result.elements.size() > 1)
        for (const StandardlessElement& e : result.elements)
            if (e.massFraction >= soleElementShare)
                result.warnings.push_back(xpp::symbolOf(e.atomicNumber) + " comes out at 100 % with " +
                                          std::to_string(result.elements.size() - 1) +
                                          " other elements present: their lines went unrecorded (check the detector "
                                          "model and the beam energy)");
    if (result.analyticalTotal && (*result.analyticalTotal < lowestPlausibleTotal || *result.analyticalTotal > highestPlausibleTotal))
        result.warnings.push_back("the analytical total " + percent(*result.analyticalTotal) + " lies outside " +
                                  percent(lowestPlausibleTotal) + " to " + percent(highestPlausibleTotal) +
                                  ": dose, solid angle or detector are not as assumed, or an element is missing");
    // Counts the iterations of the last correction run only, not the sum over the scale search.
    result.iterations = xr.iterations;
    return result;
}

// Multiplies by the same factor that quantify divides by: a k-ratio of 0.5, 1e-7 counts per
// electron and sr, 1e13 electrons and 0.01 sr give 5000 counts.
std::vector<double> predictedValues(const StandardlessQuantifier& q, const xpp::Material& specimen) {
    const StandardlessSetup& setup = q.setup();
    xpp::Quantifier xppQuantifier(xppSetupOf(setup));
    const std::vector<xpp::LinePrediction> k = xppQuantifier.predict(specimen);
    const double perElectronSr = q.absolute() ? *setup.electrons * *setup.detector.solidAngleSr : 1.0;
    std::vector<double> values;
    for (std::size_t i = 0; i < setup.lines.size(); ++i)
        values.push_back(setup.lines[i].standard ? static_cast<double>(k[i].kRatio)
                                                 : k[i].kRatio * q.pureElements()[i].countsPerElectronSr() * perElectronSr);
    return values;
}

}  // namespace xq::standardless
