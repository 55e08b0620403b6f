// Bote & Salvat's formula. Legend: E electron kinetic energy (eV), Ec the subshell's edge (eV),
// U = E/Ec the overvoltage, m the electron rest energy (eV), beta² and X = p c / m c² of the
// electron, a0 the Bohr radius (cm).
#include "physics/ionisation_cross_section.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "core/checked_math.h"

namespace xq::physics {

namespace {

constexpr double electronRestEnergyEv = 510998.918;
constexpr double bohrRadiusCm = 5.291772108e-9;
// Below this overvoltage the cross section is the fit of A1-A5, above it the Bethe form with G1-G4.
constexpr double highOvervoltage = 16.0;

}  // namespace

const char* nameOf(Subshell shell) {
    static constexpr const char* names[] = {"K", "L1", "L2", "L3", "M1", "M2", "M3", "M4", "M5"};
    return names[static_cast<int>(shell)];
}

const BoteSalvatRow* boteSalvatRowIfAny(int atomicNumber, Subshell shell) {
    for (const BoteSalvatRow& row : boteSalvatTable())
        if (row.atomicNumber == atomicNumber && row.shell == shell) return &row;
    return nullptr;
}

double ionisationCrossSection(const BoteSalvatRow& row, double E) {
    if (!std::isfinite(E)) throw AnalysisError("The electron energy of an ionisation cross section is not finite");
    const double U = E / row.edgeEv;
    if (U <= 1.0) return 0.0;
    double x = 0;
    if (U <= highOvervoltage) {
        const double w = 1.0 / (1.0 + U);
        const double f = row.A1 + row.A2 * U + w * (row.A3 + w * w * (row.A4 + w * w * row.A5));
        x = (U - 1.0) * (f / U) * (f / U);
    } else {
        const double m = electronRestEnergyEv;
        const double beta2 = E * (E + 2.0 * m) / ((E + m) * (E + m));
        const double X = std::sqrt(E * (E + 2.0 * m)) / m;
        const double F = (2.0 * std::log(X) - beta2) * (1.0 + row.G1 / X) + row.G2 +
                         row.G3 * std::sqrt(m / (E + m)) + row.G4 / X;
        x = (row.Anlj / beta2) * U / (U + row.Be) * F;
        // E (E + 2 m) overflows for energies beyond 1e154 eV.
        if (!std::isfinite(x)) {
            char energy[32];
            std::snprintf(energy, sizeof energy, "%g eV", E);
            throw AnalysisError("Overflow in the ionisation cross section of the " + std::string(nameOf(row.shell)) +
                                " shell of Z " + std::to_string(row.atomicNumber) + " at " + energy);
        }
    }
    return 4.0 * std::numbers::pi * bohrRadiusCm * bohrRadiusCm * x;
}

double ionisationCrossSection(int atomicNumber, Subshell shell, double electronEnergyEv) {
    const BoteSalvatRow* row = boteSalvatRowIfAny(atomicNumber, shell);
    if (row == nullptr)
        throw AnalysisError("No ionisation cross section of the " + std::string(nameOf(shell)) +
                            " shell of Z " + std::to_string(atomicNumber));
    return ionisationCrossSection(*row, electronEnergyEv);
}

}  // namespace xq::physics
