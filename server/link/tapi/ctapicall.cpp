#include "server/link/tapi/ctapicall.h"

#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/ctapiline.h"
#include "server/link/tapi/tapibuffer.h"

#include <algorithm>

AFX_IMPLEMENT_SERIAL(CTAPICall, afx::CObject, 0)

CTAPICall::CTAPICall()
{
    InitParams();
    m_makeCallDone.Bind(this, &CTAPICall::OnMakeCallDone);
    m_dropDone.Bind(this, &CTAPICall::OnDropDone);
}

CTAPICall::CTAPICall(CTAPILine* line) : CTAPICall() { m_line = line; }

CTAPICall::~CTAPICall()
{
    *m_alive = false;
    Release();
}

void CTAPICall::InitParams()
{
    m_params = {};
    m_params.dwTotalSize = sizeof m_params;
    m_params.dwBearerMode = tapi::LINEBEARERMODE_VOICE;
    m_params.dwMediaMode = tapi::LINEMEDIAMODE_INTERACTIVEVOICE;
    m_params.dwAddressMode = tapi::LINEADDRESSMODE_ADDRESSID;
}

// Forgets the handle on the line (its outstanding requests then end at the line's sink) and
// releases it. Also while a dial is outstanding, when the line does not hold the call yet.
void CTAPICall::Release() noexcept
{
    if (!m_hCall)
        return;
    tapi::HCALL h = m_hCall;
    m_hCall = 0;
    if (m_line)
        m_line->ForgetCall(h);
    tapi::lineDeallocateCall(h); // nothing to do about a failure here
}

void CTAPICall::MakeCall(CTAPIResultBase* completion, const CTAPIAddress& address)
{
    if (!m_line->ApplyConfig())
        throw afx::CUserException(); // the user chose Cancel: ends the dial silently
    tapi::HCALL h = 0;
    tapi::LONG r = tapi::lineMakeCall(m_line->GetHandle(), &h, address.GetDialable().c_str(), address.GetCountryCode(),
                                      &m_params);
    if (r < 0) {
        try {
            m_line->RestoreConfig();
        } catch (const CTAPIException&) {
            // the dial's own failure is the one to report
        }
        throw CTAPIException(r);
    }
    m_hCall = h;
    m_makeCallCaller = completion;
    if (r > 0)
        m_line->RegisterRequest(this, r, &m_makeCallDone);
    else
        OnMakeCallDone(0);
}

void CTAPICall::OnMakeCallDone(tapi::LONG result)
{
    if (result != 0) {
        m_hCall = 0; // a failed dial leaves no call to release
        try {
            m_line->RestoreConfig();
        } catch (const CTAPIException&) {
        }
    } else {
        m_line->AddCall(m_hCall, this);
    }
    if (CTAPIResultBase* caller = m_makeCallCaller)
        caller->Invoke(result);
}

void CTAPICall::Drop(CTAPIResultBase* completion)
{
    if (!m_hCall) {
        completion->Invoke(0);
        return;
    }
    tapi::LONG r = tapi::lineDrop(m_hCall, nullptr, 0);
    if (r < 0)
        throw CTAPIException(r);
    m_dropCaller = completion;
    if (r > 0)
        m_line->RegisterRequest(this, r, &m_dropDone);
    else
        OnDropDone(0);
}

void CTAPICall::OnDropDone(tapi::LONG result)
{
    // The call is over: the line forgets it and the handle is released, so nothing for the old
    // handle can reach this object later.
    Release();
    if (result == 0) {
        try {
            m_line->RestoreConfig();
        } catch (const CTAPIException&) {
        }
    }
    if (CTAPIResultBase* caller = m_dropCaller)
        caller->Invoke(result);
}

int CTAPICall::GetCommHandle()
{
    auto buf = tapibuf::Read<tapi::VARSTRING>(56, [this](tapi::VARSTRING* p) {
        return tapi::lineGetID(0, 0, m_hCall, tapi::LINECALLSELECT_CALL, p, "comm/datamodem");
    });
    const auto* v = tapibuf::As<tapi::VARSTRING>(buf);
    if (v->dwStringFormat != tapi::STRINGFORMAT_BINARY || v->dwStringSize < 4 ||
        v->dwStringOffset < sizeof(tapi::VARSTRING) || v->dwStringOffset > buf.size() - 4)
        return -1;
    std::uint32_t handle;
    std::memcpy(&handle, buf.data() + v->dwStringOffset, 4);
    return static_cast<int>(handle);
}

int CTAPICall::AddStateListener(CTAPICallStateBase* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        it = m_listeners.insert(m_listeners.end(), listener);
    return static_cast<int>(it - m_listeners.begin());
}

bool CTAPICall::RemoveStateListener(CTAPICallStateBase* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return false;
    m_listeners.erase(it);
    return true;
}

void CTAPICall::OnLineMessage(tapi::HCALL handle, tapi::DWORD message, tapi::DWORD p1, tapi::DWORD p2, tapi::DWORD p3)
{
    if (handle != m_hCall || message != tapi::LINE_CALLSTATE)
        return;
    m_callState = p1;
    // A listener may stop listening, or destroy the call, while it is told.
    std::shared_ptr<bool> alive = m_alive;
    std::vector<CTAPICallStateBase*> listeners = m_listeners;
    for (CTAPICallStateBase* l : listeners) {
        if (!*alive)
            return;
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            l->Invoke(p1, p2, p3);
    }
}

void CTAPICall::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.Write(&m_params, sizeof m_params);
        ar << m_line;
        return;
    }
    std::vector<std::uint8_t> block(sizeof(tapi::LINECALLPARAMS), 0);
    ar.Read(block.data(), block.size());
    if (tapi::CheckCallParams(block.data(), static_cast<tapi::DWORD>(block.size())) != 0)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
    std::memcpy(&m_params, block.data(), sizeof m_params);
    CTAPILine* line = nullptr;
    ar >> line;
    if (!line)
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    m_line = line;
}
