#pragma once

#include "platform/afx/archive.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"
#include "server/link/tapi/tapicallbacks.h"

#include <memory>
#include <vector>

class CTAPIAddress;
class CTAPILine;

// One data call on a line: dials, reports its states to listeners, hangs up and hands out the
// modem's port. Completions and states come from the message loop; a listener or a completion
// may destroy the call. A call destroyed while a request is outstanding is forgotten by the line
// first, so a late completion reaches the line's sink and never this object. MakeCall, Drop and
// GetCommHandle throw CTAPIException (MakeCall also afx::CUserException when the user cancels); the destructor never
// throws.
class CTAPICall : public afx::CObject {
    AFX_DECLARE_SERIAL(CTAPICall)
public:
    CTAPICall(); // for loading
    explicit CTAPICall(CTAPILine* line);
    ~CTAPICall() override;
    CTAPICall(const CTAPICall&) = delete;
    CTAPICall& operator=(const CTAPICall&) = delete;

    void MakeCall(CTAPIResultBase* completion, const CTAPIAddress& address);
    void Drop(CTAPIResultBase* completion);
    // The descriptor of the connected modem's port (the caller owns it and hands it to the serial
    // device), or -1 when the answer carries none.
    int GetCommHandle();

    int AddStateListener(CTAPICallStateBase* listener);
    bool RemoveStateListener(CTAPICallStateBase* listener);
    void OnLineMessage(tapi::HCALL handle, tapi::DWORD message, tapi::DWORD p1, tapi::DWORD p2, tapi::DWORD p3);

    CTAPILine* GetLine() const { return m_line; }
    tapi::HCALL GetHandle() const { return m_hCall; }
    tapi::DWORD GetCallState() const { return m_callState; }
    tapi::LINECALLPARAMS& GetCallParams() { return m_params; }
    const tapi::LINECALLPARAMS& GetCallParams() const { return m_params; }

    // Stored: the 112 bytes of the call parameters as they are, then the line as an object.
    // Loading checks the parameters' sizes and offsets and needs a line; anything else fails the
    // load (CArchiveException).
    void Serialize(afx::CArchive& ar) override;

private:
    CTAPILine* m_line = nullptr;
    tapi::HCALL m_hCall = 0;
    tapi::DWORD m_callState = tapi::LINECALLSTATE_IDLE;
    tapi::LINECALLPARAMS m_params{};
    std::vector<CTAPICallStateBase*> m_listeners;
    CTAPIResultBase* m_makeCallCaller = nullptr;
    CTAPIResultBase* m_dropCaller = nullptr;
    CTAPIResult<CTAPICall> m_makeCallDone, m_dropDone;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    void InitParams();
    void OnMakeCallDone(tapi::LONG result);
    void OnDropDone(tapi::LONG result);
    void Release() noexcept;
};
