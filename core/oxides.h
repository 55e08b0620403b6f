// The one table of oxides the suite knows: each oxide's cation, its oxygen atoms per cation atom,
// whether it is the oxide the element is usually reported as, and its crystalline density where
// the handbooks give one. Oxide per cents take their default oxygen ratios from it, a thin film's
// density its oxides' densities.
#pragma once

#include <span>

namespace xq {

struct Oxide {
    int atomicNumber;      ///< Z of the cation
    const char* formula;   ///< "Al2O3"
    float oxygenPerAtom;   ///< oxygen atoms per atom of the cation (1.5 for Al2O3)
    bool usual;            ///< the oxide the element is reported as when no ratio is given
    double densityGcm3;    ///< crystalline density (g/cm3); 0 where the table gives none
};

/// Every oxide of the table, by Z and then oxygen ratio.
std::span<const Oxide> oxides();

/// Oxygen atoms per atom in the usual oxide of the element of atomic number Z (2 for SiO2,
/// 1.5 for Al2O3); 0 for an element usually reported as itself.
float usualOxygenRatio(int atomicNumber);

}  // namespace xq
