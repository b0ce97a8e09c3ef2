#pragma once

// The backend behind the telephony functions, and the process-wide choice of it.
//
// The telephony core (tapi.cpp) keeps applications, lines, calls and request ids and delivers the
// messages; a provider knows the devices and does the dialling. A provider reports the progress of
// calls through CallEvents from any thread; the core turns them into posted messages. The core never
// holds its own lock while it calls a provider, so a provider may join its threads in Release and
// Stop.

#include "platform/tapi/tapi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapi {

struct DeviceInfo {
    std::string name; // empty: the device has no name
    DWORD stringFormat = STRINGFORMAT_ASCII;
    DWORD bearerModes = LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH;
    DWORD mediaModes = LINEMEDIAMODE_DATAMODEM;
    DWORD lineFeatures = LINEFEATURE_MAKECALL;
    DWORD maxRate = 57600;
    std::string providerInfo;
};

// Operations a provider may refuse before the core does its own work (the fake uses it to inject
// failures). deviceId is the device concerned, or 0xFFFFFFFF when there is none.
enum class Op {
    Initialize,
    Negotiate,
    GetDevCaps,
    GetDevConfig,
    SetDevConfig,
    ConfigDialog,
    TranslateDialog,
    GetIcon,
    GetCountry,
    GetTranslateCaps,
    SetCurrentLocation,
    TranslateAddress,
    Open,
    Close,
    GetLineDevStatus,
    MakeCall,
    Drop,
    GetID,
    DeallocateCall,
    Shutdown
};

// Thread-safe; events for unknown ids are ignored.
class CallEvents {
public:
    virtual ~CallEvents() = default;
    virtual void Reply(DWORD requestId, LONG result) = 0;
    virtual void State(DWORD callId, DWORD state, DWORD detail) = 0;
};

class Provider {
public:
    virtual ~Provider() = default;

    // First lineInitialize of the process. A non-zero result fails it. events stays valid until Stop.
    virtual LONG Start(CallEvents* events) = 0;
    // Last lineShutdown: ends every call and thread; no event afterwards.
    virtual void Stop() = 0;
    // The devices, in device-id order; read once by Start's caller.
    virtual std::vector<DeviceInfo> Devices() = 0;
    virtual LONG Check(Op /*op*/, DWORD /*deviceId*/) { return 0; }

    virtual LONG GetConfig(DWORD deviceId, std::vector<std::uint8_t>& config) = 0;
    // Refuses a block it cannot use (LINEERR_INVALPARAM) and keeps the previous one.
    virtual LONG SetConfig(DWORD deviceId, const std::vector<std::uint8_t>& config) = 0;
    // Calls on the device held by other programs (a port locked elsewhere counts as one).
    virtual DWORD ForeignActiveCalls(DWORD /*deviceId*/) { return 0; }

    // Starts a dial. 0: the provider will Reply(requestId) and, on success, report states after it;
    // otherwise the error, and nothing is reported.
    virtual LONG MakeCall(DWORD callId, DWORD requestId, DWORD deviceId, const std::string& dialable,
                          const LINECALLPARAMS& params) = 0;
    // Hangs up: State(IDLE) when the call was not idle, then Reply(requestId, 0).
    virtual void Drop(DWORD callId, DWORD requestId) = 0;
    // Forgets the call, hanging up silently first. An outstanding dial still gets its Reply.
    virtual void Release(DWORD callId) = 0;
    // A duplicate descriptor of the call's port (the caller owns it), or -1 when it has none.
    virtual int PortDescriptor(DWORD callId, std::string& deviceName) = 0;
};

// Installs the provider the next first lineInitialize starts (nullptr: the AT-modem provider made
// from the settings). Takes effect only while no application is initialised.
void SetProvider(std::shared_ptr<Provider> provider);

// Dialogs are shown by the application's window layer; without a hook the functions answer
// LINEERR_OPERATIONUNAVAIL.
using ConfigDialogHook = std::function<LONG(DWORD deviceId, HWND owner, const std::vector<std::uint8_t>& in,
                                            std::vector<std::uint8_t>& out)>;
using TranslateDialogHook = std::function<LONG(DWORD deviceId, HWND owner, const char* address)>;
void SetConfigDialogHook(ConfigDialogHook hook);
void SetTranslateDialogHook(TranslateDialogHook hook);

// Folder of the settings (modems.ini) and the telephony data (telephony.ini, current-location):
// $QB_TAPI_DIR, else $XDG_CONFIG_HOME/quorbus/tapi, else ~/.config/quorbus/tapi.
std::string ConfigDir();

} // namespace tapi
