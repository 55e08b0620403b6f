// Checks a computed value against a reference value given to a number of significant figures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace xq {

/// Passes when got, rounded to the significant figures of want, gives want.
inline void expectRounded(double want, double got, int figures, const std::string& label) {
    const double halfLastDigit =
        0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(want))) - (figures - 1));
    EXPECT_LE(std::fabs(got - want), halfLastDigit * (1 + 1e-9))
        << label << ": want " << want << " got " << got;
}

}  // namespace xq
