/*
 * Helpers shared by the link dialogs: they probe a serial port by opening it, move the mode and
 * baud code between the link fields and the program's profile, and turn a baud code into text.
 */
#include "server/app/dialogs/linkdocument.h"

#include "platform/afx/winapp.h"
#include "platform/comm/port.h"

#include <array>

namespace {

constexpr const char* kSection = "Default Settings";

// The position is the baud code kept in the profile, so the order must not change: 3 is "1200" and
// 15 is "256000".
constexpr std::array<const char*, 16> kRates = {"110",   "300",    "600",    "1200",  "1800",  "2400",
                                                "4800",  "9600",   "14400",  "19200", "38400", "56000",
                                                "57600", "115200", "128000", "256000"};

} // namespace

int TestPortOpen(const ComPort& port)
{
    if (port.IsModem() || port.IsNone())
        return 1;
    auto opened = comm::Port::Open(port.GetDevicePath().GetString());
    return opened ? 0 : 1;
}

void ReadLinkDefaults(LinkFields& fields)
{
    const afx::CWinApp* app = afx::CWinApp::Current();
    // Without an application object the fields keep the values they came with.
    if (!app)
        return;
    fields.mode = static_cast<std::uint32_t>(app->GetProfileInt(kSection, "Mode", 0));
    fields.baudCode = static_cast<std::uint32_t>(app->GetProfileInt(kSection, "BaudRate", 3));
}

void WriteLinkDefaults(const LinkFields& fields)
{
    const afx::CWinApp* app = afx::CWinApp::Current();
    if (!app)
        return;
    app->WriteProfileInt(kSection, "Mode", static_cast<int>(fields.mode));
    app->WriteProfileInt(kSection, "BaudRate", static_cast<int>(fields.baudCode));
}

std::string BaudRateText(std::uint32_t baudCode) { return baudCode < kRates.size() ? kRates[baudCode] : std::string(); }
