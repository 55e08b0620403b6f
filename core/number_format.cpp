#include "core/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace xq {

namespace {

constexpr int significantDigits = 7;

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
    d.negative = std::signbit(v) && v != 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, std::fabs(v));
    // text is "d.ddddde+XX"
    const std::string s(text);
    const std::size_t e = s.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.') d.digits += s[i];
    d.pointPosition = std::atoi(s.c_str() + e + 1) + 1;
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
    if (point < 0) {
        all.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    const int keep = point + decimals;
    if (static_cast<int>(all.size()) < keep + 1) all.append(static_cast<std::size_t>(keep + 1 - static_cast<int>(all.size())), '0');
    const bool roundUp = all[static_cast<std::size_t>(keep)] >= '5';
    std::string kept = all.substr(0, static_cast<std::size_t>(keep));
    if (roundUp) {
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

    const int needed = static_cast<int>(sign.size() + integerPart.size());
    if (needed > integerPositions) return "%" + sign + integerPart + tail;
    if (integerPart.empty() && needed < integerPositions) integerPart = "0";
    std::string text = sign + integerPart + tail;
    const std::size_t width = mask.size();
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string formatGeneral(float value) {
    Decimal d = toDecimal(value, significantDigits);
    for (int precision = 1; precision <= significantDigits; ++precision) {
        const Decimal candidate = toDecimal(value, precision);
        std::string literal = (candidate.negative ? "-0." : "0.") + candidate.digits + "e" +
                              std::to_string(candidate.pointPosition);
        if (std::strtof(literal.c_str(), nullptr) == value) {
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
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return sign + mantissa + tail + " ";
    }
    std::string text;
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

}  // namespace xq
