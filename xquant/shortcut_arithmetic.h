// The checked helpers' arithmetic for the map's shortened paths: inline and without messages. A
// fault throws ShortcutFault, and the pixel is then given to the whole computation, which names it.
#pragma once

#include <cmath>
#include <limits>

namespace xq {

struct ShortcutFault {};

/// storeFloat: rounded to float; a non-number or an overflow is a fault.
inline float kept(double value) {
    // Beyond the largest float the whole computation decides (it may still round down to it).
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) throw ShortcutFault{};
    return static_cast<float>(value);
}

inline double finite(double value) {
    if (!std::isfinite(value)) throw ShortcutFault{};
    return value;
}

/// checkedDivide.
inline double quotient(double a, double b) {
    if (b == 0.0) throw ShortcutFault{};
    return finite(a / b);
}

/// checkedLog.
inline double logarithm(double x) {
    if (!(x > 0.0)) throw ShortcutFault{};
    return finite(std::log(x));
}

/// checkedSqrt.
inline double root(double x) {
    if (x < 0.0) throw ShortcutFault{};
    return finite(std::sqrt(x));
}

}  // namespace xq
