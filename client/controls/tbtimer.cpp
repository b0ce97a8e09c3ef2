/*
 * Keeps a timer value in three separate fields and converts it to and from text. Stepping up
 * carries into the next larger unit, and stepping down borrows from it. Both readers parse every
 * part into locals and call Set only once all of them are good, so a refused text leaves the old
 * value whole. Set checks no ranges, so any limit has to be applied before it is called.
 */
#include "client/controls/tbtimer.h"

#include "client/controls/floattext.h"

#include <charconv>
#include <limits>

namespace client {

namespace {

// Spaces around the number and one leading plus are allowed: " +07 " gives 7, while "", "-1" and
// "+-1" are refused. The result is written only on success.
bool ParseUnsigned(const std::string& text, std::uint32_t& out)
{
    const std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos)
        return false;
    const std::size_t e = text.find_last_not_of(' ');
    std::string s = text.substr(b, e - b + 1);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the end pointer has to be compared
    // to refuse "12a"; the error code catches numbers above 32 bits.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

bool ParseSeconds(const std::string& text, char sep, float& out)
{
    double v = 0;
    // The upper limit is tested before the cast, because a double outside the range of float has
    // no defined conversion.
    if (!TryTextToFloat(text, sep, v) || v < 0 || v > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(v);
    return true;
}

std::string TwoDigits(std::uint32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

} // namespace

void TBTimer::Set(std::uint32_t hours, std::uint32_t minutes, float seconds)
{
    m_hours = hours;
    m_minutes = minutes;
    m_seconds = seconds;
}

// A full unit goes to zero and steps the next one: 01:59:59 stepped by a second becomes 02:00:00.
// A fraction is lost in the carry, as 59.5 also becomes 0.
void TBTimer::StepUp(int unit)
{
    switch (unit) {
    case tuHours:
        // Hours stop at the largest value instead of wrapping round to 0.
        if (m_hours < std::numeric_limits<std::uint32_t>::max())
            ++m_hours;
        break;
    case tuMinutes:
        if (m_minutes >= 59) {
            m_minutes = 0;
            StepUp(tuHours);
        } else {
            ++m_minutes;
        }
        break;
    case tuSeconds:
        if (m_seconds >= 59) {
            m_seconds = 0;
            StepUp(tuMinutes);
        } else {
            m_seconds += 1;
        }
        break;
    default: break;
    }
}

// Minutes at 0 borrow an hour, so 2:00 becomes 1:59. With less than one second left, a minute is
// borrowed and the seconds start at a whole 59.
void TBTimer::StepDown(int unit)
{
    switch (unit) {
    case tuHours:
        if (m_hours > 0)
            --m_hours;
        break;
    case tuMinutes:
        if (m_minutes > 0) {
            --m_minutes;
        } else if (m_hours > 0) {
            --m_hours;
            m_minutes = 59;
        }
        break;
    case tuSeconds:
        if (m_seconds >= 1) {
            m_seconds -= 1;
        } else if (m_minutes > 0) {
            --m_minutes;
            m_seconds = 59;
        }
        break;
    default: break;
    }
}

std::string TBTimer::FieldText(int unit, char decimalSeparator) const
{
    switch (unit) {
    case tuHours: return TwoDigits(m_hours);
    case tuMinutes: return TwoDigits(m_minutes);
    default: {
        const std::string s = FormatFixed(m_seconds, 9, 2, decimalSeparator);
        return (m_seconds < 10 ? "0" : "") + s;
    }
    }
}

std::string TBTimer::Text(char decimalSeparator) const
{
    return FieldText(tuHours, decimalSeparator) + ":" + FieldText(tuMinutes, decimalSeparator) + ":" +
           FieldText(tuSeconds, decimalSeparator);
}

bool TBTimer::SetFromText(const std::string& text, char decimalSeparator)
{
    if (text.size() > 19)
        return false;
    const std::size_t first = text.find(':');
    if (first == std::string::npos)
        return false;
    const std::size_t second = text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    std::uint32_t h = 0;
    std::uint32_t m = 0;
    float s = 0;
    if (!ParseUnsigned(text.substr(0, first), h) || !ParseUnsigned(text.substr(first + 1, second - first - 1), m) ||
        !ParseSeconds(text.substr(second + 1), decimalSeparator, s))
        return false;
    Set(h, m, s);
    return true;
}

bool TBTimer::SetFromFields(const std::string& hours, const std::string& minutes, const std::string& seconds,
                            char decimalSeparator)
{
    std::uint32_t h = 0;
    std::uint32_t m = 0;
    float s = 0;
    if (!ParseUnsigned(hours, h) || !ParseUnsigned(minutes, m) || !ParseSeconds(seconds, decimalSeparator, s))
        return false;
    // The limits do not carry: 75 typed minutes become 59 and the hours stay as typed.
    if (m > 58)
        m = 59;
    if (s >= 59)
        s = 59;
    Set(h, m, s);
    return true;
}

} // namespace client
