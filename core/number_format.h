// The two ways a number is written on the screen and the printer: through a print mask
// ("###.###") or in the general form (" 20 ", "-.5 ").
#pragma once

#include <string>
#include <string_view>

namespace xq {

/// The value written through `mask`: '#' digit positions and one '.'; rounded half away from
/// zero from its seven significant digits, right-aligned; "%" and the full number when the
/// integer part needs more positions than the mask has.
std::string formatWithMask(float value, std::string_view mask);

/// The general form: a blank or '-', the shortest decimal of at most seven significant
/// digits that gives back the value (no leading zero, no trailing zeros), then a blank.
std::string formatGeneral(float value);

}  // namespace xq
