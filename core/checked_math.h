// Checked arithmetic: every fault of a computation ends the run with a named error,
// so no inf or nan ever reaches a result table.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace xq {

/// The one error type of the suite. Its message names the operation, the quantity and the
/// element or file, and is shown as it stands when the run ends.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each helper takes `where`, a phrase naming the quantity being formed
// ("the absorption factor of FE"), and throws an AnalysisError that names the fault there.

/// Raises the fault of a / b, or returns a / b where it has none (the out-of-line part of
/// checkedDivide).
double checkedDivideFault(double a, double b, const std::string& where);
/// Raises the fault of ln x, or returns ln x (the out-of-line part of checkedLog).
double checkedLogFault(double x, const std::string& where);

/// a / b; a zero divisor is a division by zero.
inline double checkedDivide(double a, double b, const std::string& where) {
    const double quotient = a / b;
    if (b != 0.0 && std::isfinite(quotient)) return quotient;
    return checkedDivideFault(a, b, where);
}
/// a / b, with `where` a callable giving the phrase, formed only for a fault (in a loop that
/// would otherwise form it for every value).
template <typename Where>
    requires std::is_invocable_r_v<std::string, Where>
inline double checkedDivide(double a, double b, Where&& where) {
    const double quotient = a / b;
    if (b != 0.0 && std::isfinite(quotient)) return quotient;
    return checkedDivideFault(a, b, where());
}
/// ln x for x > 0.
inline double checkedLog(double x, const std::string& where) {
    if (x > 0.0) {
        const double logarithm = std::log(x);
        if (std::isfinite(logarithm)) return logarithm;
    }
    return checkedLogFault(x, where);
}
/// base^exponent; a negative base with a fractional exponent has no real value,
/// and zero to a negative power is a division by zero.
double checkedPow(double base, double exponent, const std::string& where);
/// sqrt x for x >= 0.
double checkedSqrt(double x, const std::string& where);
/// exp x, with overflow reported.
double checkedExp(double x, const std::string& where);
/// Rounds a value to the 32-bit form in which it is kept; overflow and non-numbers are faults.
float storeFloat(double value, const std::string& where);
/// The same, with `where` formed only for a fault.
template <typename Where>
    requires std::is_invocable_r_v<std::string, Where>
inline float storeFloat(double value, Where&& where) {
    const float stored = static_cast<float>(value);
    if (std::isfinite(value) && std::isfinite(stored)) return stored;
    return storeFloat(value, where());
}

}  // namespace xq
