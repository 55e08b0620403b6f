// XPP (Pouchou & Pichoir 1991). Legend: J mean ionisation potential (keV), M = sum C Z/A,
// U0 = E0/Ec, V0 = E0/J, m exponent of the ionisation cross-section, eta the backscatter
// coefficient, Zb the backscatter-weighted atomic number, F the area of phi(rho z), phi0 its
// surface value, Rbar its mean depth, P its initial slope.
#include "xpp/phi_rho_z.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/checked_math.h"

namespace xq::xpp {

namespace {

// Zeller's mean ionisation potential of one element (keV).
double elementIonisation(int z) {
    return z * (10.04 + 8.25 * std::exp(-z / 11.22)) / 1000.0;
}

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

}  // namespace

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

Material normalisedMaterial(const Material& material) {
    double total = 0;
    for (const Constituent& c : material) total += std::max(c.massFraction, 0.0);
    if (!(total > 0)) throw AnalysisError("No element of the material has a positive mass fraction");
    Material normalised;
    for (const Constituent& c : material)
        if (c.massFraction > 0) normalised.push_back({c.atomicNumber, c.massFraction / total});
    return normalised;
}

PhiRhoZ xppPhiRhoZ(const Material& material, const XrayLine& line, double beamEnergyKeV) {
    const Material fractions = normalisedMaterial(material);
    const std::string where = "the XPP model of " + nameOf(line);
    const double Ec = ionisationEdge(line);
    const double E0 = beamEnergyKeV;
    if (!(E0 > Ec))
    {
        std::ostringstream text;
        text << nameOf(line) << " is not excited: the beam energy " << E0 << " keV does not exceed its "
             << nameOf(ionisedShell(line)) << " edge " << Ec << " keV";
        throw AnalysisError(text.str());
    }
    PhiRhoZ p;
    // Material averages.
    double M = 0, lnJSum = 0, rootZSum = 0;
    for (const Constituent& c : fractions) {
        const double zOverA = c.massFraction * c.atomicNumber / atomicWeight(c.atomicNumber);
        M += zOverA;
        lnJSum += zOverA * std::log(elementIonisation(c.atomicNumber));
        rootZSum += c.massFraction * std::sqrt(static_cast<double>(c.atomicNumber));
    }
    const double J = std::exp(lnJSum / M);
    const double Zb = rootZSum * rootZSum;
    const double eta = 1.75e-3 * Zb + 0.37 * (1.0 - std::exp(-0.015 * std::pow(Zb, 1.3)));
    p.meanIonisation = J;
    p.zOverA = M;
    p.backscatter = eta;

    // Deceleration integral 1/S of the cross-section Q(U) = ln U / (U^m Ec²).
    const double U0 = E0 / Ec;
    const double V0 = E0 / J;
    const double m = crossSectionExponent(line);
    const double lnU0 = std::log(U0);
    const DecelerationLaw law = decelerationLaw(J);
    const double* D = law.D;
    const double* P = law.P;
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double T = 1.0 + P[k] - m;
        const double UT = std::pow(U0, T);
        sum += D[k] * std::pow(V0 / U0, P[k]) * checkedDivide(T * UT * lnU0 - UT + 1.0, T * T, where);
    }
    const double inverseS = U0 / (V0 * M) * sum;
    const double Q = lnU0 / (std::pow(U0, m) * Ec * Ec);
    p.overvoltage = U0;
    p.reducedEnergy = V0;
    p.crossSectionExponent = m;
    p.inverseStopping = inverseS;
    p.ionisationAtE0 = Q;

    // Backscatter factor R.
    const double W = 0.595 + eta / 3.7 + std::pow(eta, 4.55);
    const double q = (2.0 * W - 1.0) / (1.0 - W);
    const double JU0 = 1.0 + U0 * (lnU0 - 1.0);
    const double G = (U0 - 1.0 - (1.0 - std::pow(U0, -(1.0 + q))) / (1.0 + q)) / ((2.0 + q) * JU0);
    const double R = 1.0 - eta * W * (1.0 - G);
    p.meanBackscatterEnergy = W;
    p.backscatterFactor = R;

    // Area, surface ionisation and mean depth.
    const double F = R * inverseS / Q;
    const double phi0 = 1.0 + 3.3 * (1.0 - std::pow(U0, -(2.0 - 2.3 * eta))) * std::pow(eta, 1.2);
    const double X = 1.0 + 1.3 * std::log(Zb);
    const double Y = 0.2 + Zb / 200.0;
    const double FoverRbar = 1.0 + X * std::log(1.0 + Y * (1.0 - std::pow(U0, -0.42))) / std::log(1.0 + Y);
    const double Rbar = FoverRbar < phi0 ? F / phi0 : F / FoverRbar;
    p.area = F;
    p.surfaceIonisation = phi0;
    p.meanDepth = Rbar;

    // Initial slope and shape.
    const double g = 0.22 * std::log(4.0 * Zb) * (1.0 - 2.0 * std::exp(-Zb * (U0 - 1.0) / 15.0));
    const double h = 1.0 - 10.0 * (1.0 - 1.0 / (1.0 + U0 / 10.0)) / (Zb * Zb);
    const double b = std::sqrt(2.0) * (1.0 + checkedSqrt(1.0 - Rbar * phi0 / F, where)) / Rbar;
    const double slope = std::min(g * std::pow(h, 4.0), 0.9 * b * Rbar * Rbar * (b - 2.0 * phi0 / F)) * F /
                         (Rbar * Rbar);
    double a = checkedDivide(slope + b * (2.0 * phi0 - b * F), b * F * (2.0 - b * Rbar) - phi0, where);
    double epsilon = (a - b) / b;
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
    for (const double value : {F, phi0, Rbar, a, b, A, B})
        if (!std::isfinite(value)) throw AnalysisError("Overflow in " + where);
    return p;
}

double emittedIntegral(const PhiRhoZ& p, double chi) {
    const double bc = p.b + chi;
    return (p.surfaceIonisation + p.B / bc - p.A * p.b * p.epsilon / (p.b * (1.0 + p.epsilon) + chi)) / bc;
}

double materialMassAbsorption(const Material& material, const XrayLine& line, MacTable table) {
    double mu = 0;
    for (const Constituent& c : normalisedMaterial(material))
        mu += c.massFraction * massAbsorption(line, c.atomicNumber, table).value;
    return mu;
}

}  // namespace xq::xpp
