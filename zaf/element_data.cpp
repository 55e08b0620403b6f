// Legend: Z atomic number, x = ln Z (kept in single precision), E photon energy (keV),
// n_g absorption exponent of family g, d divisor of the absorption region.
#include "zaf/element_data.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/checked_math.h"

namespace xq::zaf {

namespace {

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The fits hold for the elements that have a tabulated atomic weight; anything else is no element.
void checkAtomicNumber(float z) {
    if (!(z >= 0.5f && z < static_cast<float>(heaviestElement) + 0.5f))
        throw AnalysisError("No element data for atomic number " + numberText(z) + " (elements 1 to " +
                            std::to_string(heaviestElement) + " only)");
}

// Phrases for the checked arithmetic, made once: these functions run many times per pass.
const std::string lnZPhrase = "the logarithm of the atomic number";
const std::string lineEnergyPhrase = "a line energy";
const std::string edgeEnergyPhrase = "an edge energy";
const std::string exponentPhrase = "an absorption exponent";
const std::string absorptionPhrase = "a mass absorption coefficient";

double lnZ(float z) {
    checkAtomicNumber(z);
    return storeFloat(std::log(static_cast<double>(z)), lnZPhrase);
}

float lineEnergyAt(double x, const EnergyFit& fit) {
    return storeFloat(checkedExp(x * fit.a * x + x * fit.b + fit.c, lineEnergyPhrase), lineEnergyPhrase);
}

// The edge fits subtract their third coefficient where the line fits add it.
float edgeEnergyAt(double x, int shell) {
    const EnergyFit& fit = edgeEnergyCoefficients[static_cast<std::size_t>(shell)];
    return storeFloat(checkedExp(x * fit.a * x + x * fit.b - fit.c, edgeEnergyPhrase), edgeEnergyPhrase);
}

std::array<float, 5> absorptionExponentsAt(double x, float z) {
    std::array<float, 5> n{};
    n[1] = storeFloat(std::exp(-0.0045522 * (x * x) - 0.0068535 * x + 1.07018), exponentPhrase);
    n[2] = z >= 42 ? storeFloat(std::exp(-0.113159 * (x * x) + 0.836883 * x - 0.545969), exponentPhrase) : 2.73f;
    n[3] = 2.6f;
    n[4] = 2.22f;
    return n;
}

int absorptionRegionAt(double x, float energy) {
    for (int shell = 1; shell <= shellCount; ++shell)
        if (edgeEnergyAt(x, shell) <= energy) return shell;
    return shellCount + 1;
}

}  // namespace

float lineEnergyOf(float z, int lineCode) {
    if (lineCode < 1 || lineCode >= static_cast<int>(lineEnergyCoefficients.size()))
        throw AnalysisError("Unknown line code " + std::to_string(lineCode) + " for a line energy");
    return lineEnergyAt(lnZ(z), lineEnergyCoefficients[static_cast<std::size_t>(lineCode)]);
}

float edgeEnergyOf(float z, int shell) {
    if (shell < 1 || shell > shellCount)
        throw AnalysisError("Unknown shell " + std::to_string(shell) + " for an edge energy");
    return edgeEnergyAt(lnZ(z), shell);
}

std::array<float, 5> absorptionExponents(float z) { return absorptionExponentsAt(lnZ(z), z); }

int absorptionRegionOf(float energy, float z) { return absorptionRegionAt(lnZ(z), energy); }

float massAbsorptionOf(float energy, float z) {
    const double x = lnZ(z);
    const std::array<float, 5> n = absorptionExponentsAt(x, z);
    const AbsorptionRegion& region = regionTable[static_cast<std::size_t>(absorptionRegionAt(x, energy))];
    const AbsorptionFamily& family = absorptionFamily[static_cast<std::size_t>(region.family)];
    // The exponential is divided by d before it is multiplied by the power of the wavelength.
    const double scaled =
        checkedExp(x * family.p * x + x * family.q + family.s, absorptionPhrase) / region.divisor;
    const double wavelength = checkedDivide(12.398, energy, absorptionPhrase);
    return storeFloat(checkedPow(wavelength, n[static_cast<std::size_t>(region.family)], absorptionPhrase) * scaled,
                      absorptionPhrase);
}

float tabulatedAtomicWeight(float z) {
    checkAtomicNumber(z);
    return atomicWeightTable[static_cast<std::size_t>(std::lround(z))];
}

}  // namespace xq::zaf
