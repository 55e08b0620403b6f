// One xraylib lookup: its value, or nothing (its error freed) where the library has no positive
// value. Shared by the atomic data of the XPP correction and of the emitted intensities.
#pragma once

#include <xraylib/xraylib.h>

#include <optional>

namespace xq::xpp {

template <typename Lookup>
std::optional<double> lookedUp(Lookup lookup) {
    xrl_error* error = nullptr;
    const double value = lookup(&error);
    if (error != nullptr) {
        xrl_error_free(error);
        return std::nullopt;
    }
    if (!(value > 0)) return std::nullopt;
    return value;
}

}  // namespace xq::xpp
