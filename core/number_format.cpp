/*
 * Turns floating-point numbers into text, taking the decimal digits from std::to_chars and doing
 * the layout on strings. The two float forms first go through toDecimal, which gives a sign, a
 * digit string and a point position. formatWithMask then rounds that string with roundToDecimals,
 * while formatGeneral looks for the fewest digits that read back as the same float. The two double
 * forms go straight to charsOf. No state is kept between calls.
 */
#include "core/number_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace xq {

namespace {

// Also a layout limit: formatGeneral changes to the E form when the exponent reaches 7 or falls
// below -7.
constexpr int significantDigits = 7;

// The text std::to_chars gives for `value` in `form` with `precision`: printf's in the "C" locale.
std::string charsOf(double value, std::chars_format form, int precision) {
    std::string text(64, '\0');
    for (;;) {
        const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, form, precision);
        // A short buffer is reported as an error with its contents unspecified, so the whole text
        // is written again: 1e300 with 2 decimals needs 304 characters and fits at the third size,
        // 1024.
        if (error == std::errc()) {
            text.resize(static_cast<std::size_t>(end - text.data()));
            return text;
        }
        text.resize(text.size() * 4);  // a large value with many decimals
    }
}

// A decimal of the form 0.digits x 10^pointPosition, kept as text.
struct Decimal {
    bool negative = false;
    std::string digits;     // no leading zeros unless the value is 0
    int pointPosition = 0;  // digits before the decimal point
};

/// The value with `precision` significant digits, rounded to nearest.
Decimal toDecimal(float value, int precision) {
    Decimal d;
    const double v = static_cast<double>(value);
    // Negative zero drops its sign here, so both float forms print it as a plain 0.
    d.negative = std::signbit(v) && v != 0.0;
    // "d.ddddde+XX"
    const std::string s = charsOf(std::fabs(v), std::chars_format::scientific, precision - 1);
    const std::size_t e = s.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.') d.digits += s[i];
    // from_chars takes a minus sign but not a plus, so only the plus is stepped over.
    const std::size_t exponentAt = e + (s[e + 1] == '+' ? 2 : 1);
    int exponent = 0;
    std::from_chars(s.data() + exponentAt, s.data() + s.size(), exponent);
    // Scientific text has one digit before the point and 0.digits has none, hence the 1: 20 gives
    // 2.000000e+01, so digits 2000000 and position 2.
    d.pointPosition = exponent + 1;
    return d;
}

std::string stripTrailingZeros(std::string digits) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

/// Integer and fraction digits of d rounded half away from zero to `decimals` places.
void roundToDecimals(const Decimal& d, int decimals, std::string& integerPart, std::string& fraction) {
    // Digits up to the last kept decimal, padded with zeros on either side as needed.
    std::string all = d.digits;
    int point = d.pointPosition;
    // 0.05 has digits 5000000 and position -1; it becomes 05000000 with position 0, so the indexes
    // below count from the point.
    if (point < 0) {
        all.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    const int keep = point + decimals;
    // The digit at index keep decides the rounding, so it must exist even when it is only padding.
    if (static_cast<int>(all.size()) < keep + 1) all.append(static_cast<std::size_t>(keep + 1 - static_cast<int>(all.size())), '0');
    const bool roundUp = all[static_cast<std::size_t>(keep)] >= '5';
    std::string kept = all.substr(0, static_cast<std::size_t>(keep));
    if (roundUp) {
        // The carry runs left through nines. 9.96 to one decimal keeps 99, which turns to 00,
        // gains a leading 1 and moves the point: 10 and 0.
        int i = keep - 1;
        for (; i >= 0; --i) {
            char& c = kept[static_cast<std::size_t>(i)];
            if (c == '9') {
                c = '0';
            } else {
                ++c;
                break;
            }
        }
        if (i < 0) {
            kept.insert(0, 1, '1');
            ++point;
        }
    }
    integerPart = kept.substr(0, static_cast<std::size_t>(point));
    fraction = kept.substr(static_cast<std::size_t>(point));
    // A zero integer part comes back empty, which leaves the caller to decide whether a 0 is
    // shown.
    const std::size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "" : integerPart.substr(firstNonZero);
}

}  // namespace

std::string formatWithMask(float value, std::string_view mask) {
    const std::size_t pointAt = mask.find('.');
    const int integerPositions = static_cast<int>(pointAt == std::string_view::npos ? mask.size() : pointAt);
    const int decimals = pointAt == std::string_view::npos ? 0 : static_cast<int>(mask.size() - pointAt - 1);

    std::string integerPart, fraction;
    const Decimal d = toDecimal(value, significantDigits);
    roundToDecimals(d, decimals, integerPart, fraction);
    const std::string sign = d.negative ? "-" : "";
    const std::string tail = decimals > 0 ? "." + fraction : "";

    // The sign takes up one of the integer positions: -0.5 gives " -0.500" in "###.###" but "-.50"
    // in "#.##", where no position is left for the 0.
    const int needed = static_cast<int>(sign.size() + integerPart.size());
    if (needed > integerPositions) return "%" + sign + integerPart + tail;
    if (integerPart.empty() && needed < integerPositions) integerPart = "0";
    std::string text = sign + integerPart + tail;
    const std::size_t width = mask.size();
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string formatGeneral(float value) {
    // Kept when no candidate reads back equal, since some floats need more than seven digits:
    // 16777216 stays 1.677722E+07.
    Decimal d = toDecimal(value, significantDigits);
    for (int precision = 1; precision <= significantDigits; ++precision) {
        const Decimal candidate = toDecimal(value, precision);
        std::string literal = (candidate.negative ? "-0." : "0.") + candidate.digits + "e" +
                              std::to_string(candidate.pointPosition);
        float readBack = 0;
        const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), readBack);
        // A candidate rounded up past the largest float fails with an error and is passed over.
        if (error == std::errc() && readBack == value) {
            d = candidate;
            break;
        }
    }
    const std::string sign = d.negative ? "-" : " ";
    std::string digits = stripTrailingZeros(d.digits);
    if (digits.empty()) return sign + "0 ";

    const int exponent = d.pointPosition - 1;
    if (exponent >= significantDigits || exponent < -significantDigits) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        const std::string power = std::to_string(std::abs(exponent));
        return sign + mantissa + "E" + (exponent < 0 ? "-" : "+") + (power.size() < 2 ? "0" : "") + power + " ";
    }
    std::string text;
    // Three layouts by point position: 0.05 gives .05, 20 has its stripped zero put back, and 12.5
    // is split inside its digits.
    if (d.pointPosition <= 0) {
        text = "." + std::string(static_cast<std::size_t>(-d.pointPosition), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= d.pointPosition) {
        text = digits + std::string(static_cast<std::size_t>(d.pointPosition) - digits.size(), '0');
    } else {
        text = digits.substr(0, static_cast<std::size_t>(d.pointPosition)) + "." +
               digits.substr(static_cast<std::size_t>(d.pointPosition));
    }
    return sign + text + " ";
}

std::string fixedText(double value, int decimals) { return charsOf(value, std::chars_format::fixed, decimals); }

std::string generalText(double value, int significant) {
    return charsOf(value, std::chars_format::general, significant);
}

}  // namespace xq
