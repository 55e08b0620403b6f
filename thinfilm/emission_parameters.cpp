// Legend: Z atomic number, x fluorescence-yield parameter, Ec edge energy (eV), U overvoltage,
// c ionisation constant, n shell electrons, b shell constant.
#include "thinfilm/emission_parameters.h"

#include "core/checked_math.h"

namespace xq::thinfilm {

namespace {

// Fits of the K family (Z as a real; energies in keV).
double yieldParameterK(double z) { return -0.03795 + 0.03426 * z - 1.163e-06 * z * z * z; }
// For iron, Z = 26, the terms add up to about 7.099 keV.
double edgeEnergyKevK(double z) { return -0.1304 - 0.002633 * z + 0.009718 * z * z + 4.144e-05 * z * z * z; }
// Both limits belong to the lower range: Z = 29 takes the straight line and gives 0.877, Z = 30
// takes the last polynomial and gives 0.875.
double lineWeightK(double z) {
    if (z <= 19) return 1.052 - 0.000439 * z * z;
    if (z <= 29) return 0.896 - 0.0006575 * z;
    return 1.0366 - 0.00682 * z + 4.815e-05 * z * z;
}
// The polynomial cannot fail and ignores the name; the parameter is there so that all families
// share one function type.
double lineEnergyKevK(double z, const std::string&) {
    return -0.06654 - 0.008608999 * z + 0.00963 * z * z + 7.268e-06 * z * z * z + 1.131e-07 * z * z * z * z;
}

// Fits of the L family.
double yieldParameterL(double z) { return -0.11107 + 0.01368 * z - 2.177e-07 * z * z * z; }
double edgeEnergyKevL(double z) { return -0.4506 + 0.01566 * z + 0.0007599 * z * z + 1.792e-05 * z * z * z; }
// The weight is constant up to and including Z = 44, then steps from 0.944 to about 0.784 at Z =
// 45, where the cubic takes over.
double lineWeightL(double z) {
    if (z <= 44) return 0.944;
    return -0.4461 + 0.05493 * z - 0.0007717 * z * z + 3.525e-06 * z * z * z;
}
double lineEnergyKevL(double z, const std::string&) {
    return 0.04776 - 0.01706 * z + 0.001523 * z * z + 4.414e-06 * z * z * z - 1.739e-08 * z * z * z * z;
}

// Fits of the M family; its line energy is a cubic in ln Z inside an exponential.
double yieldParameterM(double z) { return -0.00036 + 0.00368 * z + 2.01e-07 * z * z * z; }
double edgeEnergyKevM(double z) { return -8.645001 + 0.3977 * z - 0.005963 * z * z + 3.624e-05 * z * z * z; }
double lineWeightM(double) { return 0.86; }
// Unlike the K and L fits, this one calls a logarithm and an exponential that are checked, so it
// passes on the text for their errors. Gold, Z = 79, gives about 2.12 keV.
double lineEnergyKevM(double z, const std::string& where) {
    const double lnZ = checkedLog(z, where);
    return checkedExp(6.66542 - 11.2046 * lnZ + 3.58209 * lnZ * lnZ - 0.303821 * lnZ * lnZ * lnZ, where);
}

// One row of constants and functions per family lets the code below run the same steps for K, L
// and M. A new family needs a row, a case in fitsOf and a line code in lineFamilyOf.
struct FamilyFits {
    int shellElectrons;
    float shellConstant;
    double (*yieldParameter)(double z);
    double (*edgeEnergyKev)(double z);
    double (*lineWeight)(double z);
    double (*lineEnergyKev)(double z, const std::string& where);
};

// Per family: shell electrons n, shell constant b, and the family's fits.
// clang-format off
//                         n   b      yield x          edge (keV)      line weight  line energy (keV)
constexpr FamilyFits kFits{2,  0.35f, yieldParameterK, edgeEnergyKevK, lineWeightK, lineEnergyKevK};
constexpr FamilyFits lFits{8,  0.25f, yieldParameterL, edgeEnergyKevL, lineWeightL, lineEnergyKevL};
constexpr FamilyFits mFits{18, 0.25f, yieldParameterM, edgeEnergyKevM, lineWeightM, lineEnergyKevM};
// clang-format on

const FamilyFits& fitsOf(LineFamily family) {
    switch (family) {
        case LineFamily::K:
            return kFits;
        case LineFamily::L:
            return lFits;
        case LineFamily::M:
            return mFits;
    }
    // Reached only by an enum value outside the three cases, which a cast can produce.
    throw AnalysisError("Unknown line family");
}

// Builds the text for error messages, such as "the edge energy of FE".
std::string of(const char* quantity, const std::string& element) {
    return std::string(quantity) + " of " + element;
}

}  // namespace

LineFamily lineFamilyOf(float lineCode, const std::string& element) {
    // Comparing floats exactly works because 1, 2 and 3 have exact float values; a code such as 0
    // or 2.5 falls through to the error.
    if (lineCode == 1) return LineFamily::K;
    if (lineCode == 2) return LineFamily::L;
    if (lineCode == 3) return LineFamily::M;
    throw AnalysisError("No edge energy for the line of " + element + ": it is none of K, L and M");
}

int shellElectronsOf(LineFamily family) { return fitsOf(family).shellElectrons; }

float shellConstantOf(LineFamily family) { return fitsOf(family).shellConstant; }

float fluorescenceYieldOf(LineFamily family, float z, const std::string& element) {
    const std::string where = of("the fluorescence yield", element);
    // The parameter is rounded to float before its fourth power is taken in double, and skipping
    // that could change the last digit. Iron gives x = 0.832 and a yield of about 0.324. The
    // divisor is at least 1, so the yield stays between 0 and 1.
    const double x = storeFloat(fitsOf(family).yieldParameter(z), where);
    const double x4 = x * x * x * x;
    return storeFloat(checkedDivide(x4, x4 + 1, where), where);
}

float edgeEnergyEvOf(LineFamily family, float z, const std::string& element) {
    const std::string where = of("the edge energy", element);
    // Rounds twice, once in keV and once in eV; scaling the unrounded fit could give a different
    // last digit.
    const float edgeKev = storeFloat(fitsOf(family).edgeEnergyKev(z), where);
    return storeFloat(edgeKev * 1000.0, where);
}

float overvoltageOf(float voltageVolts, float edgeEnergyEv, const std::string& element) {
    const std::string where = of("the overvoltage", element);
    // Both energies must be in the same unit: 20000 V over an edge of 7099 eV gives about 2.82.
    return storeFloat(checkedDivide(voltageVolts, edgeEnergyEv, where), where);
}

float ionisationConstantOf(float overvoltage, const std::string& element) {
    const std::string where = of("the ionisation constant", element);
    // At U = 1 the divisor is 2.35 + 1.65 = 4, so the constant is 1 and the logarithm in the
    // cross-section is exactly 0. For large U it approaches 4 / 1.65, about 2.42.
    return storeFloat(checkedDivide(4, 2.35 * checkedExp(1.0 - overvoltage, where) + 1.65, where), where);
}

float crossSectionOf(LineFamily family, float edgeEnergyEv, float overvoltage, float ionisationConstant,
                     const std::string& element) {
    const std::string where = of("the ionisation cross-section", element);
    const FamilyFits& fits = fitsOf(family);
    // Widening before the product keeps it from being rounded to float. The logarithm needs a
    // positive argument, so U has to be above 0.
    const double logTerm = checkedLog(static_cast<double>(overvoltage) * ionisationConstant, where);
    const double shellTerm = fits.shellElectrons * 6.51e-14 * fits.shellConstant;
    // Squared in double, since the square of an edge of several thousand eV can need more digits
    // than a float holds.
    const double ec = edgeEnergyEv;
    return storeFloat(checkedDivide(logTerm * shellTerm, ec * ec * overvoltage, where), where);
}

float lineWeightOf(LineFamily family, float z, const std::string& element) {
    return storeFloat(fitsOf(family).lineWeight(z), of("the line weight", element));
}

float lineEnergyOf(LineFamily family, float z, const std::string& element) {
    const std::string where = of("the line energy", element);
    // The text goes to the fit as well, so a failed logarithm or exponential inside it names the
    // element too.
    return storeFloat(fitsOf(family).lineEnergyKev(z, where), where);
}

EmissionParameters emissionParametersOf(float z, LineFamily family, float voltageVolts,
                                        const std::string& element) {
    EmissionParameters p;
    // The order matters in the middle: the edge energy feeds the overvoltage, that feeds the
    // ionisation constant, and all three feed the cross-section. Each step reads the float already
    // stored in p, so the values match those of separate calls. Yield, line weight and line energy
    // depend on Z and family alone.
    p.fluorescenceYield = fluorescenceYieldOf(family, z, element);
    p.edgeEnergyEv = edgeEnergyEvOf(family, z, element);
    p.overvoltage = overvoltageOf(voltageVolts, p.edgeEnergyEv, element);
    p.ionisationConstant = ionisationConstantOf(p.overvoltage, element);
    p.crossSection = crossSectionOf(family, p.edgeEnergyEv, p.overvoltage, p.ionisationConstant, element);
    p.lineWeight = lineWeightOf(family, z, element);
    p.lineEnergy = lineEnergyOf(family, z, element);
    return p;
}

}  // namespace xq::thinfilm
