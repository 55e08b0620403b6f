// How the thin-film modules write numbers into their messages.
#pragma once

#include <string>

#include "core/number_format.h"

namespace xq::films {

/// `value` with up to `digits` significant digits ("0.812", "23.6").
inline std::string shortNumber(double value, int digits = 4) { return generalText(value, digits); }

}  // namespace xq::films
