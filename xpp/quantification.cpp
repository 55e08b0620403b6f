// From measured k-ratios to a composition with the XPP model. Each measured element's fraction
// is updated by C = k C_std I_std / I_spec(C), accelerated by Wegstein's method (Reed & Mason
// 1967); the element by difference and oxygen by stoichiometry follow the measured ones at every
// step.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <variant>

#include "core/checked_math.h"
#include "xpp/prepared_emission.h"
#include "xpp/xpp.h"

namespace xq::xpp {

namespace {

constexpr int oxygen = 8;

// Wegstein's factor q is held within these bounds, so that a poor slope estimate neither
// extrapolates far nor stalls the step.
constexpr double lowestWegsteinFactor = -5.0;
constexpr double highestWegsteinFactor = 0.9;

// The first entry of the element counts, and an absent element gives 0, so a caller testing for >
// 0 rejects a missing element and a zero fraction alike.
double fractionIn(const Material& material, int atomicNumber) {
    for (const Constituent& c : material)
        if (c.atomicNumber == atomicNumber) return c.massFraction;
    return 0.0;
}

// The two spans run in parallel, so `fractions` must be at least as long as `elements`.
double fractionIn(std::span<const int> elements, std::span<const double> fractions, int atomicNumber) {
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i] == atomicNumber) return fractions[i];
    return 0.0;
}

std::string elementName(int z) {
    return symbolOf(z);
}

// The specimen's elements: measured ones in line order, then the one by difference, then oxygen.
struct SpecimenLayout {
    std::vector<int> atomicNumbers;
    std::vector<ElementOrigin> origins;
    std::vector<double> oxygenPerAtom;  // per element, 0 where none
    int measuredCount = 0;
    // This index and the next stay at -1 where the specimen has no such element, and solve() tests
    // for that before it uses them.
    int differenceIndex = -1;
    int oxygenIndex = -1;
};

// Needs a setup that has passed checkSetup, which keeps an element from entering the list twice.
// Because the measured elements come first and in line order, index i means the same in the lines,
// the k-ratios and the fractions; solve() relies on this throughout.
SpecimenLayout layoutOf(const QuantificationSetup& setup) {
    SpecimenLayout layout;
    for (const AnalysedLine& line : setup.lines) {
        layout.atomicNumbers.push_back(line.line.atomicNumber);
        layout.origins.push_back(ElementOrigin::measured);
    }
    layout.measuredCount = static_cast<int>(setup.lines.size());
    if (setup.options.byDifference) {
        layout.differenceIndex = static_cast<int>(layout.atomicNumbers.size());
        layout.atomicNumbers.push_back(*setup.options.byDifference);
        layout.origins.push_back(ElementOrigin::byDifference);
    }
    // A list of ratios that is not empty adds oxygen even where every ratio is 0; its fraction
    // then comes out as 0.
    if (!setup.options.oxygenRatios.empty()) {
        layout.oxygenIndex = static_cast<int>(layout.atomicNumbers.size());
        layout.atomicNumbers.push_back(oxygen);
        layout.origins.push_back(ElementOrigin::byStoichiometry);
    }
    layout.oxygenPerAtom.assign(layout.atomicNumbers.size(), 0.0);
    for (const OxygenRatio& ratio : setup.options.oxygenRatios) {
        const auto at = std::find(layout.atomicNumbers.begin(), layout.atomicNumbers.end(), ratio.atomicNumber);
        // Oxygen has just been appended to the list, so the search would find it; it has to be
        // refused by name.
        if (at == layout.atomicNumbers.end() || ratio.atomicNumber == oxygen)
            throw AnalysisError("Oxygen ratio given for " + elementName(ratio.atomicNumber) +
                                ", which is not a cation of the specimen");
        // Written as a negated comparison so that NaN, which fails every comparison, is refused
        // along with negative ratios.
        if (!(ratio.oxygenPerAtom >= 0) || !std::isfinite(ratio.oxygenPerAtom))
            throw AnalysisError("The oxygen ratio of " + elementName(ratio.atomicNumber) +
                                " must be a finite number of at least 0");
        // An element listed twice keeps its last ratio.
        layout.oxygenPerAtom[at - layout.atomicNumbers.begin()] = ratio.oxygenPerAtom;
    }
    return layout;
}

// Runs before anything is derived from the setup, because the later steps take its rules as given:
// one line per element, no element in two roles, and a standard that holds the element it serves.
void checkSetup(const QuantificationSetup& setup) {
    const Conditions& conditions = setup.conditions;
    if (!std::isfinite(conditions.beamEnergyKeV) || !(conditions.beamEnergyKeV > 0))
        throw AnalysisError("The beam energy must be a positive number of keV");
    if (setup.lines.empty()) throw AnalysisError("No line to quantify");
    for (std::size_t i = 0; i < setup.lines.size(); ++i) {
        const int z = setup.lines[i].line.atomicNumber;
        for (std::size_t j = 0; j < i; ++j)
            if (setup.lines[j].line.atomicNumber == z)
                throw AnalysisError(elementName(z) + " is measured by two lines; give one line per element");
        if (setup.options.byDifference == z)
            throw AnalysisError(elementName(z) + " cannot be both measured and by difference");
        if (!setup.options.oxygenRatios.empty() && z == oxygen)
            throw AnalysisError("Oxygen cannot be both measured and by stoichiometry");
        const Material& standard = setup.lines[i].standard;
        // The fraction in the standard becomes a divisor in predictionsOf, so it must be above 0.
        // An empty standard passes because the constructor puts the pure element in its place
        // afterwards.
        if (!standard.empty() && !(fractionIn(standard, z) > 0))
            throw AnalysisError("The standard of " + nameOf(setup.lines[i].line) + " holds no " + elementName(z));
        for (const Constituent& c : standard)
            if (!(c.massFraction >= 0) || !std::isfinite(c.massFraction))
                throw AnalysisError("The standard of " + nameOf(setup.lines[i].line) +
                                    " has a mass fraction that is negative or not finite");
    }
    // Without this rule layoutOf would list oxygen twice, once under each origin.
    if (setup.options.byDifference == oxygen && !setup.options.oxygenRatios.empty())
        throw AnalysisError("Oxygen cannot be both by difference and by stoichiometry");
}

/// Solves `a` x = `b` for the k columns of `b` (both row by row, `a` n x n, `b` n x k), in place
/// of `b`, by elimination with partial pivoting; a pivot of 0 is a division by zero in `where`.
void solveLinear(std::vector<double>& a, std::vector<double>& b, std::size_t n, const std::string& where) {
    // `n` must not be 0; checkSetup ensures this for solve() by demanding at least one line. `a`
    // is overwritten as well, so a caller cannot use it afterwards.
    const std::size_t k = b.size() / n;
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
        if (pivot != col) {
            for (std::size_t j = 0; j < n; ++j) std::swap(a[col * n + j], a[pivot * n + j]);
            for (std::size_t j = 0; j < k; ++j) std::swap(b[col * k + j], b[pivot * k + j]);
        }
        const double p = a[col * n + col];
        // The pivot is the largest entry left in its column, so a 0 here means that the whole rest
        // of the column is 0 and the system has no unique solution.
        if (p == 0.0) checkedDivide(1.0, p, where);
        // Clears the column below the pivot. For rows (2 1 | 3) and (1 3 | 5), f is 0.5 and the
        // second row becomes (0 2.5 | 3.5).
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = a[r * n + col] / p;
            if (f == 0.0) continue;
            for (std::size_t j = col; j < n; ++j) a[r * n + j] -= f * a[col * n + j];
            for (std::size_t j = 0; j < k; ++j) b[r * k + j] -= f * b[col * k + j];
        }
    }
    // Back substitution from the last row up: the rows of `b` below `col` already hold solutions
    // when they are used. In the example above the second unknown is 3.5 / 2.5 = 1.4 and the first
    // (3 - 1.4) / 2 = 0.8. The test decrements after comparing, so the unsigned index ends
    // properly at row 0.
    for (std::size_t col = n; col-- > 0;) {
        for (std::size_t j = 0; j < k; ++j) {
            double value = b[col * k + j];
            for (std::size_t c = col + 1; c < n; ++c) value -= a[col * n + c] * b[c * k + j];
            b[col * k + j] = checkedDivide(value, a[col * n + col], where);
        }
    }
}

}  // namespace

// What does not depend on the k-ratios, built once by the constructor and then read by every
// predict() and solve().
struct Quantifier::Prepared {
    SpecimenLayout layout;
    /// The specimen's emission: its elements in the layout's order, the setup's lines.
    PreparedEmission specimen;
    /// Per line, the k-ratio of its element pure, or the message of its fault.
    std::vector<std::variant<float, std::string>> pureKRatios;
};

namespace {

/// The predictions of every line from the material of `elements` and `fractions` by `model`.
std::vector<LinePrediction> predictionsOf(const QuantificationSetup& setup, const std::vector<LineEmission>& standards,
                                          const std::vector<double>& standardFractions, const PreparedEmission& model,
                                          std::span<const int> elements, std::span<const double> fractions,
                                          PreparedEmission::MaterialTerms& terms,
                                          std::vector<LineEmission>* emissions = nullptr,
                                          std::vector<PreparedEmission::EmissionParts>* parts = nullptr,
                                          std::span<const double> partsOf = {}) {
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (!(fractions[i] >= 0) || !std::isfinite(fractions[i]))
            throw AnalysisError("The mass fraction of " + elementName(elements[i]) +
                                " is negative or not a finite number");
    // The terms must be formed before any line's emission is asked for. They are the caller's, and
    // on return they still belong to these fractions, which solve() uses for the derivatives.
    model.formTerms(fractions, terms);
    std::vector<LinePrediction> predictions;
    for (std::size_t i = 0; i < setup.lines.size(); ++i) {
        const XrayLine& line = setup.lines[i].line;
        // solve() passes the k-ratios as `partsOf`: a line whose k-ratio is 0 takes no slopes of
        // its intensity, so its parts are not formed.
        const bool withParts = parts && i < partsOf.size() && partsOf[i] != 0;
        const LineEmission emission = model.emission(terms, i, withParts ? &(*parts)[i] : nullptr);
        if (emissions) emissions->push_back(emission);
        const LineEmission& standard = standards[i];
        const auto where = [&] { return "the predicted k-ratio of " + nameOf(line); };
        LinePrediction p;
        // k = C I / (C_std I_std). With C = 0.5, I = 0.9 and a pure standard of intensity 1.0, k
        // is 0.45.
        p.kRatio = storeFloat(fractionIn(elements, fractions, line.atomicNumber) * emission.intensity() /
                                  (standardFractions[i] * standard.intensity()),
                              where);
        // Each factor is specimen over standard, so it is 1 where the two agree. A fluorescence of
        // 0.02 in the specimen and none in the standard gives an F of 1.02.
        p.zFactor = storeFloat(emission.area / standard.area, where);
        p.aFactor = storeFloat(emission.absorption / standard.absorption, where);
        p.fFactor = storeFloat((1.0 + emission.fluorescence) / (1.0 + standard.fluorescence), where);
        predictions.push_back(p);
    }
    return predictions;
}

std::vector<XrayLine> linesOf(const QuantificationSetup& setup) {
    std::vector<XrayLine> lines;
    for (const AnalysedLine& line : setup.lines) lines.push_back(line.line);
    return lines;
}

}  // namespace

Quantifier::Quantifier(QuantificationSetup setup) : setup_(std::move(setup)) {
    // The order matters: the checks come first, empty standards are filled in before their
    // emission is computed, and prepared_ is set before predict() is called, since predict() reads
    // it.
    checkSetup(setup_);
    SpecimenLayout layout = layoutOf(setup_);
    for (AnalysedLine& line : setup_.lines)
        if (line.standard.empty()) line.standard = pureElement(line.line.atomicNumber);
    for (const AnalysedLine& line : setup_.lines) {
        const LineEmission emission = lineEmission(line.standard, line.line, setup_.conditions, setup_.options.macTable);
        standardEmission_.push_back(emission);
        standardFraction_.push_back(fractionIn(line.standard, line.line.atomicNumber));
    }
    // A copy, because the layout is moved into Prepared in the same expression that hands the
    // elements to the emission model.
    std::vector<int> elements = layout.atomicNumbers;
    auto prepared = std::make_shared<Prepared>(
        Prepared{std::move(layout), PreparedEmission(std::move(elements), linesOf(setup_), setup_.conditions,
                                                     setup_.options.macTable),
                 {}});
    prepared_ = prepared;
    // Each line adds exactly one entry, a value or a message, so the entries stay aligned with the
    // lines. A fault is kept as text so that construction still succeeds; pureElementKRatio()
    // throws it when the value is asked for.
    for (std::size_t i = 0; i < setup_.lines.size(); ++i) {
        try {
            prepared->pureKRatios.emplace_back(predict(pureElement(setup_.lines[i].line.atomicNumber))[i].kRatio);
        } catch (const AnalysisError& error) {
            prepared->pureKRatios.emplace_back(std::string(error.what()));
        }
    }
}

std::vector<LinePrediction> Quantifier::predict(const Material& specimen) const {
    std::vector<int> elements;
    std::vector<double> fractions;
    for (const Constituent& c : specimen) {
        elements.push_back(c.atomicNumber);
        fractions.push_back(c.massFraction);
    }
    PreparedEmission::MaterialTerms terms;
    // The prepared model addresses elements by position, so it serves only a specimen with the
    // same elements in the same order. For a layout of 14, 26 a specimen given as 26, 14 gets a
    // model of its own, built for this call.
    if (elements == prepared_->layout.atomicNumbers)
        return predictionsOf(setup_, standardEmission_, standardFraction_, prepared_->specimen, elements, fractions,
                             terms);
    const PreparedEmission model(elements, linesOf(setup_), setup_.conditions, setup_.options.macTable);
    return predictionsOf(setup_, standardEmission_, standardFraction_, model, elements, fractions, terms);
}

float Quantifier::pureElementKRatio(std::size_t line) const {
    // An index beyond the lines throws std::out_of_range, not an AnalysisError.
    const auto& k = prepared_->pureKRatios.at(line);
    if (const std::string* fault = std::get_if<std::string>(&k)) throw AnalysisError(*fault);
    return std::get<float>(k);
}

QuantificationResult Quantifier::quantify(std::span<const double> kRatios) const {
    return solve(kRatios, nullptr);
}

// Fills `derivatives` row by row with one row per element of the result and one column per
// k-ratio: with m lines, the slope of fraction e in k-ratio j is at e * m + j. Earlier contents
// are replaced.
QuantificationResult Quantifier::quantify(std::span<const double> kRatios, std::vector<double>& derivatives) const {
    return solve(kRatios, &derivatives);
}

// Iterates on the measured fractions x alone; specimenOf completes each x to the full composition
// c, from which the next intensities follow. Once c is stable the predictions are formed again at
// that c, then the derivatives if wanted, then the result.
QuantificationResult Quantifier::solve(std::span<const double> kRatios, std::vector<double>* derivatives) const {
    const SpecimenLayout& layout = prepared_->layout;
    const PreparedEmission& model = prepared_->specimen;
    PreparedEmission::MaterialTerms terms;
    const std::size_t measured = setup_.lines.size();
    if (kRatios.size() != measured) {
        std::ostringstream text;
        text << "Expected " << measured << " k-ratios, one per line, not " << kRatios.size();
        throw AnalysisError(text.str());
    }
    for (std::size_t i = 0; i < measured; ++i) {
        if (!std::isfinite(kRatios[i]))
            throw AnalysisError("The k-ratio of " + nameOf(setup_.lines[i].line) + " is not a finite number");
        if (kRatios[i] < 0)
            throw AnalysisError("The k-ratio of " + nameOf(setup_.lines[i].line) + " is negative");
    }
    // Without oxygen in the layout every oxygenPerAtom is 0, so the weight of 0 changes nothing.
    const double oxygenWeight = layout.oxygenIndex >= 0 ? atomicWeight(oxygen) : 0.0;
    std::vector<double> weights;
    for (const int z : layout.atomicNumbers) weights.push_back(atomicWeight(z));

    // The specimen's fractions with the element by difference and oxygen formed from the measured ones.
    const auto specimenOf = [&](const std::vector<double>& measuredFractions, std::vector<double>& c) {
        c.assign(layout.atomicNumbers.size(), 0.0);
        double measuredSum = 0, measuredOxygen = 0;
        for (std::size_t i = 0; i < measured; ++i) {
            c[i] = measuredFractions[i];
            measuredSum += c[i];
            // Turns atoms of oxygen per atom into mass: a fraction of 0.2 of silicon with 2 oxygen
            // per atom brings 0.2 x 2 x 16 / 28.09 = 0.228 of oxygen.
            measuredOxygen += c[i] * layout.oxygenPerAtom[i] * oxygenWeight / weights[i];
        }
        double oxygenFraction = measuredOxygen;
        if (layout.differenceIndex >= 0) {
            const auto d = static_cast<std::size_t>(layout.differenceIndex);
            const double oxygenPerMass = layout.oxygenPerAtom[d] * oxygenWeight / weights[d];
            // The element by difference must leave room for its own oxygen, hence the divisor.
            // With 0.5 measured, 0.2 of oxygen bound to it and 0.5 of oxygen per mass of this
            // element, it gets 0.3 / 1.5 = 0.2 and brings 0.1 of oxygen, which makes 1 in all.
            // Where the rest already exceeds 1 it is held at 0, and the total stays above 1.
            c[d] = std::max(0.0, (1.0 - measuredSum - measuredOxygen) / (1.0 + oxygenPerMass));
            oxygenFraction += c[d] * oxygenPerMass;
        }
        if (layout.oxygenIndex >= 0) c[static_cast<std::size_t>(layout.oxygenIndex)] = oxygenFraction;
    };
    // The fixed-point map of the measured fractions: g_i = k_i C_std I_std / I_spec.
    const auto updated = [&](const std::vector<double>& c, std::vector<double>& g) {
        model.formTerms(c, terms);
        g.assign(measured, 0.0);
        for (std::size_t i = 0; i < measured; ++i) {
            // A k-ratio of 0 gives a fraction of 0 whatever the intensity, so the emission is not
            // asked for.
            if (kRatios[i] == 0) continue;
            const LineEmission emission = model.emission(terms, i);
            // emission() refuses an intensity that is not finite and above 0: the divisor is checked.
            g[i] = kRatios[i] * standardFraction_[i] * standardEmission_[i].intensity() / emission.intensity();
        }
    };

    std::vector<double> x(measured);
    // The first guess takes the intensity per mass fraction to be that of the standard: k = 0.4
    // against a standard holding 0.5 starts at 0.2.
    for (std::size_t i = 0; i < measured; ++i) x[i] = kRatios[i] * standardFraction_[i];
    std::vector<double> c, nextC, g, next, previousX, previousG;
    specimenOf(x, c);
    int iterations = 0;
    bool converged = false;
    while (!converged) {
        // Tested before a step is made, so a composition that becomes stable on the last permitted
        // step is still accepted.
        if (iterations == maximumIterations) {
            std::ostringstream text;
            text << "The XPP iteration did not reach a composition stable to " << compositionTolerance
                 << " in every mass fraction within " << maximumIterations << " steps";
            throw AnalysisError(text.str());
        }
        ++iterations;
        updated(c, g);
        next = g;
        // The first pass has no earlier point to take a slope from and is plain substitution.
        if (!previousX.empty()) {
            for (std::size_t i = 0; i < measured; ++i) {
                const double dx = x[i] - previousX[i];
                // A fraction that did not move, such as that of a line with k-ratio 0, offers no
                // slope and takes g as it is.
                if (dx == 0) continue;
                // The secant slope of g between the last two points, treating each fraction as if
                // it depended on itself alone. From x = 0.20 and g = 0.21, a slope of 0.5 gives q
                // = -1 and a next value of 0.22, where a straight line of that slope meets its
                // fixed point. A slope of exactly 1 would divide by 0 and takes the lower bound.
                const double slope = (g[i] - previousG[i]) / dx;
                const double q = slope == 1.0 ? lowestWegsteinFactor
                                              : std::clamp(slope / (slope - 1.0), lowestWegsteinFactor,
                                                           highestWegsteinFactor);
                const double accelerated = q * x[i] + (1.0 - q) * g[i];
                // An extrapolation to 0 or below is dropped in favour of the plain update.
                if (accelerated > 0) next[i] = accelerated;
            }
        }
        specimenOf(next, nextC);
        double largestStep = 0;
        // Compares the whole composition, so the element by difference and oxygen must settle too.
        for (std::size_t i = 0; i < c.size(); ++i) largestStep = std::max(largestStep, std::fabs(nextC[i] - c[i]));
        // x and g are saved as a pair, g being the map at that x, before x takes the new
        // fractions. Afterwards c is again the composition formed from x, which the derivatives
        // below depend on.
        std::swap(previousX, x);
        std::swap(previousG, g);
        std::swap(x, next);
        std::swap(c, nextC);
        converged = largestStep <= compositionTolerance;
    }

    QuantificationResult result;
    std::vector<LineEmission> finalEmissions;
    std::vector<PreparedEmission::EmissionParts> parts(derivatives ? measured : 0);
    // Evaluated again because the loop's last emissions belong to the composition before the final
    // step. This also leaves `terms` formed for the final c, as the derivatives need.
    const std::vector<LinePrediction> factors =
        predictionsOf(setup_, standardEmission_, standardFraction_, model, layout.atomicNumbers, c, terms,
                      &finalEmissions, derivatives ? &parts : nullptr, kRatios);
    if (derivatives) {
        // At the fixed point x = g(x, k), g_i = k_i a_i / I_i(c(x)) with a_i = C_std I_std: the
        // slopes dx/dk solve (1 - dg/dx) dx/dk = dg/dk, dg_i/dk_j = a_i / I_i where i = j and
        // dg_i/dx_l = -k_i a_i / I_i² dI_i/dx_l; then dc/dk = dc/dx dx/dk. The slopes of c in x
        // are forward differences over derivativeStep, those of I in c the model's
        // (PreparedEmission::intensitySlopes). The row of a line whose k-ratio is 0 is the
        // identity's.
        const std::size_t m = measured, n = c.size();
        std::vector<double> system(m * m, 0.0), slopes(m * m, 0.0), cSlopes(n * m, 0.0);
        std::vector<double> moved, movedC;
        for (std::size_t l = 0; l < m; ++l) {
            moved = x;
            // specimenOf is linear in x apart from the floor at 0, so the difference gives the
            // slope up to rounding unless the step crosses that floor. Without oxygen, raising a
            // measured fraction lowers an element by difference by as much, a slope of -1; one
            // held at 0 has slope 0.
            moved[l] += derivativeStep;
            specimenOf(moved, movedC);
            for (std::size_t e = 0; e < n; ++e) cSlopes[e * m + l] = (movedC[e] - c[e]) / derivativeStep;
        }
        PreparedEmission::MovedTerms movedTerms;
        model.formMovedTerms(terms, movedTerms);
        std::vector<double> intensitySlopes(n);
        for (std::size_t i = 0; i < m; ++i) {
            const double I = finalEmissions[i].intensity();
            const double a = standardFraction_[i] * standardEmission_[i].intensity();
            // Set before the test for a k-ratio of 0: such a line still has the slope a / I, the
            // rate at which its element would appear.
            slopes[i * m + i] = a / I;
            system[i * m + i] = 1.0;
            if (kRatios[i] == 0) continue;
            model.intensitySlopes(c, terms, movedTerms, i, finalEmissions[i], parts[i], intensitySlopes);
            for (std::size_t l = 0; l < m; ++l) {
                double slope = 0;
                // The chain rule over all elements: moving one measured fraction also moves the
                // element by difference and oxygen, and each changes the intensity.
                for (std::size_t e = 0; e < n; ++e) slope += intensitySlopes[e] * cSlopes[e * m + l];
                // Added, because the minus sign in dg/dx cancels the one in 1 - dg/dx; the
                // diagonal already holds its 1.
                system[i * m + l] += kRatios[i] * a / (I * I) * slope;
            }
        }
        // On return `slopes` holds dx/dk in place of dg/dk.
        solveLinear(system, slopes, m, "the slopes of the XPP composition");
        derivatives->assign(n * m, 0.0);
        for (std::size_t e = 0; e < n; ++e)
            for (std::size_t j = 0; j < m; ++j) {
                double sum = 0;
                for (std::size_t l = 0; l < m; ++l) sum += cSlopes[e * m + l] * slopes[l * m + j];
                (*derivatives)[e * m + j] = sum;
            }
    }

    double total = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        QuantifiedElement element;
        element.atomicNumber = layout.atomicNumbers[i];
        element.origin = layout.origins[i];
        element.massFraction = storeFloat(c[i], [&] { return "the mass fraction of " + elementName(element.atomicNumber); });
        // Element i is the element of line i only within the measured ones; those after them have
        // no k-ratio or factors to report.
        if (i < measured) {
            element.kRatio = static_cast<float>(kRatios[i]);
            element.zFactor = factors[i].zFactor;
            element.aFactor = factors[i].aFactor;
            element.fFactor = factors[i].fFactor;
        }
        // Summed from the unrounded fractions. With an element by difference that is above 0 the
        // total is 1 by construction, so it says nothing about the quality of the measurement.
        total += c[i];
        result.elements.push_back(element);
    }
    result.analyticalTotal = storeFloat(total, [] { return std::string("the analytical total"); });
    result.iterations = iterations;
    return result;
}

// Prepares everything anew on each call; for many sets of k-ratios with one setup, keep a
// Quantifier.
QuantificationResult quantifyKRatios(const QuantificationSetup& setup, std::span<const double> kRatios) {
    return Quantifier(setup).quantify(kRatios);
}

std::vector<LinePrediction> predictKRatios(const QuantificationSetup& setup, const Material& specimen) {
    return Quantifier(setup).predict(specimen);
}

std::vector<float> normalisedFractions(const QuantificationResult& result, double total) {
    double sum = 0;
    for (const QuantifiedElement& e : result.elements) sum += e.massFraction;
    std::vector<float> fractions;
    for (const QuantifiedElement& e : result.elements)
        fractions.push_back(storeFloat(checkedDivide(e.massFraction * total, sum, "the normalised mass fractions"),
                                       "the normalised mass fraction of " + elementName(e.atomicNumber)));
    return fractions;
}

}  // namespace xq::xpp
