// The checked helpers' arithmetic for the map's shortened paths: inline and without messages. A
// fault throws ShortcutFault, and the pixel is then given to the whole computation, which names it.
#pragma once

#include <cmath>

namespace xq {

struct ShortcutFault {};

/// storeFloat: rounded to float; a non-number or an overflow is a fault.
inline float kept(double value) {
    if (!std::isfinite(value)) throw ShortcutFault{};
    const float stored = static_cast<float>(value);
    if (std::isinf(stored)) throw ShortcutFault{};
    return stored;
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
