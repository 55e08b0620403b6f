#include "microquant/absorption_edges.h"

#include <array>
#include <iterator>

#include "core/checked_math.h"
#include "microquant/polynomial.h"

namespace xq::microquant {

namespace {

// clang-format off
// Edge energy (keV) = a0 + a1 Z + a2 Z^2 + a3 Z^3, in scan order.
//                                             a0          a1          a2           a3
constexpr std::array<double, 4> edgeFits[] = {
    {0.1304,    -0.002633,   0.009781,   4.144e-5},   // K
    {0.4506,     0.01566,    0.0007599,  1.792e-5},   // L1
    {-0.6018,    0.01964,    0.0005935,  1.843e-5},   // L2
    {0.339,     -0.04931,    0.002336,   1.836e-6},   // L3
    {-8.645001,  0.3977,    -0.005963,   3.624e-5},   // M1
    {-7.499,     0.3459,    -0.00525,    3.263e-5},   // M2
    {-6.28,      0.2831,    -0.004117,   2.505e-5},   // M3
    {-4.778,     0.2184,    -0.003303,   2.115e-5},   // M4
    {-2.421,     0.1172,    -0.001845,   1.397e-5},   // M5
};
// clang-format on
static_assert(std::size(edgeFits) == absorptionEdgeCount);

}  // namespace

float absorptionEdgeEnergy(int row, float absorberZ) {
    return storeFloat(polynomial(absorberZ, edgeFits[row - 1]), "an absorption edge energy");
}

int absorptionEdgeRow(float lineEnergy, float absorberZ) {
    for (int row = 1; row <= absorptionEdgeCount; ++row)
        if (absorptionEdgeEnergy(row, absorberZ) <= lineEnergy) return row;
    return belowAllEdgesRow;
}

}  // namespace xq::microquant
