/*
 * Formats and reads doubles with a decimal separator the caller passes in, which DecimalSeparator
 * can supply. FormatFixed lets snprintf do the first rounding, to significant digits, and does the
 * second by hand on the decimal digits. TryTextToFloat brings the text to the form from_chars
 * takes and writes the result only on success.
 */
#include "client/controls/floattext.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace client {

// A separator that is not a single ASCII character does not fit the char and falls back to a dot.
char DecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

std::string FormatFixed(double value, int precision, int digits, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char buf[64];
    // Rounding to precision first hides binary noise: 2.675 is stored slightly too low, but with
    // precision 15 its digits read 267500000000000, so two decimals give 2.68.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
    // buf: [-]d.ddddde[+-]xx
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::string mantissa;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            mantissa += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    if (exponent >= precision) {
        std::string s = buf;
        for (char& c : s)
            if (c == '.')
                c = decimalSeparator;
        return s;
    }
    // value = 0.mantissa * 10^point
    int point = exponent + 1;
    // The number of mantissa digits that survive. Below zero the value is too small to reach the
    // last decimal: 0.001 with one decimal has point -2 and keep -1. At zero the first digit can
    // still round up to a 1.
    const int keep = point + digits;
    if (keep < 0) {
        mantissa = "0";
        point = 1;
    } else if (keep < static_cast<int>(mantissa.size())) {
        const bool up = mantissa[static_cast<std::size_t>(keep)] >= '5';
        mantissa.resize(static_cast<std::size_t>(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (mantissa[static_cast<std::size_t>(i)] == '9') {
                    mantissa[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++mantissa[static_cast<std::size_t>(i)];
                    break;
                }
            }
            // The carry ran through nines only: 9.996 with two decimals keeps 999, which turns to
            // 000 and then 1000 with point 2, giving 10.00.
            if (i < 0) {
                mantissa.insert(mantissa.begin(), '1');
                ++point;
            }
        }
    }
    std::string intPart;
    std::string fracPart;
    for (int i = 0; i < point; ++i)
        intPart += i < static_cast<int>(mantissa.size()) ? mantissa[static_cast<std::size_t>(i)] : '0';
    if (intPart.empty())
        intPart = "0";
    for (int i = 0; i < digits; ++i) {
        const int at = point + i;
        fracPart += at >= 0 && at < static_cast<int>(mantissa.size()) ? mantissa[static_cast<std::size_t>(at)] : '0';
    }
    const std::size_t lead = intPart.find_first_not_of('0');
    intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
    // A value rounded away to zero loses its sign, so -0.001 with two decimals shows 0.00.
    const bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    std::string out = negative && !zero ? "-" : "";
    out += intPart;
    if (digits > 0)
        out += decimalSeparator + fracPart;
    return out;
}

bool TryTextToFloat(const std::string& text, char decimalSeparator, double& value)
{
    const std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const std::size_t e = text.find_last_not_of(" \t");
    std::string s = text.substr(b, e - b + 1);
    if (decimalSeparator != '.' && s.find('.') != std::string::npos)
        return false;
    for (char& c : s)
        if (c == decimalSeparator)
            c = '.';
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    // Turns away inf and nan, which from_chars would read.
    if (s.empty() || (!std::isdigit(static_cast<unsigned char>(s.back())) && s.back() != '.'))
        return false;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// nearbyint follows the floating-point rounding mode, whose default sends 2.5 to 2 and 3.5 to 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

} // namespace client
