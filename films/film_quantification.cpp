/*
 * Computes a thin film's composition, and its mass thickness where known or measurable, from net
 * line counts. quantifyFilm() checks the input, copies counts and sensitivities into plain tables
 * and has solve() alternate between composition and absorption until the factors settle. It then
 * solves again with single table entries shifted slightly, and sums the resulting changes into
 * variances. Both uses share the result order set by resultsOf(), and oxygen by stoichiometry,
 * when present, stands last after the measured lines. Density and thickness are derived at the end
 * from the settled composition.
 */
#include "films/film_quantification.h"

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"
#include "physics/line_intensity.h"
#include "films/film_density.h"
#include "films/film_text.h"
#include "standards/composition.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

constexpr int oxygen = 8;
constexpr int mostIterations = 200;
// The iteration ends when no absorption factor moves by more than this.
constexpr double absorptionTolerance = 1e-10;

// What one pass of the model gives for one set of counts and sensitivities.
struct Solution {
    std::vector<double> fractions;                 // the lines, then oxygen by stoichiometry
    double massThickness = 0;                      // g/cm2; 0 for the ratio method without one
    std::vector<std::vector<double>> absorption;   // [detector][line]
    int iterations = 0;
};

using Table = std::vector<std::vector<double>>;  // [detector][line]

// Grams of oxygen bound per gram of the cation. Example: silicon with a ratio of 2 gives 2 x
// 15.999 / 28.086 = 1.139.
double oxygenPerMass(const xpp::OxygenRatio& r) {
    return r.oxygenPerAtom * xpp::atomicWeight(oxygen) / xpp::atomicWeight(r.atomicNumber);
}

// Relies on solve() having put oxygen last in the fractions, in the extra slot that exists when
// oxygenByStoichiometry is not empty.
xpp::Material filmOf(const FilmSetup& setup, const std::vector<double>& fractions) {
    xpp::Material film;
    for (std::size_t i = 0; i < setup.lines.size(); ++i) film.push_back({setup.lines[i].atomicNumber, fractions[i]});
    if (!setup.oxygenByStoichiometry.empty()) film.push_back({oxygen, fractions.back()});
    return film;
}

// A fixed-point iteration: the absorption factors start at 1, give the amounts, and the
// composition and mass thickness from these give new factors. The tables come as plain numbers
// rather than as Measured so that quantifyFilm() can shift one entry and call this again.
Solution solve(const FilmSetup& setup, const std::vector<DetectorMeasurement>& detectors, const Table& counts,
               const Table& sensitivities, const std::vector<double>& sines) {
    const std::size_t n = setup.lines.size();
    const bool zeta = setup.method == FilmMethod::zeta;
    // The ratio method finds no thickness of its own, so without a given one there is nothing to
    // compute absorption from and the factors stay at 1.
    const bool absorbing = setup.absorption && (zeta || setup.massThickness.has_value());
    Solution s;
    s.absorption.assign(detectors.size(), std::vector<double>(n, 1.0));
    s.fractions.assign(n + (setup.oxygenByStoichiometry.empty() ? 0 : 1), 0.0);
    // The count starts at 1, so a film solved without absorption reports one iteration.
    for (s.iterations = 1;; ++s.iterations) {
        // C(i) rho t, for the ratio method on the scale of the sensitivities.
        std::vector<double> amounts(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double measured = 0, expected = 0;
            for (std::size_t d = 0; d < detectors.size(); ++d) {
                // Negative net counts are clamped here rather than in the caller's table, which
                // keeps the fitted value.
                measured += std::max(0.0, counts[d][i]);
                expected += sensitivities[d][i] * detectors[d].dose * s.absorption[d][i];
            }
            // Summing before dividing weights each detector by its expected counts. Example: 900
            // and 600 counts against 2e7 and 1e7 expected per g/cm2 give 1500 / 3e7 = 5e-5 g/cm2,
            // or 50 ug/cm2.
            amounts[i] = checkedDivide(measured, expected, "the amount of " + nameOf(setup.lines[i]) + " in the film");
        }
        double total = 0;
        for (const double a : amounts) total += a;
        double oxygenAmount = 0;
        // A ratio for an element with no measured line adds nothing. The oxygen follows the
        // amounts of this pass, so it changes with the cations as the absorption settles.
        for (const xpp::OxygenRatio& r : setup.oxygenByStoichiometry)
            for (std::size_t i = 0; i < n; ++i)
                if (setup.lines[i].atomicNumber == r.atomicNumber) oxygenAmount += amounts[i] * oxygenPerMass(r);
        total += oxygenAmount;
        if (!(total > 0)) throw AnalysisError("No line of the film has counts above 0");
        for (std::size_t i = 0; i < n; ++i) s.fractions[i] = amounts[i] / total;
        if (!setup.oxygenByStoichiometry.empty()) s.fractions.back() = oxygenAmount / total;
        // Mass fractions sum to 1, so with absolute sensitivities the summed amounts are the mass
        // thickness itself. In the ratio method the total carries the arbitrary scale of the
        // sensitivities and serves only to normalise.
        s.massThickness = zeta ? total : setup.massThickness.value_or(0.0);
        if (!absorbing) return s;

        const xpp::Material film = filmOf(setup, s.fractions);
        double largestChange = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double mac = filmMac(setup.lines[i], film, setup.macTable);
            for (std::size_t d = 0; d < detectors.size(); ++d) {
                // Dividing by the sine lengthens the path for a shallow exit. At a sine of 0.5 the
                // line sees twice the film's mass thickness.
                const double a = physics::thinFilmAbsorption(mac / sines[d], s.massThickness);
                largestChange = std::max(largestChange, std::fabs(a - s.absorption[d][i]));
                s.absorption[d][i] = a;
            }
        }
        // Stronger absorption raises the zeta method's amounts, which thicken the film and
        // strengthen the absorption again, so the loop can diverge. The test stands before the
        // convergence test because std::max drops a NaN change, which would otherwise pass as
        // settled. The limit is 1 g/cm2 and applies to a given thickness too.
        if (!std::isfinite(s.massThickness) || s.massThickness > 1.0)
            throw AnalysisError("The film's mass thickness runs away (" + shortNumber(s.massThickness * 1e6) +
                                " ug/cm2): the counts are not those of a thin film");
        // What is left unsettled here is later divided by the small step 2h in quantifyFilm(), so
        // loosening the tolerance would put noise into the sigmas.
        if (largestChange <= absorptionTolerance) return s;
        if (s.iterations >= mostIterations)
            throw AnalysisError("The absorption correction of the film does not settle in " +
                                std::to_string(mostIterations) + " iterations");
    }
}

// The elements of the film in result order: the lines, then oxygen by stoichiometry.
std::vector<int> atomicNumbersOf(const FilmSetup& setup, std::size_t count) {
    std::vector<int> z;
    for (std::size_t i = 0; i < count; ++i) z.push_back(i < setup.lines.size() ? setup.lines[i].atomicNumber : oxygen);
    return z;
}

// The results whose sigmas are formed: the mass fractions, the atomic per cents, the mass thickness.
std::vector<double> resultsOf(const FilmSetup& setup, const Solution& s) {
    std::vector<double> r = s.fractions;
    const std::vector<int> elements = atomicNumbersOf(setup, s.fractions.size());
    for (const standards::ElementShares& share : standards::sharesOf(elements, s.fractions, {}))
        r.push_back(share.atomicPercent);
    r.push_back(s.massThickness);
    return r;
}

}  // namespace

std::string nameOf(const FilmLine& line) {
    return xpp::symbolOf(line.atomicNumber) + " " + std::string(1, letterOf(line.family));
}

// A mean of the elements' coefficients weighted by mass fraction. Dividing by the summed weight
// means the film need not be normalised, and constituents at 0 are skipped without a table lookup.
double filmMac(const FilmLine& line, const xpp::Material& film, xpp::MacTable table) {
    const xpp::XrayLine xray{line.atomicNumber, line.family, xpp::LineBranch::alpha};
    double sum = 0, weight = 0;
    for (const xpp::Constituent& c : film) weight += c.massFraction;
    for (const xpp::Constituent& c : film)
        if (c.massFraction > 0) sum += c.massFraction * xpp::massAbsorption(xray, c.atomicNumber, table).value;
    return checkedDivide(sum, weight, "the film's absorption coefficient for " + nameOf(line));
}

FilmResult quantifyFilm(const FilmSetup& setup, const std::vector<DetectorMeasurement>& detectors) {
    const std::size_t n = setup.lines.size();
    if (n == 0) throw AnalysisError("No line of the film to quantify");
    if (detectors.empty()) throw AnalysisError("No detector's counts of the film");
    for (const xpp::OxygenRatio& r : setup.oxygenByStoichiometry)
        if (r.atomicNumber == oxygen) throw AnalysisError("Oxygen cannot be formed from its own ratio");
    // solve() appends its own oxygen entry, so a measured oxygen line as well would put the
    // element into the film twice.
    if (!setup.oxygenByStoichiometry.empty())
        for (const FilmLine& line : setup.lines)
            if (line.atomicNumber == oxygen)
                throw AnalysisError("Oxygen is measured and by stoichiometry as well: choose one");
    if (setup.massThickness && !(*setup.massThickness > 0)) throw AnalysisError("The film's mass thickness must be above 0");
    FilmResult result;
    Table counts, sensitivities;
    std::vector<double> sines;
    for (const DetectorMeasurement& d : detectors) {
        if (d.counts.size() != n || d.sensitivities.size() != n)
            throw AnalysisError(d.name + ": counts or sensitivities for another number of lines");
        if (!(d.dose > 0)) throw AnalysisError(d.name + ": the dose must be above 0");
        sines.push_back(exitSine(setup.tilt, d.placement, d.name));
        std::vector<double> c, s;
        // With positive sensitivities, doses and sines, the expected counts that solve() divides
        // by start above 0.
        for (std::size_t i = 0; i < n; ++i) {
            if (!(d.sensitivities[i].value > 0) || !std::isfinite(d.sensitivities[i].value))
                throw AnalysisError(d.name + ": the sensitivity of " + nameOf(setup.lines[i]) + " is not above 0");
            if (d.counts[i].value < 0)
                result.warnings.push_back(nameOf(setup.lines[i]) + ": counts below 0 in " + d.name + " (" +
                                          shortNumber(d.counts[i].value) + ") taken as 0");
            c.push_back(d.counts[i].value);
            s.push_back(d.sensitivities[i].value);
        }
        counts.push_back(c);
        sensitivities.push_back(s);
    }
    const Solution best = solve(setup, detectors, counts, sensitivities, sines);
    const std::vector<double> central = resultsOf(setup, best);

    // Counting sigmas: central differences by every count and every sensitivity.
    std::vector<double> variance(central.size(), 0.0);
    // The table passed must be the local counts or sensitivities, since solve() reads those two
    // through the capture and would not see a change made to a copy.
    const auto vary = [&](Table& table, std::size_t d, std::size_t i, double sigma) {
        if (!(sigma > 0)) return;
        const double kept = table[d][i];
        // The step is a hundredth of sigma, or of half the value where that is smaller, so a
        // positive entry stays positive on both sides. Example: 400 counts with sigma 20 step by
        // min(20, 200) x 0.01 = 0.2.
        const double h = std::min(sigma, std::fabs(kept) / 2 > 0 ? std::fabs(kept) / 2 : sigma) * 0.01;
        table[d][i] = kept + h;
        const std::vector<double> up = resultsOf(setup, solve(setup, detectors, counts, sensitivities, sines));
        table[d][i] = kept - h;
        const std::vector<double> down = resultsOf(setup, solve(setup, detectors, counts, sensitivities, sines));
        // Restored before the next entry is varied; otherwise the later slopes would be taken
        // around a shifted point.
        table[d][i] = kept;
        for (std::size_t r = 0; r < central.size(); ++r) {
            const double slope = (up[r] - down[r]) / (2 * h);
            // Contributions add in quadrature, which treats the counts and sensitivities as
            // independent of one another.
            variance[r] += slope * sigma * slope * sigma;
        }
    };
    // Each varied entry costs two full solutions: 4 detectors with 5 lines take up to 2 x 2 x 20 =
    // 80 beside the central one.
    for (std::size_t d = 0; d < detectors.size(); ++d)
        for (std::size_t i = 0; i < n; ++i) {
            // Counts at or below 0 sit on the clamp in solve(), where the response is flat on one
            // side and a central difference has no meaning, so their sigmas add nothing.
            if (counts[d][i] > 0) vary(counts, d, i, detectors[d].counts[i].sigma);
            vary(sensitivities, d, i, detectors[d].sensitivities[i].sigma);
        }

    const std::size_t m = best.fractions.size();
    const std::vector<standards::ElementShares> oxides =
        standards::sharesOf(atomicNumbersOf(setup, m), best.fractions, setup.oxideRatios);
    for (std::size_t e = 0; e < m; ++e) {
        FilmElement element;
        element.atomicNumber = e < n ? setup.lines[e].atomicNumber : oxygen;
        if (e < n) element.family = setup.lines[e].family;
        element.massFraction = {central[e], std::sqrt(variance[e])};
        element.atomicPercent = {central[m + e], std::sqrt(variance[m + e])};
        for (std::size_t d = 0; d < detectors.size(); ++d) element.absorption.push_back(e < n ? best.absorption[d][e] : 1.0);
        element.oxidePercent = oxides[e].oxidePercent;
        result.elements.push_back(element);
    }
    for (std::size_t d = 0; d < detectors.size(); ++d)
        for (std::size_t i = 0; i < n; ++i)
            if (best.absorption[d][i] < lowestTrustedAbsorption)
                result.warnings.push_back(nameOf(setup.lines[i]) + ": absorption factor " +
                                          shortNumber(best.absorption[d][i], 3) + " towards " + detectors[d].name +
                                          ", below " + shortNumber(lowestTrustedAbsorption) +
                                          ": the film is too thick for the thin-film correction to be trusted");
    result.iterations = best.iterations;
    if (setup.method == FilmMethod::zeta || setup.massThickness) {
        const double rhoT = best.massThickness;
        // A given mass thickness is the same in both shifted solutions, so its slopes vanish and
        // its sigma comes out as 0.
        result.massThickness = Measured{rhoT, std::sqrt(variance.back())};
        if (setup.densityGcm3) {
            result.densityGcm3 = *setup.densityGcm3;
            result.densityRule = "given";
        } else {
            std::vector<xpp::OxygenRatio> ratios = setup.oxideRatios;
            // Appended after the oxide ratios because densityOf() keeps the last match for an
            // element.
            for (const xpp::OxygenRatio& r : setup.oxygenByStoichiometry) ratios.push_back(r);
            const DensityEstimate estimate = densityOf(filmOf(setup, best.fractions), ratios);
            result.densityGcm3 = estimate.gcm3;
            result.densityRule = estimate.rule;
        }
        // Converts cm to nm. Example: 3e-5 g/cm2 at 3 g/cm3 is 1e-5 cm, or 100 nm. The sigma
        // scales by the same factor, so it holds no share for the density's own uncertainty.
        const double perNm = checkedDivide(1e7, *result.densityGcm3, "the film's thickness");
        result.thicknessNm = Measured{rhoT * perNm, result.massThickness->sigma * perNm};
    }
    return result;
}

}  // namespace xq::films
