/*
 * Formats floating-point numbers with the user's decimal separator and provides a sleep that can
 * be redirected. FloatToStrF settles the special values and the sign, then hands the magnitude to
 * the helper for the chosen format; these take their rounded digits and exponent from ToDecimal.
 * One mutex guards both the separator cache and the sleep handler, and it isn't recursive, so
 * neither path may call into the other while holding it.
 */
#include "platform/vcl/sysutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <thread>

namespace vcl {

namespace {

std::mutex g_mutex;
TSleepHandler g_sleepHandler;

std::string NumericLocaleName()
{
    // Follows the POSIX order of precedence; a variable set to an empty text counts as unset.
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return "C";
}

// The locale's digits of |value| rounded to `precision` significant digits, and the decimal
// exponent of the first one.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal ToDecimal(double magnitude, int precision)
{
    char buf[64];
    // Printing in exponent form lets printf do the rounding, carry included: 9.996 at precision 3
    // prints as 1.00e+01, giving digits "100" and exponent 1.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, magnitude);
    Decimal d;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits += *p;
    if (*p == 'e')
        d.exponent = std::atoi(p + 1);
    return d;
}

std::string ExponentText(int exponent, int minDigits, bool plus)
{
    std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    std::string sign = exponent < 0 ? "-" : plus ? "+" : "";
    return "E" + sign + digits;
}

// d1.d2...dn with the separator (no separator for one digit unless forced).
std::string Mantissa(const std::string& digits, char sep, bool keepAll)
{
    std::string out(1, digits[0]);
    std::string rest = digits.substr(1);
    if (!keepAll) {
        while (!rest.empty() && rest.back() == '0')
            rest.pop_back();
    }
    if (!rest.empty()) {
        out += sep;
        out += rest;
    }
    return out;
}

std::string General(double magnitude, int precision, int digits, char sep)
{
    if (magnitude == 0)
        return "0";
    Decimal d = ToDecimal(magnitude, precision);
    // The exponent is the one after rounding. 1234.5 at precision 3 has exponent 3 and comes out
    // as "1.23E3" when digits is 0.
    if (d.exponent >= precision || d.exponent < -5)
        return Mantissa(d.digits, sep, false) + ExponentText(d.exponent, digits, false);
    std::string all = d.digits;
    while (all.size() > 1 && all.back() == '0')
        all.pop_back();
    std::string out;
    if (d.exponent >= 0) {
        const std::size_t intDigits = static_cast<std::size_t>(d.exponent) + 1;
        // Puts back integer zeros lost in the trimming: 1200 is cut to "12" but needs four integer
        // digits.
        if (all.size() < intDigits)
            all.append(intDigits - all.size(), '0');
        out = all.substr(0, intDigits);
        if (all.size() > intDigits)
            out += sep + all.substr(intDigits);
    } else {
        // 0.00012 has exponent -4, so three zeros go between the separator and "12".
        out = std::string("0") + sep + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + all;
    }
    return out;
}

std::string Fixed(double magnitude, int precision, int digits, char sep, bool* zero)
{
    Decimal d = ToDecimal(magnitude, precision);
    // The integer part needs exponent + 1 digits. 12345 at precision 3 would need five, so it
    // becomes "1.23E+04".
    if (magnitude != 0 && d.exponent + 1 > precision) {
        *zero = false;
        return Mantissa(d.digits, sep, true) + ExponentText(d.exponent, 2, true);
    }
    int decimals = digits;
    // Limits the decimals to what the precision still covers. 12.3456 at precision 4 with 3 digits
    // has exponent 1, so 2 decimals are printed, "12.35", and the padding below makes it "12.350".
    if (magnitude != 0)
        decimals = std::clamp(precision - d.exponent - 1, 0, digits);
    // Large enough because the test above leaves at most 18 integer digits, and the caller limits
    // the decimals to 18.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, magnitude);
    std::string out = buf;
    *zero = out.find_first_not_of("0.") == std::string::npos;
    std::size_t point = out.find('.');
    if (point != std::string::npos)
        out[point] = sep;
    if (digits > decimals) {
        // With no decimals printed there is no point yet: 1234 at precision 4 with 2 digits needs
        // the separator before its "00".
        if (point == std::string::npos)
            out += sep;
        out.append(static_cast<std::size_t>(digits - decimals), '0');
    }
    return out;
}

} // namespace

char DecimalSeparator()
{
    static std::map<std::string, char> cache;
    const std::string name = NumericLocaleName();
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    // Stays in use when the locale can't be opened or its separator is longer than one byte; that
    // result is cached as well.
    char sep = '.';
    // A separate locale object is queried, so the process's own locale is not changed.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, loc);
        if (radix && radix[0] && !radix[1])
            sep = radix[0];
        freelocale(loc);
    }
    cache[name] = sep;
    return sep;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // The lower bound keeps ToDecimal's precision - 1 from going negative, and the upper one keeps
    // its text well within the buffer.
    precision = std::clamp(precision, 1, 18);
    const char sep = DecimalSeparator();
    const double magnitude = std::fabs(value);
    const bool negative = std::signbit(value) && magnitude != 0;
    std::string text;
    bool zero = magnitude == 0;
    switch (format) {
    case TFloatFormat::ffGeneral: text = General(magnitude, precision, std::clamp(digits, 0, 4), sep); break;
    case TFloatFormat::ffExponent: {
        Decimal d = ToDecimal(magnitude, precision);
        if (magnitude == 0)
            d.exponent = 0;
        text = Mantissa(d.digits, sep, true) + ExponentText(d.exponent, std::clamp(digits, 0, 4), true);
        break;
    }
    case TFloatFormat::ffFixed: text = Fixed(magnitude, precision, std::clamp(digits, 0, 18), sep, &zero); break;
    }
    // A value rounded away to nothing loses its sign: -0.001 in ffFixed with 2 digits gives
    // "0.00", not "-0.00".
    return negative && !zero ? "-" + text : text;
}

void Sleep(unsigned milliseconds)
{
    TSleepHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The handler is copied and run outside the lock, so it may itself format numbers or call
        // SetSleepHandler without deadlock.
        handler = g_sleepHandler;
    }
    if (handler) {
        handler(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TSleepHandler SetSleepHandler(TSleepHandler handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // After the swap the parameter holds the previous handler, which is what gets returned.
    std::swap(handler, g_sleepHandler);
    return handler;
}

} // namespace vcl
