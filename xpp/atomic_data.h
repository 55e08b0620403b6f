// Atomic data of the XPP correction, read from xraylib: atomic weights, edge and line energies,
// fluorescence yields, jump ratios and radiative rates. Every lookup that has no value ends the
// run with an error naming the element and the quantity.
#pragma once

#include <optional>
#include <string>

namespace xq::xpp {

/// The elements the XPP correction covers: boron to uranium.
inline constexpr int lightestElement = 5;
inline constexpr int heaviestElement = 92;

/// Atomic shells whose edges the correction and its mass absorption coefficients use.
enum class Shell { K, L1, L2, L3, M1, M2, M3, M4, M5, N1 };

/// Single transitions (IUPAC names), and the weighted Kα and Kβ groups.
enum class Transition { KL2, KL3, KM2, KM3, KAlpha, KBeta, L3M4, L3M5, L3N5, L2M4, L2N4, M5N7, M4N6 };

/// Atomic number of an element symbol in any case ("FE", "fe", "Fe"); throws for a symbol that
/// names no element, or an element outside boron to uranium.
int atomicNumberOf(const std::string& symbol);

/// The symbol in the suite's upper-case form ("FE").
std::string symbolOf(int atomicNumber);

/// "K", "L3", "M5", ...
const char* nameOf(Shell shell);

/// Atomic weight (g/mol).
double atomicWeight(int atomicNumber);

/// Absorption-edge energy (keV) of a shell, or nothing when the element has no such edge.
std::optional<double> edgeEnergyIfAny(int atomicNumber, Shell shell);
/// Absorption-edge energy (keV) of a shell; throws when the element has none.
double edgeEnergy(int atomicNumber, Shell shell);
/// Fluorescence yield of a shell, or nothing when there is none.
std::optional<double> fluorescenceYieldIfAny(int atomicNumber, Shell shell);
/// Absorption-edge jump ratio of a shell, or nothing when there is none.
std::optional<double> jumpRatioIfAny(int atomicNumber, Shell shell);

/// Energy (keV) of a transition, or nothing when the element does not emit it.
std::optional<double> transitionEnergyIfAny(int atomicNumber, Transition transition);
/// The transition's share of its shell's radiative emission, or nothing when there is none.
std::optional<double> radiativeRateIfAny(int atomicNumber, Transition transition);

/// xraylib's total attenuation coefficient CS_Total (cm²/g) of an element at an energy (keV).
double xraylibTotalMac(int atomicNumber, double energyKeV);

}  // namespace xq::xpp
