// Checked arithmetic: every fault of a computation ends the run with a named error,
// so no inf or nan ever reaches a result table.
#pragma once

#include <stdexcept>
#include <string>

namespace xq {

/// The one error type of the suite. Its message names the operation, the quantity and the
/// element or file, and is shown as it stands when the run ends.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each helper takes `where`, a phrase naming the quantity being formed
// ("the absorption factor of FE"), and throws an AnalysisError that names the fault there.

/// a / b; a zero divisor is a division by zero.
double checkedDivide(double a, double b, const std::string& where);
/// ln x for x > 0.
double checkedLog(double x, const std::string& where);
/// base^exponent; a negative base with a fractional exponent has no real value,
/// and zero to a negative power is a division by zero.
double checkedPow(double base, double exponent, const std::string& where);
/// sqrt x for x >= 0.
double checkedSqrt(double x, const std::string& where);
/// exp x, with overflow reported.
double checkedExp(double x, const std::string& where);
/// Rounds a value to the 32-bit form in which it is kept; overflow and non-numbers are faults.
float storeFloat(double value, const std::string& where);

}  // namespace xq
