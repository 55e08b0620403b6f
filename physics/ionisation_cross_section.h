// Electron-impact ionisation cross sections of the K, L and M subshells after Bote & Salvat
// (2008): their analytical formula with the authors' parameters for Z 1 to 99.
#pragma once

#include <span>

namespace xq::physics {

/// The subshells the cross sections cover.
enum class Subshell { K, L1, L2, L3, M1, M2, M3, M4, M5 };

/// "K", "L1" ... "M5".
const char* nameOf(Subshell shell);

/// One row of the authors' table: the edge energy (eV) and the parameters of their formula.
struct BoteSalvatRow {
    int atomicNumber;
    Subshell shell;
    double edgeEv;
    double Be, Anlj;
    double G1, G2, G3, G4;
    double A1, A2, A3, A4, A5;
};

/// The whole table, in the authors' order (by Z, then K, L1 ... M5).
std::span<const BoteSalvatRow> boteSalvatTable();

/// The row of an element's subshell, or null when the authors give none.
const BoteSalvatRow* boteSalvatRowIfAny(int atomicNumber, Subshell shell);

/// Ionisation cross section (cm²) of the subshell by an electron of kinetic energy (eV); 0 at
/// and below the edge. Throws when the table has no such subshell, or the energy is not finite or
/// so high (beyond 1e154 eV) that the formula overflows.
double ionisationCrossSection(int atomicNumber, Subshell shell, double electronEnergyEv);

/// The same from a row of the table.
double ionisationCrossSection(const BoteSalvatRow& row, double electronEnergyEv);

}  // namespace xq::physics
