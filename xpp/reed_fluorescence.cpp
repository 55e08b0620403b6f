// Reed's characteristic fluorescence. Legend: A the element of the measured line (edge EcA,
// jump ratio rA), B an exciting element, L one of B's lines (energy EL, radiative rate w, shell
// fluorescence yield omega), mu_L the specimen's coefficient for L, u and v the reduced
// absorption of the emerging and of the incident radiation, S the ratio of ionisation depths.
#include "xpp/reed_fluorescence.h"

#include <cmath>
#include <numbers>

#include "core/checked_math.h"
#include "xpp/phi_rho_z.h"

namespace xq::xpp {

namespace {

struct ExcitingShell {
    Shell shell;
    LineFamily family;
    Transition lines[4];
    int lineCount;
};

constexpr ExcitingShell excitingShells[] = {
    {Shell::K, LineFamily::K, {Transition::KL3, Transition::KL2, Transition::KM3, Transition::KM2}, 4},
    {Shell::L3, LineFamily::L, {Transition::L3M5, Transition::L3M4, Transition::L3N5, Transition::L3N5}, 3},
    {Shell::L2, LineFamily::L, {Transition::L2M4, Transition::L2N4, Transition::L2N4, Transition::L2N4}, 2},
};

// U ln U - U + 1, the depth integral of ionisation at overvoltage U.
double ionisationDepth(double U) {
    return U * std::log(U) - U + 1.0;
}

}  // namespace

double familyFactor(LineFamily excitedFamily, LineFamily excitingFamily) {
    if (excitedFamily == LineFamily::M) return excitingFamily == LineFamily::M ? 1.0 : 0.02;
    if (excitedFamily == excitingFamily) return 1.0;
    if (excitedFamily == LineFamily::K && excitingFamily == LineFamily::L) return 1.0 / 0.24;
    if (excitedFamily == LineFamily::L && excitingFamily == LineFamily::K) return 0.24;
    return 0.0;
}

double reedFluorescence(const Material& material, const XrayLine& line, double beamEnergyKeV,
                        double takeOffDeg, MacTable table) {
    const Material fractions = normalisedMaterial(material);
    const int zA = line.atomicNumber;
    const Shell shellA = ionisedShell(line);
    const double EcA = ionisationEdge(line);
    const double E0 = beamEnergyKeV;
    if (!(E0 > EcA)) return 0.0;
    const auto rAValue = edgeEnergyIfAny(zA, shellA) ? jumpRatioIfAny(zA, shellA) : std::nullopt;
    if (!rAValue || *rAValue <= 1.0) return 0.0;
    const double rA = *rAValue;
    const std::string where = "the fluorescence of " + nameOf(line);
    const double cscPsi = 1.0 / std::sin(takeOffDeg * std::numbers::pi / 180.0);
    const double muLine = materialMassAbsorption(fractions, line, table);
    const double lenard = checkedDivide(4.5e5, std::pow(E0, 1.65) - std::pow(EcA, 1.65), where);
    const double UA = E0 / EcA;
    const double AA = atomicWeight(zA);

    double gamma = 0;
    for (const Constituent& exciter : fractions) {
        const int zB = exciter.atomicNumber;
        if (zB == zA) continue;
        for (const ExcitingShell& shellB : excitingShells) {
            const auto EcB = edgeEnergyIfAny(zB, shellB.shell);
            if (!EcB || !(*EcB < E0)) continue;
            const auto omega = fluorescenceYieldIfAny(zB, shellB.shell);
            if (!omega) continue;
            const double P = familyFactor(line.family, shellB.family);
            if (P == 0.0) continue;
            const double UB = E0 / *EcB;
            const double S = ionisationDepth(UB) / ionisationDepth(UA);
            for (int i = 0; i < shellB.lineCount; ++i) {
                const auto EL = transitionEnergyIfAny(zB, shellB.lines[i]);
                if (!EL || !(*EL > EcA)) continue;
                const auto w = radiativeRateIfAny(zB, shellB.lines[i]);
                if (!w) continue;
                double muL = 0;
                for (const Constituent& c : fractions)
                    muL += c.massFraction * massAbsorptionAt(*EL, c.atomicNumber, table);
                const double muLA = massAbsorptionAt(*EL, zA, table);
                const double u = checkedDivide(muLine * cscPsi, muL, where);
                const double v = checkedDivide(lenard, muL, where);
                gamma += P * 0.5 * exciter.massFraction * (muLA / muL) * ((rA - 1.0) / rA) * *omega * *w *
                         (AA / atomicWeight(zB)) * S *
                         (checkedDivide(checkedLog(1.0 + u, where), u, where) +
                          checkedDivide(checkedLog(1.0 + v, where), v, where));
            }
        }
    }
    if (!std::isfinite(gamma)) throw AnalysisError("Overflow in " + where);
    return gamma;
}

}  // namespace xq::xpp
