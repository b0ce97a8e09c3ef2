/*
 * Represents a date and time as a signed count of seconds from 1970-01-01 00:00 plus a validity
 * status. SetDateTime turns calendar fields into that count by way of DaysFromCivil, and Split
 * reverses it through CivilFromDays for the getters and Format. The count carries no time zone;
 * GetCurrentTime fills it from local clock fields. Addition and Format check the status first,
 * while the getters split whatever count is stored.
 */
#include "platform/afx/datetime.h"

#include <ctime>

namespace afx {

const char* const kEnglishMonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDayAbbrev[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, where plain division truncates toward zero. Times before 1970
// need this: second -1 falls on day -1 with 86399 seconds left, which is 23:59:59.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
} // namespace

bool CDateTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int CDateTime::DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

std::int64_t CDateTime::DaysFromCivil(int year, int month, int day)
{
    // Years counted from March so that the leap day ends the year.
    std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // The calendar repeats every 400 years, or 146097 days, so the rest works inside one such era
    // with non-negative numbers, even for a negative y.
    std::int64_t era = FloorDiv(y, 400);
    std::int64_t yoe = y - era * 400;                         // 0..399
    std::int64_t mp = (month + 9) % 12;                       // March = 0
    // Days before the month, counted from March: May has mp 2, and (306 + 2) / 5 gives 61, the 31
    // days of March plus the 30 of April.
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;          // 0..365
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy; // 0..146096
    // The constant shifts day 0 from 0000-03-01 to 1970-01-01. For the latter, era is 4 and doe
    // 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

void CDateTime::CivilFromDays(std::int64_t days, int& year, int& month, int& day)
{
    std::int64_t z = days + 719468;
    std::int64_t era = FloorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On an era's last day, doe 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of DaysFromCivil: doy 60 gives 302 / 153 = 1, April, and doy 61
    // gives 307 / 153 = 2, May.
    std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool CDateTime::InRange(std::int64_t seconds)
{
    static const std::int64_t lo = DaysFromCivil(kMinYear, 1, 1) * kSecondsPerDay;
    // The bound is the first second after kMaxYear and is itself excluded, so all of that last
    // year is in range.
    static const std::int64_t hi = (DaysFromCivil(kMaxYear + 1, 1, 1)) * kSecondsPerDay;
    return seconds >= lo && seconds < hi;
}

CDateTime CDateTime::FromSeconds(std::int64_t secondsFromEpoch)
{
    CDateTime t;
    t.m_seconds = secondsFromEpoch;
    t.m_status = InRange(secondsFromEpoch) ? valid : invalid;
    return t;
}

CDateTime CDateTime::GetCurrentTime()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0. A leap second is held at 59 because SetDateTime
    // accepts no more.
    return CDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

bool CDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    bool ok = year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
              day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
              second >= 0 && second <= 59;
    if (!ok) {
        m_status = invalid;
        m_seconds = 0;
        return false;
    }
    m_seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    m_status = valid;
    return true;
}

CDateTime::Fields CDateTime::Split() const
{
    Fields f{};
    std::int64_t days = FloorDiv(m_seconds, kSecondsPerDay);
    // With the floored day, rest is 0..86399 even before 1970.
    std::int64_t rest = m_seconds - days * kSecondsPerDay;
    CivilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest % 3600 / 60);
    f.second = static_cast<int>(rest % 60);
    return f;
}

int CDateTime::GetYear() const { return Split().year; }
int CDateTime::GetMonth() const { return Split().month; }
int CDateTime::GetDay() const { return Split().day; }
int CDateTime::GetHour() const { return Split().hour; }
int CDateTime::GetMinute() const { return Split().minute; }
int CDateTime::GetSecond() const { return Split().second; }

int CDateTime::GetDayOfWeek() const
{
    // 1970-01-01 was a Thursday.
    std::int64_t days = FloorDiv(m_seconds, kSecondsPerDay);
    // The remainder can be negative, hence the added 7; the 4 stands for Thursday. Day -1 gives
    // (-1 + 7 + 4) % 7 = 3, so 1969-12-31 returns 4, a Wednesday, with Sunday as 1.
    std::int64_t w = (days % 7 + 7 + 4) % 7; // 0 Sunday
    return static_cast<int>(w) + 1;
}

int CDateTime::GetDayOfYear() const
{
    Fields f = Split();
    return static_cast<int>(DaysFromCivil(f.year, f.month, f.day) - DaysFromCivil(f.year, 1, 1)) + 1;
}

CDateTime CDateTime::operator+(std::int64_t seconds) const
{
    if (!IsValid())
        return *this;
    return FromSeconds(m_seconds + seconds);
}

CString CDateTime::Format(const char* format) const
{
    CString out;
    if (!IsValid() || !format)
        return out;
    Fields f = Split();
    auto two = [&out](int v) {
        out += static_cast<char>('0' + v / 10 % 10);
        out += static_cast<char>('0' + v % 10);
    };
    for (const char* p = format; *p; ++p) {
        // A percent sign at the very end is copied as it is; testing p[1] keeps the increment
        // below from reaching the terminator.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        char c = *++p;
        switch (c) {
        case 'd': two(f.day); break;
        case 'm': two(f.month); break;
        case 'y': two(f.year % 100); break;
        case 'Y': {
            CString y;
            y.Format("%04d", f.year);
            out += y;
            break;
        }
        case 'H': two(f.hour); break;
        // Hours 0 and 12 both show as 12, and 13 as 01.
        case 'I': two(f.hour % 12 == 0 ? 12 : f.hour % 12); break;
        case 'M': two(f.minute); break;
        case 'S': two(f.second); break;
        case 'p': out += f.hour < 12 ? "AM" : "PM"; break;
        case 'b': out += kEnglishMonthAbbrev[f.month - 1]; break;
        case 'B': out += kMonthNames[f.month - 1]; break;
        case 'a': out += kDayAbbrev[GetDayOfWeek() - 1]; break;
        case 'A': out += kDayNames[GetDayOfWeek() - 1]; break;
        case 'j': {
            CString j;
            j.Format("%03d", GetDayOfYear());
            out += j;
            break;
        }
        case '%': out += '%'; break;
        // An unknown specifier is written out unchanged, percent sign included.
        default:
            out += '%';
            out += c;
            break;
        }
    }
    return out;
}

} // namespace afx
