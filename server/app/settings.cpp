/*
 * Reads and writes integer settings through the current application's profile, replacing unusable
 * periods and port counts with defaults.
 */
#include "server/app/settings.h"

#include "platform/afx/winapp.h"

namespace settings {

int Read(const Setting& setting)
{
    afx::CWinApp* app = afx::CWinApp::Current();
    return app ? app->GetProfileInt(kSection, setting.key, setting.defaultValue) : setting.defaultValue;
}

bool Write(const Setting& setting, int value)
{
    afx::CWinApp* app = afx::CWinApp::Current();
    return app && app->WriteProfileInt(kSection, setting.key, value);
}

// Keeps the low 16 bits: a stored 65736 gives 200.
std::uint16_t UpdatePeriod() { return static_cast<std::uint16_t>(Read(kUpdatePeriod)); }

int ClockPeriod()
{
    int period = Read(kClockPeriod);
    return period > 0 ? period : kClockPeriod.defaultValue;
}

int MaxComPortNumber()
{
    // Unlike the clock period, 0 is accepted here.
    int ports = Read(kMaxComPortNumber);
    return ports >= 0 ? ports : kMaxComPortNumber.defaultValue;
}

} // namespace settings
