// Emission parameters of one element line for the thin-film ratio method: closed-form fits
// in Z, one set per line family, from which the element's P value is formed.
#pragma once

#include <string>

#include "core/elements.h"

namespace xq::thinfilm {

/// The family of a line code 1, 2 or 3. Any other code has no emission parameters:
/// an AnalysisError naming `element`.
LineFamily lineFamilyOf(float lineCode, const std::string& element);

/// Electrons of the ionised shell: 2 (K), 8 (L), 18 (M).
int shellElectronsOf(LineFamily family);
/// Constant of the shell in the cross-section: 0.35 (K), 0.25 (L, M), held as a float.
float shellConstantOf(LineFamily family);

// Each function below stores its result as a float; `element` names the element in the
// AnalysisError of a failed operation. Z is a whole number held as a real.

/// Fluorescence yield x^4 / (x^4 + 1) of the shell, with x the family's fit in Z (stored).
float fluorescenceYieldOf(LineFamily family, float z, const std::string& element);
/// Critical excitation energy (eV) of the shell: the family's fit in keV, stored, then x 1000.
float edgeEnergyEvOf(LineFamily family, float z, const std::string& element);
/// Overvoltage U = voltageVolts / edgeEnergyEv, both in eV.
float overvoltageOf(float voltageVolts, float edgeEnergyEv, const std::string& element);
/// Constant c = 4 / (2.35 exp(1 - U) + 1.65) inside the cross-section's logarithm.
float ionisationConstantOf(float overvoltage, const std::string& element);
/// Ionisation cross-section (cm2) ln(U c) (n 6.51e-14 b) / (Ec^2 U) of the shell, Ec in eV;
/// negative for U below 1, zero at U = 1.
float crossSectionOf(LineFamily family, float edgeEnergyEv, float overvoltage, float ionisationConstant,
                     const std::string& element);
/// Share of the shell's emission that goes into the analysed line.
float lineWeightOf(LineFamily family, float z, const std::string& element);
/// Energy (keV) of the analysed line.
float lineEnergyOf(LineFamily family, float z, const std::string& element);

/// The emission parameters of one element line, each stored as a float.
struct EmissionParameters {
    float fluorescenceYield = 0;
    float edgeEnergyEv = 0;
    float overvoltage = 0;
    float ionisationConstant = 0;
    float crossSection = 0;  ///< cm2
    float lineWeight = 0;
    float lineEnergy = 0;  ///< keV
};

/// All emission parameters of the family's line of element Z at beam energy voltageVolts (eV),
/// formed in the order yield, edge energy, overvoltage, ionisation constant, cross-section,
/// line weight, line energy.
EmissionParameters emissionParametersOf(float z, LineFamily family, float voltageVolts,
                                        const std::string& element);

}  // namespace xq::thinfilm
