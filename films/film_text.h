// How the thin-film modules write numbers into their messages.
#pragma once

#include <cstdio>
#include <string>

namespace xq::films {

/// `value` with up to `digits` significant digits ("0.812", "23.6").
inline std::string shortNumber(double value, int digits = 4) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace xq::films
