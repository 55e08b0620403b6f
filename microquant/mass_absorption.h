// Mass absorption coefficients of a line's photons in a pure element, by power laws in the
// photon energy that change at the absorber's K, L and M edges.
#pragma once

#include <array>
#include <string>

#include "microquant/element_constants.h"

namespace xq::microquant {

/// Cosecant of the fixed 25-degree take-off angle: the absorption parameter chi of a line is this
/// times the specimen's mass absorption coefficient for it.
inline constexpr double takeOffCosecant = 2.366;

/// Mass absorption coefficient (cm2/g) of photons of lineEnergy (keV) in the pure element of
/// atomic number absorberZ. `where` names the pair in error messages.
float massAbsorptionByEdges(float lineEnergy, float absorberZ, const std::string& where);

/// mu(i, j): the coefficient of the line of entry i in the pure element of entry j.
struct MassAbsorptionTable {
    std::array<std::array<float, maxElements + 1>, maxElements + 1> coefficients{};  // [line][absorber]

    float operator()(int line, int absorber) const {
        return coefficients[static_cast<std::size_t>(line)][static_cast<std::size_t>(absorber)];
    }
};

/// The coefficients of every ordered pair of entries, the diagonal included.
MassAbsorptionTable massAbsorptionTable(const ElementConstantsTable& elements);

}  // namespace xq::microquant
