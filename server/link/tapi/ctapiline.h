#pragma once

#include "platform/afx/archive.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"
#include "server/link/tapi/tapicallbacks.h"

#include <cstdint>
#include <map>
#include <vector>

class CTAPI;
class CTAPICall;
class CTAPIDevice;

// One opened line device for outgoing calls: its status, its calls, and the completions of its
// outstanding requests. A completion nobody waits for any more goes to the line's own sink.
// User-interface thread only; the handlers of completions run last in the message handler, so a
// completion may destroy the call or the line. Open and the other requests throw CTAPIException;
// the destructor closes the line and never throws.
class CTAPILine : public afx::CObject {
    AFX_DECLARE_SERIAL(CTAPILine)
public:
    CTAPILine(); // for loading: no device until the stored name is found
    explicit CTAPILine(CTAPIDevice* device);
    ~CTAPILine() override;
    CTAPILine(const CTAPILine&) = delete;
    CTAPILine& operator=(const CTAPILine&) = delete;

    void Open();
    // Finds the device by name, negotiates and opens; the device, or null when none has the name.
    CTAPIDevice* OpenByName(CTAPI* tapi, const afx::CString& name);
    bool IsOpen() const { return m_hLine != 0; }

    CTAPIDevice* GetDevice() const { return m_device; }
    tapi::HLINE GetHandle() const { return m_hLine; }
    tapi::DWORD GetCallbackId() const { return m_callbackId; }
    const tapi::LINEDEVSTATUS* GetStatus() const;
    void RefreshStatus();
    tapi::DWORD GetNumActiveCalls() const;

    // Applies the device's edited configuration; with active calls asks first (37101) and
    // returns false when the user cancels.
    bool ApplyConfig();
    void RestoreConfig();

    void AddCall(tapi::HCALL handle, CTAPICall* call);
    void RegisterRequest(CTAPICall* call, tapi::LONG requestId, CTAPIResultBase* completion);
    // Points the outstanding requests of the handle at the own sink and forgets the call; true
    // when it was a call of the line.
    bool ForgetCall(tapi::HCALL handle);
    bool HasCall(tapi::HCALL handle) const { return m_calls.count(handle) != 0; }
    std::size_t OutstandingRequests() const { return m_replies.size(); }
    // Hangs up every call; their completions go to the own sink. Errors are swallowed.
    void DropAllCalls();
    // Results that reached the own sink, oldest first (for tests and diagnostics).
    const std::vector<tapi::LONG>& IgnoredResults() const { return m_ignored; }

    void OnLineMessage(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD p1, tapi::DWORD p2, tapi::DWORD p3);

    // Stored: DWORD callback id, the device's name, the device's configuration. Loading opens the
    // line on the device of that name (the server's telephony instance) and applies the stored
    // configuration; no such device fails the load (CArchiveException).
    void Serialize(afx::CArchive& ar) override;

    // The result of the last close (lineClose) of this line, 0 when none failed.
    tapi::LONG GetCloseResult() const { return m_closeResult; }

private:
    CTAPIDevice* m_device = nullptr;
    tapi::HLINE m_hLine = 0;
    tapi::DWORD m_callbackId = 0;
    std::vector<std::uint8_t> m_status;
    tapi::DWORD m_apiVersion = 0, m_extensionId = 0;
    std::map<tapi::HCALL, CTAPICall*> m_calls;
    std::map<tapi::LONG, CTAPIResultBase*> m_replies;
    std::map<tapi::LONG, tapi::HCALL> m_requestCalls;
    CTAPIResult<CTAPILine> m_ownSink;
    std::vector<tapi::LONG> m_ignored;
    tapi::LONG m_closeResult = 0;

    void Negotiate();
    void OnIgnoredResult(tapi::LONG result);
    void Close() noexcept;
};
