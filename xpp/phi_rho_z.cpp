// XPP (Pouchou & Pichoir 1991). Legend: J mean ionisation potential (keV), M = sum C Z/A,
// U0 = E0/Ec, V0 = E0/J, m exponent of the ionisation cross-section, eta the backscatter
// coefficient, Zb the backscatter-weighted atomic number, F the area of phi(rho z), phi0 its
// surface value, Rbar its mean depth, P its initial slope.
//
// The terms of a line alone (Ec, U0, m, Q, the parts of 1/S for P1 and P2, ...) are formed when
// the model is prepared, those of a material alone (M, J, Zb, eta, W, ...) once per material; each
// expression is the same, in the same order, wherever its value is formed.
#include "xpp/phi_rho_z.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/checked_math.h"
#include "xpp/prepared_emission.h"

namespace xq::xpp {

namespace {

// Zeller's mean ionisation potential of one element (keV).
double elementIonisation(int z) {
    // The fit gives eV and the division by 1000 makes it keV: z = 26 gives 26 x (10.04 + 8.25 x
    // 0.0985) = 282 eV, or 0.282 keV.
    return z * (10.04 + 8.25 * std::exp(-z / 11.22)) / 1000.0;
}

// Only K lines depend on Z, and only light elements noticeably: Z = 5 gives 0.86 + 0.12/e = 0.904,
// while by Z = 26 the exponential has vanished and m is 0.86.
double crossSectionExponent(const XrayLine& line) {
    switch (line.family) {
        case LineFamily::K: {
            const double x = line.atomicNumber / 5.0;
            return 0.86 + 0.12 * std::exp(-x * x);
        }
        case LineFamily::L: return 0.82;
        case LineFamily::M: return 0.78;
    }
    return 0.86;
}

const char* const noPositiveFraction = "No element of the material has a positive mass fraction";

/// The elements of `fractions` above 0 and their fractions normalised to a sum of 1; false when
/// none is above 0.
bool normalised(std::span<const double> fractions, std::vector<std::size_t>& present, std::vector<double>& values) {
    // Both outputs are emptied before `fractions` is read, so `fractions` must not view `values`.
    present.clear();
    values.clear();
    double total = 0;
    for (const double f : fractions) total += std::max(f, 0.0);
    // Written as a negation so that NaN is refused too: std::max(f, 0.0) returns a NaN f, which
    // makes the total NaN.
    if (!(total > 0)) return false;
    for (std::size_t i = 0; i < fractions.size(); ++i)
        if (fractions[i] > 0) {
            // Indices refer to the input: {0.3, -0.01, 0.6} has the total 0.9 and gives present
            // {0, 2} and values {1/3, 2/3}.
            present.push_back(i);
            values.push_back(fractions[i] / total);
        }
    return true;
}

}  // namespace

// Only D[1], D[2] and P[2] depend on J. prepareLine relies on P[0] and P[1] being constants, so it
// may call this with an arbitrary J; making either depend on J would invalidate its prepared
// brackets.
DecelerationLaw decelerationLaw(double J) {
    return {{6.6e-6, 1.12e-5 * (1.35 - 0.45 * J * J), 2.2e-6 / J}, {0.78, 0.1, -0.5 + 0.25 * J}};
}

double stoppingPower(const PhiRhoZ& model, double energyKeV) {
    const DecelerationLaw law = decelerationLaw(model.meanIonisation);
    const double V = energyKeV / model.meanIonisation;
    double f = 0;
    for (int k = 0; k < 3; ++k) f += law.D[k] * std::pow(V, law.P[k]);
    return checkedDivide(model.zOverA / model.meanIonisation, f, "the stopping power");
}

// Keeps the input order but drops constituents at or below 0, so the result can be shorter than
// the input and its indices need not match.
Material normalisedMaterial(const Material& material) {
    std::vector<double> fractions;
    for (const Constituent& c : material) fractions.push_back(c.massFraction);
    std::vector<std::size_t> present;
    std::vector<double> values;
    if (!normalised(fractions, present, values)) throw AnalysisError(noPositiveFraction);
    Material result;
    for (std::size_t i = 0; i < present.size(); ++i) result.push_back({material[present[i]].atomicNumber, values[i]});
    return result;
}

// A missing weight becomes NaN instead of a fault, so that an element absent from the material
// does no harm. ln J is stored because the material's J is the exponential of a weighted mean of
// logarithms.
PreparedEmission::Element PreparedEmission::elementOf(int z) {
    Element e;
    e.atomicNumber = z;
    try {
        e.atomicWeight = atomicWeight(z);
    } catch (const AnalysisError&) {
        e.atomicWeight = std::numeric_limits<double>::quiet_NaN();  // raised again where it is needed
    }
    e.logIonisation = std::log(elementIonisation(z));
    e.rootZ = std::sqrt(static_cast<double>(z));
    return e;
}

// Records faults instead of throwing them. Each early return leaves the later terms at 0, so
// phiRhoZ must test the recorded faults before it reads those terms.
void PreparedEmission::prepareLine(Line& l) const {
    const XrayLine& line = l.line;
    l.where = "the XPP model of " + nameOf(line);
    const double E0 = conditions_.beamEnergyKeV;
    try {
        l.Ec = ionisationEdge(line);
    } catch (const AnalysisError& error) {
        l.edgeFault = l.phiRhoZFault = error.what();
        return;
    }
    const double Ec = l.Ec;
    // The comparison must be strict: at E0 = Ec, U0 is 1 and both Q and JU0 are 0, and phiRhoZ
    // divides by each.
    l.excited = E0 > Ec;
    if (!l.excited) {
        std::ostringstream text;
        text << nameOf(line) << " is not excited: the beam energy " << E0 << " keV does not exceed its "
             << nameOf(ionisedShell(line)) << " edge " << Ec << " keV";
        l.phiRhoZFault = text.str();
        return;
    }
    const double U0 = E0 / Ec;
    const double m = crossSectionExponent(line);
    const double lnU0 = std::log(U0);
    l.U0 = U0;
    l.m = m;
    l.lnU0 = lnU0;
    // The terms of 1/S whose exponents P1 and P2 are constants.
    const DecelerationLaw constants = decelerationLaw(1.0);
    try {
        for (int k = 0; k < 2; ++k) {
            // The bracket is the integral of U^(T-1) ln U from 1 to U0. For m = 0.86 and P = 0.78,
            // T is 0.92; with U0 = 2, UT is 1.892 and the bracket (1.207 - 1.892 + 1) / 0.846 =
            // 0.37.
            const double T = 1.0 + constants.P[k] - m;
            const double UT = std::pow(U0, T);
            l.T[k] = T;
            l.UT[k] = UT;
            l.bracket[k] = checkedDivide(T * UT * lnU0 - UT + 1.0, T * T, l.where);
        }
    } catch (const AnalysisError& error) {
        // Kept apart from phiRhoZFault because phiRhoZ raises a missing atomic weight between the
        // two.
        l.bracketFault = error.what();
        return;
    }
    l.Q = lnU0 / (std::pow(U0, m) * Ec * Ec);
    l.JU0 = 1.0 + U0 * (lnU0 - 1.0);
    l.U0MinusOne = U0 - 1.0;
    l.depthTerm = 1.0 - std::pow(U0, -0.42);
    l.hNumerator = 10.0 * (1.0 - 1.0 / (1.0 + U0 / 10.0));
}

// `fractions` must have no more entries than there are elements, as its indices are used on
// elements_ unchecked. With no positive fraction the averages keep the values of the previous
// material, so anyPositive has to be tested first.
void PreparedEmission::formTerms(std::span<const double> fractions, MaterialTerms& t) const {
    t.weightMissing = 0;
    t.anyPositive = normalised(fractions, t.present, t.fractions);
    if (!t.anyPositive) return;
    normalised(t.fractions, t.presentAgain, t.fractionsAgain);
    // The second normalisation indexes t.fractions; this maps its indices back to elements, for
    // example {0, 1} to {0, 2} when present is {0, 2}.
    for (std::size_t& i : t.presentAgain) i = t.present[i];
    // Material averages.
    double M = 0, lnJSum = 0, rootZSum = 0;
    for (std::size_t i = 0; i < t.present.size(); ++i) {
        const Element& e = elements_[t.present[i]];
        const double fraction = t.fractions[i];
        // The NaN weight also turns M and lnJSum into NaN, which phiRhoZ never uses because it
        // tests weightMissing first. With several weights missing, the last one is kept.
        if (std::isnan(e.atomicWeight)) t.weightMissing = e.atomicNumber;
        const double zOverA = fraction * e.atomicNumber / e.atomicWeight;
        M += zOverA;
        lnJSum += zOverA * e.logIonisation;
        rootZSum += fraction * e.rootZ;
    }
    formAverages(M, lnJSum, rootZSum, t);
    formExcitingAbsorption(t);
}

// Depends on the three sums alone, which lets formMovedTerms reuse it with one sum shifted. For
// pure Z = 26, Zb is 26, eta 0.284, W 0.675 and q 1.08.
void PreparedEmission::formAverages(double M, double lnJSum, double rootZSum, MaterialTerms& t) {
    t.lnJSum = lnJSum;
    t.rootZSum = rootZSum;
    const double J = std::exp(lnJSum / M);
    const double Zb = rootZSum * rootZSum;
    const double eta = 1.75e-3 * Zb + 0.37 * (1.0 - std::exp(-0.015 * std::pow(Zb, 1.3)));
    t.M = M;
    t.J = J;
    t.Zb = Zb;
    t.eta = eta;
    t.law = decelerationLaw(J);
    const double W = 0.595 + eta / 3.7 + std::pow(eta, 4.55);
    t.W = W;
    // Chosen so that (1 + q) / (2 + q) = W, the mean of x on 0 to 1 under a density proportional
    // to x^q.
    t.q = (2.0 * W - 1.0) / (1.0 - W);
    t.etaW = eta * W;
    t.surfaceExponent = -(2.0 - 2.3 * eta);
    t.etaPower = std::pow(eta, 1.2);
    t.X = 1.0 + 1.3 * std::log(Zb);
    t.Y = 0.2 + Zb / 200.0;
    t.logOnePlusY = std::log(1.0 + t.Y);
    t.slopeFactor = 0.22 * std::log(4.0 * Zb);
    t.minusZb = -Zb;
    t.ZbSquared = Zb * Zb;
}

// Moves one sum at a time and recomputes the averages. The flags are copied so that phiRhoZ raises
// the same faults for moved terms; the fractions are not, so moved terms serve phiRhoZ but not
// massAbsorption.
void PreparedEmission::formMovedTerms(const MaterialTerms& t, MovedTerms& moved) const {
    const double sums[3] = {t.M, t.lnJSum, t.rootZSum};
    for (int k = 0; k < 3; ++k) {
        double s[3] = {sums[0], sums[1], sums[2]};
        moved.steps[k] = sumStep * std::max(1.0, std::fabs(sums[k]));
        s[k] += moved.steps[k];
        MaterialTerms& m = moved.terms[k];
        m.anyPositive = t.anyPositive;
        m.weightMissing = t.weightMissing;
        if (t.anyPositive) formAverages(s[0], s[1], s[2], m);
    }
}

// The order of the checks decides which fault is reported when several apply: no positive
// fraction, the line's own fault, a missing weight, then a bracket out of range.
PhiRhoZ PreparedEmission::phiRhoZ(const MaterialTerms& t, std::size_t line) const {
    if (!t.anyPositive) throw AnalysisError(noPositiveFraction);
    const Line& l = lines_[line];
    if (l.phiRhoZFault) throw AnalysisError(*l.phiRhoZFault);
    if (t.weightMissing) atomicWeight(t.weightMissing);  // raises the fault of the missing datum
    if (l.bracketFault) throw AnalysisError(*l.bracketFault);
    const std::string& where = l.where;
    const double E0 = conditions_.beamEnergyKeV;
    PhiRhoZ p;
    const double M = t.M, J = t.J, eta = t.eta;
    p.meanIonisation = J;
    p.zOverA = M;
    p.backscatter = eta;

    // Deceleration integral 1/S of the cross-section Q(U) = ln U / (U^m Ec²).
    const double U0 = l.U0;
    const double V0 = E0 / J;
    const double m = l.m;
    const double lnU0 = l.lnU0;
    const double* D = t.law.D;
    const double* P = t.law.P;
    // The powers of U0 and of V0/U0 are exponentials of their logarithms (ln U0 formed with the
    // line, ln(V0/U0) here), h^4 is (h²)², so that phi(rho z) takes no general power.
    double sum = 0;
    // V0/U0 equals Ec/J, so the beam energy cancels here.
    const double lnRatio = std::log(V0 / U0);
    for (int k = 0; k < 3; ++k) {
        double bracket = 0;
        if (k < 2) {
            bracket = l.bracket[k];
        } else {
            // P[2] varies with J, so this bracket cannot be prepared with the line. T is 0 at J =
            // 4(m - 0.5), which is 1.44 keV for m = 0.86, and the quotient is then 0/0.
            const double T = 1.0 + P[k] - m;
            const double UT = std::exp(T * lnU0);
            bracket = checkedDivide(T * UT * lnU0 - UT + 1.0, T * T, where);
        }
        sum += D[k] * std::exp(P[k] * lnRatio) * bracket;
    }
    const double inverseS = U0 / (V0 * M) * sum;
    const double Q = l.Q;
    p.overvoltage = U0;
    p.reducedEnergy = V0;
    p.crossSectionExponent = m;
    p.inverseStopping = inverseS;
    p.ionisationAtE0 = Q;

    // Backscatter factor R.
    const double W = t.W;
    const double q = t.q;
    const double JU0 = l.JU0;
    const double G = (l.U0MinusOne - (1.0 - std::exp(-(1.0 + q) * lnU0)) / (1.0 + q)) / ((2.0 + q) * JU0);
    // G tends to 1 as U0 falls to 1, so R starts at 1 at the edge and drops as U0 grows: U0 = 2
    // and q = 1 give G = 0.54, and with etaW = 0.19 R is 0.91.
    const double R = 1.0 - t.etaW * (1.0 - G);
    p.meanBackscatterEnergy = W;
    p.backscatterFactor = R;

    // Area, surface ionisation and mean depth.
    const double F = R * inverseS / Q;
    const double phi0 = 1.0 + 3.3 * (1.0 - std::exp(t.surfaceExponent * lnU0)) * t.etaPower;
    const double FoverRbar = 1.0 + t.X * std::log(1.0 + t.Y * l.depthTerm) / t.logOnePlusY;
    // This is F over the larger of phi0 and FoverRbar, so Rbar phi0 / F does not exceed 1 beyond
    // rounding and the square root for b has a real value.
    const double Rbar = FoverRbar < phi0 ? F / phi0 : F / FoverRbar;
    p.area = F;
    p.surfaceIonisation = phi0;
    p.meanDepth = Rbar;

    // Initial slope and shape.
    const double g = t.slopeFactor * (1.0 - 2.0 * std::exp(t.minusZb * l.U0MinusOne / 15.0));
    const double h = 1.0 - l.hNumerator / t.ZbSquared;
    const double b = std::sqrt(2.0) * (1.0 + checkedSqrt(1.0 - Rbar * phi0 / F, where)) / Rbar;
    // The cap works out as 0.9 b (bF - 2 phi0). A slope equal to b (bF - 2 phi0) would make the
    // numerator of a zero.
    const double slope = std::min(g * ((h * h) * (h * h)), 0.9 * b * Rbar * Rbar * (b - 2.0 * phi0 / F)) * F /
                         (Rbar * Rbar);
    double a = checkedDivide(slope + b * (2.0 * phi0 - b * F), b * F * (2.0 - b * Rbar) - phi0, where);
    double epsilon = (a - b) / b;
    // B and A divide by epsilon, so it is held at least 1e-6 away from 0 with its sign kept, exact
    // 0 going to +1e-6. a is formed again to keep a = b (1 + epsilon).
    if (std::fabs(epsilon) < 1e-6) {
        epsilon = epsilon < 0 ? -1e-6 : 1e-6;
        a = b * (1.0 + epsilon);
    }
    const double B = (b * b * F * (1.0 + epsilon) - slope - phi0 * b * (2.0 + epsilon)) / epsilon;
    const double A = (B / b + phi0 - b * F) * (1.0 + epsilon) / epsilon;
    p.initialSlope = slope;
    p.a = a;
    p.b = b;
    p.epsilon = epsilon;
    p.A = A;
    p.B = B;
    // One check at the end suffices for the earlier steps, since a NaN or infinity in 1/S, Q or R
    // carries through into F.
    for (const double value : {F, phi0, Rbar, a, b, A, B})
        if (!std::isfinite(value)) throw AnalysisError("Overflow in " + where);
    return p;
}

PhiRhoZ xppPhiRhoZ(const Material& material, const XrayLine& line, double beamEnergyKeV) {
    std::vector<int> elements;
    std::vector<double> fractions;
    for (const Constituent& c : material) {
        elements.push_back(c.atomicNumber);
        fractions.push_back(c.massFraction);
    }
    // The take-off angle and the table are fillers: phiRhoZ reads neither.
    const PreparedEmission model(std::move(elements), {line}, {beamEnergyKeV, 90.0}, MacTable::heinrich);
    PreparedEmission::MaterialTerms terms;
    model.formTerms(fractions, terms);
    return model.phiRhoZ(terms, 0);
}

// Closed form for phi = A exp(-a x) + (B x + phi0 - A) exp(-b x), with a = b (1 + epsilon). The
// two A terms are merged into one fraction. At chi = 0 the definition of A reduces it to F.
double emittedIntegral(const PhiRhoZ& p, double chi) {
    const double bc = p.b + chi;
    return (p.surfaceIonisation + p.B / bc - p.A * p.b * p.epsilon / (p.b * (1.0 + p.epsilon) + chi)) / bc;
}

double materialMassAbsorption(const Material& material, const XrayLine& line, MacTable table) {
    std::vector<int> elements;
    std::vector<double> fractions;
    for (const Constituent& c : material) {
        elements.push_back(c.atomicNumber);
        fractions.push_back(c.massFraction);
    }
    // Both 90s are fillers. massAbsorption does not test whether the beam excites the line, so a
    // coefficient is returned for lines of any edge.
    const PreparedEmission model(std::move(elements), {line}, {90.0, 90.0}, table);
    PreparedEmission::MaterialTerms terms;
    model.formTerms(fractions, terms);
    return model.massAbsorption(terms, 0);
}

}  // namespace xq::xpp
