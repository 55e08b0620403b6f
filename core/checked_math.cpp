/*
 * Turns the faults of double arithmetic into thrown AnalysisErrors. The functions test their
 * operands for faults with a name of their own, then compute, and finiteOrFail catches what is
 * left. The order matters: without the first test, 1 / 0 would be reported as an overflow and 0 /
 * 0 as an undefined value.
 */
#include "core/checked_math.h"

#include <cmath>

namespace xq {

namespace {
[[noreturn]] void fail(const char* fault, const std::string& where) {
    throw AnalysisError(std::string(fault) + " in " + where);
}

double finiteOrFail(double value, const std::string& where) {
    if (std::isnan(value)) fail("Undefined value", where);
    if (std::isinf(value)) fail("Overflow", where);
    return value;
}
}  // namespace

double checkedDivideFault(double a, double b, const std::string& where) {
    if (b == 0.0) fail("Division by zero", where);
    return finiteOrFail(a / b, where);
}

double checkedLogFault(double x, const std::string& where) {
    // Negated so that a NaN, for which x > 0.0 is false, is refused here as well.
    if (!(x > 0.0)) fail("Logarithm of a non-positive number", where);
    return finiteOrFail(std::log(x), where);
}

double checkedPow(double base, double exponent, const std::string& where) {
    if (base < 0.0 && exponent != std::trunc(exponent)) fail("Fractional power of a negative number", where);
    if (base == 0.0 && exponent < 0.0) fail("Division by zero", where);
    return finiteOrFail(std::pow(base, exponent), where);
}

double checkedSqrt(double x, const std::string& where) {
    if (x < 0.0) fail("Square root of a negative number", where);
    return finiteOrFail(std::sqrt(x), where);
}

double checkedExp(double x, const std::string& where) {
    return finiteOrFail(std::exp(x), where);
}

float storeFloat(double value, const std::string& where) {
    finiteOrFail(value, where);
    const float stored = static_cast<float>(value);
    // A finite double can still exceed the float range: 1e39 passes the check above and turns
    // infinite only in the cast.
    if (std::isinf(stored)) fail("Overflow", where);
    return stored;
}

}  // namespace xq
