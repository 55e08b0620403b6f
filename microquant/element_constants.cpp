/*
 * Turns the entries of an element table into the constants the microanalysis needs, mostly by
 * evaluating polynomials in Z. The line code selects the K or L coefficients, and the line weight
 * also depends on the range of Z. An entry's line and atomic number are checked before any fit is
 * evaluated, and the spectrometer efficiency comes last because it takes the line energy just
 * computed. One refused entry ends the whole table with an AnalysisError.
 */
#include "microquant/element_constants.h"

#include <array>

#include "core/checked_math.h"
#include "core/element_identity.h"
#include "core/text.h"
#include "microquant/absorption_edges.h"
#include "microquant/polynomial.h"

namespace xq::microquant {

namespace {

using Fit = std::array<double, 5>;  // a0 + a1 Z + a2 Z^2 + a3 Z^3 + a4 Z^4

// clang-format off
//                                    a0          a1             a2           a3          a4
constexpr Fit kFluorescenceYield   = {0.08502,   -0.01548,       0.0005677,   3.174e-5,  -6.559e-7};
constexpr Fit lFluorescenceYield   = {-1.983,     0.1432,       -0.003842,    4.578e-5,  -1.959e-7};
// For Fe, Z = 26, this gives about 6.40 keV.
constexpr Fit kLineEnergy          = {-0.06654,  -0.008608999,   0.00963,     7.268e-6,   1.131e-7};
constexpr Fit lLineEnergy          = {0.04776,   -0.01706,       0.001523,    4.414e-6,  -1.739e-8};

// Line weight p, by ranges of Z.
constexpr Fit kLineWeightBelow20   = {1.052,      0,            -0.000439,    0,          0};
constexpr Fit kLineWeightBelow30   = {0.896,     -0.0006575,     0,           0,          0};
constexpr Fit kLineWeightFrom30    = {1.0366,    -0.00682,       4.815e-5,    0,          0};
constexpr double lLineWeightUpTo44 = 0.944;
// a0 is -0.4461: with +0.4461 the L line of a heavy element would carry more than its shell
// emits (1.71 for Au) and its mass fraction would come out halved.
constexpr Fit lLineWeightAbove44   = {-0.4461,    0.05493,      -0.0007717,   3.525e-6,   0};
// clang-format on

double lineWeight(double z, LineFamily family) {
    // Each limit belongs to the range above it: Z = 20 takes the second fit and Z = 30 the third.
    // Fe gives 0.896 - 0.0006575 * 26, about 0.879.
    if (family == LineFamily::K) {
        if (z < 20) return polynomial(z, kLineWeightBelow20);
        if (z < 30) return polynomial(z, kLineWeightBelow30);
        return polynomial(z, kLineWeightFrom30);
    }
    // Here the limit belongs to the lower range, so Z = 44 still takes the constant.
    if (z <= 44) return lLineWeightUpTo44;
    // For Au, Z = 79, the terms -0.4461 + 4.3395 - 4.8162 + 1.7380 give about 0.815.
    return polynomial(z, lLineWeightAbove44);
}

std::string lineText(const ElementEntry& entry) {
    std::string text = trimmedRight(entry.lineName);
    return text.empty() ? std::string("(no line)") : text;
}

}  // namespace

// The code is a float compared exactly, so 2 or any fraction gives no family.
std::optional<LineFamily> lineFamilyOf(float lineCode) {
    if (lineCode == 1) return LineFamily::K;
    if (lineCode == 3) return LineFamily::L;
    return std::nullopt;
}

ElementConstants elementConstantsOf(const ElementEntry& entry, Spectrometer spectrometer) {
    ElementConstants c;
    // The names are filled in before the checks because the error messages below use them.
    c.name = trimmedRight(entry.symbol);
    if (c.name.empty()) c.name = "(no symbol)";
    c.lineLabel = c.name + " " + lineText(entry);
    const std::optional<LineFamily> family = lineFamilyOf(entry.lineCode);
    if (!family)
        throw AnalysisError("No constants for the line \"" + entry.lineName + "\" of " + c.name +
                            ": only K and L lines are analysed");
    // Written as a negated comparison so that a nan is refused along with 0 and negative numbers.
    if (!(entry.atomicNumber >= 1))
        throw AnalysisError("No atomic number for the element \"" + entry.symbol + "\"");

    const double Z = entry.atomicNumber;
    const bool k = *family == LineFamily::K;
    c.atomicNumber = entry.atomicNumber;
    c.family = *family;
    c.atomicWeight = atomicWeightOf(entry.atomicNumber);
    c.fluorescenceYield = storeFloat(polynomial(Z, k ? kFluorescenceYield : lFluorescenceYield),
                                     "the fluorescence yield of " + c.name);
    c.lineWeight = storeFloat(lineWeight(Z, c.family), "the line weight of " + c.name);
    c.lineEnergy = storeFloat(polynomial(Z, k ? kLineEnergy : lLineEnergy), "the line energy of " + c.name);
    // An L line takes the L3 edge as its critical energy, whatever the L1 and L2 fits give.
    c.criticalEnergy = absorptionEdgeEnergy(k ? kEdgeRow : l3EdgeRow, entry.atomicNumber);
    c.shellElectrons = k ? 2.0f : 8.0f;
    c.shellConstant = k ? 0.35f : 0.25f;
    c.meanIonisationPotential = storeFloat(0.0135 * Z, "the ionisation potential of " + c.name);
    c.spectrometerEfficiency =
        spectrometerEfficiency(c.lineEnergy, spectrometer, "the spectrometer efficiency of " + c.name);
    return c;
}

ElementConstantsTable elementConstantsTable(const ElementTable& table, Spectrometer spectrometer) {
    const int n = table.elementCount;
    // Checking the count first keeps the loop within the fixed array, whose slot 0 stays unused.
    if (n < 1) throw AnalysisError("No elements to analyse");
    if (n > maxElements)
        throw AnalysisError("Too many elements: " + std::to_string(n) + " of at most " +
                            std::to_string(maxElements));
    ElementConstantsTable constants;
    constants.elementCount = n;
    for (int i = 1; i <= n; ++i) constants[i] = elementConstantsOf(table[i], spectrometer);
    return constants;
}

}  // namespace xq::microquant
