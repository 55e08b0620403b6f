#include "microquant/mass_absorption.h"

#include <iterator>

#include "core/checked_math.h"
#include "microquant/absorption_edges.h"
#include "microquant/polynomial.h"

namespace xq::microquant {

namespace {

// mu = exp(c - n ln E) / divisor, with the law's constant c fitted in Z.
struct EnergyLaw {
    std::array<double, 5> constantFit;  // a0 + a1 Z + a2 Z^2 + a3 Z^3 + a4 Z^4
    double exponent;                    // n
};

// clang-format off
//                           a0       a1        a2          a3          a4          n
constexpr EnergyLaw kLaw = {{5.956,  0.392,   -0.0105,     0.000152,  -8.51e-7},  2.685};
constexpr EnergyLaw lLaw = {{3.257,  0.3936,  -0.008483,   9.491e-5,  -4.058e-7}, 2.669};
constexpr EnergyLaw mLaw = {{2.382,  0.2212,  -0.002028,   6.891e-6,   0},        2.514};
constexpr EnergyLaw oLaw = {{4.838,  0.04911,  0,          0,          0},        2.451};
// clang-format on

struct EdgeRowLaw {
    const EnergyLaw* law;
    double divisor;
};

// clang-format off
// Law of each edge row, rows 1 to 10 (slot 0 unused).
constexpr EdgeRowLaw edgeRowLaws[] = {
    {nullptr, 0},
    {&kLaw, 1},                          // K
    {&lLaw, 1},                          // L1
    {&lLaw, 1.16},                       // L2
    {&lLaw, 1.41 * 1.16},                // L3
    {&mLaw, 1},                          // M1
    {&mLaw, 1.07},                       // M2
    {&mLaw, 1.11 * 1.07},                // M3
    {&mLaw, 1.11 * 1.07 * 1.32},         // M4
    {&mLaw, 1.11 * 1.07 * 1.32 * 1.44},  // M5
    {&oLaw, 1},                          // below M5
};
// clang-format on
static_assert(std::size(edgeRowLaws) == belowAllEdgesRow + 1);

}  // namespace

float massAbsorptionByEdges(float lineEnergy, float absorberZ, const std::string& where) {
    const EdgeRowLaw& row = edgeRowLaws[absorptionEdgeRow(lineEnergy, absorberZ)];
    const double c = polynomial(absorberZ, row.law->constantFit);
    const double lnE = checkedLog(lineEnergy, where);
    return storeFloat(checkedExp(c - row.law->exponent * lnE, where) / row.divisor, where);
}

MassAbsorptionTable massAbsorptionTable(const ElementConstantsTable& elements) {
    MassAbsorptionTable mu;
    const int n = elements.elementCount;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            mu.coefficients[i][j] =
                massAbsorptionByEdges(elements[i].lineEnergy, elements[j].atomicNumber,
                                      "the mass absorption coefficient of the " + elements[i].lineLabel +
                                          " line in " + elements[j].name);
    return mu;
}

}  // namespace xq::microquant
