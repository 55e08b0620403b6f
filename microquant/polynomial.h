// Fits in the atomic number: a0 + a1 Z + a2 Z^2 + ..., evaluated term by term in double.
#pragma once

#include <array>
#include <cstddef>

namespace xq::microquant {

template <std::size_t N>
constexpr double polynomial(double z, const std::array<double, N>& coefficients) {
    double value = coefficients[0];
    double power = 1;
    for (std::size_t k = 1; k < N; ++k) {
        power *= z;
        value += coefficients[k] * power;
    }
    return value;
}

}  // namespace xq::microquant
