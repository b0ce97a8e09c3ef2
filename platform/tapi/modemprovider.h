#pragma once

// The AT-modem provider: Hayes-compatible modems on serial ports, listed in modems.ini of the
// settings folder, one [modem] section per line device, in device-id order:
//
//   [modem]
//   name=Office Modem          ; the line name (required, unique)
//   device=/dev/ttyS1          ; the port (required)
//   init=ATZ                   ; sent first, must answer OK (default AT)
//   dial-prefix=ATDT           ; the dial command before the number (default ATDT)
//   baud=9600                  ; port speed (default 9600)
//   init-timeout=5000          ; ms for each OK (default 5000)
//   answer-timeout=60000       ; ms from dialling to the result (default 60000)
//   guard-time=1000            ; ms of silence around the escape "+++" (default 1000)
//
// Making a call opens and locks the port (a port locked by anyone else: LINEERR_CALLUNAVAIL),
// initialises the modem, replies, dials and maps the result to call states: CONNECT -> CONNECTED;
// BUSY -> BUSY; ERROR -> SPECIALINFO (both stay until dropped); NO CARRIER, NO ANSWER, NO DIALTONE
// and no answer in time -> DISCONNECTED, then IDLE. Dropping lowers DTR, or where the port has no
// modem lines sends the escape and ATH, closes the port and reports IDLE. One worker thread per
// call does the talking; it never touches the port's data once the call is connected.
//
// The device configuration is a small text block ("qbmodem-config 1", then key=value lines:
// extra-init, answer-timeout, baud) that SetConfig checks before it takes it.

#include "platform/tapi/provider.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tapi {

struct ModemSettings {
    std::string name, device;
    std::string init = "AT";
    std::string dialPrefix = "ATDT";
    DWORD baud = 9600;
    DWORD initTimeoutMs = 5000;
    DWORD answerTimeoutMs = 60000;
    DWORD guardTimeMs = 1000;
};

// The device configuration block of a modem, as a configuration dialog edits it.
struct ModemConfig {
    std::string extraInit;     // a second init command ("AT..."), or empty
    DWORD answerTimeoutMs = 0; // 1 .. 600000
    DWORD baud = 0;            // one of the port speeds
};
std::vector<std::uint8_t> FormatModemConfig(const ModemConfig& config);
// Reads a block over `config` (keys it lacks keep their values); LINEERR_INVALPARAM for a block
// that is not one, with `config` unchanged.
LONG ParseModemConfig(const std::vector<std::uint8_t>& block, ModemConfig& config);

// Parses modems.ini text; LINEERR_INIFILECORRUPT with *error on a bad file.
LONG ParseModemSettings(const std::string& text, std::vector<ModemSettings>& modems, std::string* error);

class ModemProvider final : public Provider {
public:
    explicit ModemProvider(std::string settingsDir);
    ~ModemProvider() override;

    LONG Start(CallEvents* events) override;
    void Stop() override;
    std::vector<DeviceInfo> Devices() override;

    LONG GetConfig(DWORD deviceId, std::vector<std::uint8_t>& config) override;
    LONG SetConfig(DWORD deviceId, const std::vector<std::uint8_t>& config) override;
    DWORD ForeignActiveCalls(DWORD deviceId) override;

    LONG MakeCall(DWORD callId, DWORD requestId, DWORD deviceId, const std::string& dialable,
                  const LINECALLPARAMS& params) override;
    void Drop(DWORD callId, DWORD requestId) override;
    void Release(DWORD callId) override;
    int PortDescriptor(DWORD callId, std::string& deviceName) override;

    class Worker;

private:
    using DeviceConfig = ModemConfig;

    std::string m_dir;
    std::mutex m_mutex;
    CallEvents* m_events = nullptr;
    std::vector<ModemSettings> m_modems;
    std::vector<DeviceConfig> m_configs;
    std::map<DWORD, std::shared_ptr<Worker>> m_calls;
    std::vector<std::shared_ptr<Worker>> m_retiring; // released, still hanging up

    void ReapLocked();
};

} // namespace tapi
