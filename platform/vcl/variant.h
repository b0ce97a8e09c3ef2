#pragma once

// A value of one of a few kinds: unassigned, string, integer, double or Boolean. Conversions
// between the kinds follow the component library's rules:
// - to text: the user's decimal separator (LC_NUMERIC, no grouping), doubles with 15 significant
//   digits (FloatToStrF general form), true "-1", false "0", unassigned "";
// - from text: optional blanks around, optional sign, digits with the user's decimal separator,
//   optional exponent ("1.0000000e+000", "1.5000000000000000", "-3", "4294967295"); integers from
//   a fraction round to the nearest, halves to even; Booleans are non-zero numbers or
//   "true"/"false" in any case; an unassigned value is 0, 0.0 and false. A text that does not
//   convert raises EConvertError, so does a number out of the target's range.
// A plain value type; no thread restrictions.

#include "platform/vcl/exception.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vcl {

enum class TVarType { varEmpty, varString, varInteger, varDouble, varBoolean };

class Variant {
public:
    Variant() = default;
    Variant(const std::string& text) : m_value(text) {}
    Variant(std::string&& text) : m_value(std::move(text)) {}
    Variant(const char* text) : m_value(std::string(text ? text : "")) {}
    Variant(int value) : m_value(static_cast<std::int64_t>(value)) {}
    Variant(unsigned value) : m_value(static_cast<std::int64_t>(value)) {}
    Variant(long value) : m_value(static_cast<std::int64_t>(value)) {}
    Variant(long long value) : m_value(static_cast<std::int64_t>(value)) {}
    // Unsigned values above the int64 range wrap.
    Variant(unsigned long value) : m_value(static_cast<std::int64_t>(value)) {}
    Variant(unsigned long long value) : m_value(static_cast<std::int64_t>(value)) {}
    Variant(double value) : m_value(value) {}
    Variant(bool value) : m_value(value) {}

    TVarType VarType() const { return static_cast<TVarType>(m_value.index()); }
    // Unassigned (an empty string is assigned).
    bool IsEmpty() const { return m_value.index() == 0; }
    void Clear() { m_value = std::monostate{}; }

    std::string AsString() const;
    std::int64_t AsInteger() const;
    double AsDouble() const;
    bool AsBoolean() const;

    // Same kind and same value.
    bool operator==(const Variant& other) const { return m_value == other.m_value; }
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    std::variant<std::monostate, std::string, std::int64_t, double, bool> m_value;
};

inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline std::string VarToStr(const Variant& v) { return v.AsString(); }
inline Variant Unassigned() { return Variant(); }

// The number texts of the component library, on their own.
// The text of a double as a variant shows it (15 significant digits, shortest form).
std::string FloatToStr(double value);
// EConvertError ("'<text>' is not a valid floating point value") when the text is not a number.
double StrToFloat(const std::string& text);
// EConvertError ("'<text>' is not a valid integer value") unless the text is a whole decimal
// number (no fraction, no exponent) within 64 bits.
std::int64_t StrToInt64(const std::string& text);

} // namespace vcl
