#pragma once

#include <cstdint>

#include "platform/afx/cstring.h"

namespace afx {

// A calendar date and time of day to the second, with no time zone: a count of seconds from
// 1970-01-01 00:00:00 in the proleptic Gregorian calendar, valid for the years 100 to 9999.
// Arithmetic is on integers only. A value built from fields that name no existing date-time, or
// that fall outside the range, is invalid; arithmetic on an invalid value stays invalid.
class CDateTime {
public:
    enum Status { valid, invalid };

    CDateTime() = default; // the epoch
    CDateTime(int year, int month, int day, int hour, int minute, int second)
    {
        SetDateTime(year, month, day, hour, minute, second);
    }
    static CDateTime FromSeconds(std::int64_t secondsFromEpoch);
    // The local civil time now (the only place a time zone enters).
    static CDateTime GetCurrentTime();

    // False (and the value invalid) when the fields name no date-time of the range.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second);

    Status GetStatus() const { return m_status; }
    bool IsValid() const { return m_status == valid; }
    std::int64_t GetSecondsFromEpoch() const { return m_seconds; }

    int GetYear() const;
    int GetMonth() const; // 1 to 12
    int GetDay() const;   // 1 to 31
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 Sunday to 7 Saturday
    int GetDayOfYear() const; // 1 to 366

    CDateTime operator+(std::int64_t seconds) const;
    CDateTime operator-(std::int64_t seconds) const { return *this + (-seconds); }
    std::int64_t operator-(const CDateTime& other) const { return m_seconds - other.m_seconds; }
    bool operator==(const CDateTime& o) const = default;

    // strftime-like with English names, whatever the locale: %d %m %Y %y %H %M %S %b %B %a %A %j
    // %p %I and %%; any other conversion is copied as it stands. An invalid value formats as "".
    CString Format(const char* format) const;

    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);
    // Days from 1970-01-01 to the given civil date (negative before it), and back.
    static std::int64_t DaysFromCivil(int year, int month, int day);
    static void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

    static constexpr int kMinYear = 100;
    static constexpr int kMaxYear = 9999;

private:
    struct Fields {
        int year, month, day, hour, minute, second;
    };
    Fields Split() const;
    static bool InRange(std::int64_t seconds);

    std::int64_t m_seconds = 0;
    Status m_status = valid;
};

// English month abbreviations Jan to Dec (index 0 to 11).
extern const char* const kEnglishMonthAbbrev[12];

} // namespace afx
