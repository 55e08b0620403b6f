// The two ways a number is written on the screen and the printer: through a print mask
// ("###.###") or in the general form (" 20 ", "-.5 "); and the fixed and general forms of the
// numbers in files, JSON and CSV. Every form is that of the "C" locale whatever locale the process
// runs in (a host such as Python may set a comma-decimal one): a number is written with a point.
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

/// `value` with `decimals` digits after the point, as printf's "%.*f" writes it in the "C" locale.
std::string fixedText(double value, int decimals);

/// `value` with at most `significant` significant digits, as printf's "%.*g" writes it in the "C"
/// locale (exponent form for exponents below -4 or from `significant` on, trailing zeros dropped).
std::string generalText(double value, int significant);

}  // namespace xq
