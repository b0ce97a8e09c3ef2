/*
 * Converts between text and numbers, and reads a Variant as any of its kinds. Floating-point text
 * is trimmed, checked and rewritten in C notation by NormalizedNumber, then handed to strtod_l;
 * whole numbers go through from_chars. The local helpers report failure by returning false, and
 * the public functions turn that into EConvertError.
 */
#include "platform/vcl/variant.h"

#include "platform/vcl/sysutils.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vcl {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text in the C notation when it is a decimal number in the user's notation.
bool NormalizedNumber(const std::string& text, char sep, std::string* out)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    std::string s;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            s += '-';
        ++i;
    }
    // Counts digits on both sides of the separator, so with a comma "5," and ",5" pass but a lone
    // "," does not.
    int mantissaDigits = 0;
    while (i < n && IsDigit(text[i])) {
        s += text[i++];
        ++mantissaDigits;
    }
    // The user's separator becomes a point: with a comma, "-1,5e3" turns into "-1.5e3".
    if (i < n && text[i] == sep) {
        s += '.';
        ++i;
        while (i < n && IsDigit(text[i])) {
            s += text[i++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        s += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            s += text[i++];
        int expDigits = 0;
        while (i < n && IsDigit(text[i])) {
            s += text[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Anything left over, such as a grouping mark or a unit, rejects the whole text.
    if (i != n)
        return false;
    *out = s;
    return true;
}

// Created once and kept for the life of the process. Parsing with it makes the point the decimal
// mark whatever LC_NUMERIC says.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

bool ParseDouble(const std::string& text, double* value)
{
    std::string s;
    if (!NormalizedNumber(Trimmed(text), DecimalSeparator(), &s))
        return false;
    errno = 0;
    char* end = nullptr;
    double v = strtod_l(s.c_str(), &end, CLocale());
    // Overflow is refused, so "1e999" fails; a number too small for a double is accepted as
    // strtod_l returns it.
    if (std::isinf(v))
        return false;
    *value = v;
    return true;
}

bool ParseInt64(const std::string& text, std::int64_t* value)
{
    std::string t = Trimmed(text);
    // from_chars takes a minus but no plus, so the plus is skipped by hand; "+-5" must then be
    // refused explicitly.
    std::size_t start = (!t.empty() && t[0] == '+') ? 1 : 0;
    if (start < t.size() && t[start] == '-' && start == 1)
        return false;
    const char* b = t.data() + start;
    const char* e = t.data() + t.size();
    if (b == e)
        return false;
    auto [p, ec] = std::from_chars(b, e, *value);
    // Trailing characters fail the parse although *value has been written: "12a" stores 12 and
    // returns false.
    return ec == std::errc() && p == e;
}

// Nearest, halves to even; false outside 64 bits.
bool RoundToInt64(double d, std::int64_t* value)
{
    // Relies on the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    double r = std::nearbyint(d);
    // The upper bound, 2 to the power 63, is excluded because it does not fit. The negated test
    // also turns away NaN, which fails both comparisons.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return false;
    *value = static_cast<std::int64_t>(r);
    return true;
}

// Only a is folded, so b must be given in lower case.
bool SameNoCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return i == a.size() && !b[i];
}

} // namespace

std::string FloatToStr(double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

double StrToFloat(const std::string& text)
{
    double v = 0;
    if (!ParseDouble(text, &v))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

// Unlike Variant::AsInteger there is no detour through double, so a fraction or an exponent
// throws.
std::int64_t StrToInt64(const std::string& text)
{
    std::int64_t v = 0;
    if (!ParseInt64(text, &v))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

std::string Variant::AsString() const
{
    // VarType is the index of the stored alternative, so the enum and the std::variant must list
    // the kinds in the same order.
    switch (VarType()) {
    case TVarType::varEmpty: return {};
    case TVarType::varString: return std::get<std::string>(m_value);
    case TVarType::varInteger: return std::to_string(std::get<std::int64_t>(m_value));
    case TVarType::varDouble: return FloatToStr(std::get<double>(m_value));
    case TVarType::varBoolean: return std::get<bool>(m_value) ? "-1" : "0";
    }
    return {};
}

std::int64_t Variant::AsInteger() const
{
    switch (VarType()) {
    case TVarType::varEmpty: return 0;
    case TVarType::varString: {
        const std::string& s = std::get<std::string>(m_value);
        std::int64_t v = 0;
        // The exact parse comes first because a double holds only 53 bits: "9007199254740993"
        // would come back ending in 2.
        if (ParseInt64(s, &v))
            return v;
        double d = 0;
        // Reached by texts such as "1e3", which gives 1000, and by whole numbers beyond 64 bits,
        // which RoundToInt64 refuses.
        if (ParseDouble(s, &d) && RoundToInt64(d, &v))
            return v;
        throw EConvertError("'" + s + "' is not a valid integer value");
    }
    case TVarType::varInteger: return std::get<std::int64_t>(m_value);
    case TVarType::varDouble: {
        std::int64_t v = 0;
        if (!RoundToInt64(std::get<double>(m_value), &v))
            throw EConvertError("Could not convert variant of type (Double) into type (Int64)");
        return v;
    }
    case TVarType::varBoolean: return std::get<bool>(m_value) ? -1 : 0;
    }
    return 0;
}

double Variant::AsDouble() const
{
    switch (VarType()) {
    case TVarType::varEmpty: return 0;
    case TVarType::varString: return StrToFloat(std::get<std::string>(m_value));
    // Beyond 2 to the power 53 the result may be rounded to a neighbouring double.
    case TVarType::varInteger: return static_cast<double>(std::get<std::int64_t>(m_value));
    case TVarType::varDouble: return std::get<double>(m_value);
    case TVarType::varBoolean: return std::get<bool>(m_value) ? -1.0 : 0.0;
    }
    return 0;
}

bool Variant::AsBoolean() const
{
    switch (VarType()) {
    case TVarType::varEmpty: return false;
    case TVarType::varString: {
        const std::string& s = std::get<std::string>(m_value);
        double d = 0;
        // Numbers are tried before words, so the "-1" and "0" that AsString writes for Booleans
        // read back correctly.
        if (ParseDouble(s, &d))
            return d != 0;
        // ParseDouble trims its own copy; the words need it done here. Blank text matches neither
        // word and throws.
        std::string t = Trimmed(s);
        if (SameNoCase(t, "true"))
            return true;
        if (SameNoCase(t, "false"))
            return false;
        throw EConvertError("Could not convert variant of type (String) into type (Boolean)");
    }
    case TVarType::varInteger: return std::get<std::int64_t>(m_value) != 0;
    case TVarType::varDouble: return std::get<double>(m_value) != 0;
    case TVarType::varBoolean: return std::get<bool>(m_value);
    }
    return false;
}

} // namespace vcl
