#pragma once

// The server's settings: integers in section "Default Settings" of the application's profile
// (CWinApp::Current()). A missing entry, a broken line or text where a number belongs gives the
// default; the readers below also apply each setting's own rule for values out of range.
// User-interface thread only.

#include <cstdint>
#include <string_view>

namespace settings {

inline constexpr const char* kSection = "Default Settings";

struct Setting {
    const char* key;
    int defaultValue;
};

inline constexpr Setting kMode{"Mode", 0};
inline constexpr Setting kBaudRate{"BaudRate", 3};
inline constexpr Setting kUpdatePeriod{"UpdatePeriod", 200};
inline constexpr Setting kClockPeriod{"ClockPeriod", 50};
inline constexpr Setting kTimeOut{"TimeOut", 1500};
inline constexpr Setting kRetries{"Retries", 1};
inline constexpr Setting kSaveAsDefault{"SaveAsDefault", 0};
inline constexpr Setting kDisableControlIDChecking{"DisableControlIDChecking", 0};
inline constexpr Setting kMaxComPortNumber{"MaxComPortNumber", 20};
inline constexpr Setting kMaxTimeSpanDays{"MaxTimeSpanDays", 365};

// The stored value, or the default (also without an application).
int Read(const Setting& setting);
// False when the store refused (or there is no application).
bool Write(const Setting& setting, int value);

// "UpdatePeriod" as the frame keeps it (16 bits).
std::uint16_t UpdatePeriod();
// "ClockPeriod"; 0 or below counts as the default, since the clock would spin or never tick.
int ClockPeriod();
// "MaxComPortNumber"; below 0 counts as the default.
int MaxComPortNumber();

} // namespace settings
