/*
 * Opens a line on a device and hands on what arrives for it: a reply goes to the completion
 * registered under its request id, most other messages to the call registered under its handle. A
 * call registers each pending request and is added to m_calls once its dial has succeeded. Both
 * maps hold plain pointers, so ForgetCall must run before a call goes away. The call counts that
 * guard configuration changes come from the last status read, not from m_calls.
 */
#include "server/link/tapi/ctapiline.h"

#include "server/app/msg/messagebox.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/tapibuffer.h"

AFX_IMPLEMENT_SERIAL(CTAPILine, afx::CObject, 1)

CTAPILine::CTAPILine() { m_ownSink.Bind(this, &CTAPILine::OnIgnoredResult); }

CTAPILine::CTAPILine(CTAPIDevice* device) : m_device(device)
{
    m_ownSink.Bind(this, &CTAPILine::OnIgnoredResult);
    Negotiate();
}

CTAPILine::~CTAPILine() { Close(); }

void CTAPILine::Close() noexcept
{
    if (!m_hLine)
        return;
    // The id goes first, so a message caused by the closing no longer finds this line.
    if (m_device)
        m_device->ReleaseLineId(m_callbackId);
    m_closeResult = tapi::lineClose(m_hLine);
    m_hLine = 0;
    m_status.clear();
}

void CTAPILine::Negotiate()
{
    ThrowIfTapiError(tapi::lineNegotiateAPIVersion(m_device->GetTapi()->GetLineApp(), m_device->GetDeviceId(),
                                                   tapi::kApiVersion, tapi::kApiVersion, &m_apiVersion,
                                                   &m_extensionId));
}

void CTAPILine::Open()
{
    // Taken before lineOpen, which passes the id on as the instance value of this line's messages;
    // a failed open gives it back.
    m_callbackId = m_device->AllocLineId(this);
    tapi::LONG r = tapi::lineOpen(m_device->GetTapi()->GetLineApp(), m_device->GetDeviceId(), &m_hLine, m_apiVersion, 0,
                                  m_callbackId, tapi::LINECALLPRIVILEGE_NONE, 0, nullptr);
    if (r != 0) {
        m_device->ReleaseLineId(m_callbackId);
        m_hLine = 0;
        throw CTAPIException(r);
    }
    // If this throws, the line is already open and stays so until Close or the destructor.
    RefreshStatus();
}

CTAPIDevice* CTAPILine::OpenByName(CTAPI* tapi, const afx::CString& name)
{
    CTAPIDevice* device = tapi->FindDevice(name);
    // An unknown name returns null and leaves the line as it was; later failures throw.
    if (!device)
        return nullptr;
    m_device = device;
    Negotiate();
    Open();
    return device;
}

const tapi::LINEDEVSTATUS* CTAPILine::GetStatus() const { return tapibuf::As<tapi::LINEDEVSTATUS>(m_status); }

void CTAPILine::RefreshStatus()
{
    // Assigned only after a successful read, so a failure keeps the old status.
    m_status = tapibuf::Read<tapi::LINEDEVSTATUS>(332, [this](tapi::LINEDEVSTATUS* p) {
        return tapi::lineGetLineDevStatus(m_hLine, p);
    });
}

tapi::DWORD CTAPILine::GetNumActiveCalls() const
{
    // A line without a status, such as a closed one, counts as having no calls.
    const tapi::LINEDEVSTATUS* s = GetStatus();
    return s ? s->dwNumActiveCalls : 0;
}

bool CTAPILine::ApplyConfig()
{
    // The configuration belongs to the whole device, so the user is asked before it changes under
    // a running call. False makes MakeCall end the dial.
    if (GetNumActiveCalls() != 0) {
        CMessageBox box;
        if (box.ShowModal(TapiMsg::ReconfigureInUse, 57344, MB_OKCANCEL, kHelpDefault) != IDOK)
            return false;
    }
    m_device->ApplyConfig();
    return true;
}

void CTAPILine::RestoreConfig()
{
    // While the last status still counts a call, the restore is left out without an error.
    if (GetNumActiveCalls() == 0)
        m_device->RestoreConfig();
}

void CTAPILine::AddCall(tapi::HCALL handle, CTAPICall* call) { m_calls[handle] = call; }

void CTAPILine::RegisterRequest(CTAPICall* call, tapi::LONG requestId, CTAPIResultBase* completion)
{
    // The handle lets ForgetCall find the requests of a call, so the call must have its handle
    // before it registers.
    m_requestCalls[requestId] = call->GetHandle();
    m_replies[requestId] = completion;
}

bool CTAPILine::ForgetCall(tapi::HCALL handle)
{
    for (auto it = m_requestCalls.begin(); it != m_requestCalls.end();) {
        if (it->second == handle) {
            // The reply is redirected, not removed: if request 12 is pending when its call is
            // forgotten, reply 12 still finds an entry and its result ends in m_ignored.
            m_replies[it->first] = &m_ownSink;
            it = m_requestCalls.erase(it);
        } else {
            ++it;
        }
    }
    // False when the call was never added, as while its dial is still pending.
    return m_calls.erase(handle) != 0;
}

void CTAPILine::DropAllCalls()
{
    // A drop that completes at once removes the call from m_calls, so the loop runs over a copy.
    std::vector<CTAPICall*> calls;
    for (const auto& [h, call] : m_calls)
        calls.push_back(call);
    for (CTAPICall* call : calls) {
        try {
            call->Drop(&m_ownSink);
        } catch (...) {
            // shutting down: a call that cannot be dropped is released with the line
        }
    }
}

void CTAPILine::OnIgnoredResult(tapi::LONG result) { m_ignored.push_back(result); }

void CTAPILine::OnLineMessage(tapi::DWORD hDevice, tapi::DWORD message, tapi::DWORD p1, tapi::DWORD p2, tapi::DWORD p3)
{
    switch (message) {
    case tapi::LINE_ADDRESSSTATE:
    case tapi::LINE_CLOSE:
    case tapi::LINE_DEVSPECIFIC:
    case tapi::LINE_DEVSPECIFICFEATURE: return;
    case tapi::LINE_LINEDEVSTATE: try { RefreshStatus();
        } catch (const CTAPIException&) {
            // the previous status stays
        }
        return;
    case tapi::LINE_REPLY: {
        auto it = m_replies.find(static_cast<tapi::LONG>(p1));
        if (it == m_replies.end())
            return;
        CTAPIResultBase* completion = it->second;
        m_replies.erase(it);
        // Must precede the completion: if it releases the call, ForgetCall would otherwise find
        // this request and put the sink back under a finished id.
        m_requestCalls.erase(static_cast<tapi::LONG>(p1));
        // Last: the completion may destroy the call or this line.
        completion->Invoke(static_cast<tapi::LONG>(p2));
        return;
    }
    default: {
        // Here hDevice is a call handle; messages for a handle not in m_calls are ignored.
        auto it = m_calls.find(hDevice);
        if (it != m_calls.end())
            it->second->OnLineMessage(hDevice, message, p1, p2, p3);
        return;
    }
    }
}

void CTAPILine::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        if (!m_device)
            throw afx::CArchiveException(afx::CArchiveException::genericException);
        afx::CString name;
        m_device->GetName(name);
        ar << static_cast<std::uint32_t>(m_callbackId) << name;
        m_device->Serialize(ar);
        return;
    }
    // Read only to move past it: Open allocates a new callback id.
    std::uint32_t storedId = 0;
    afx::CString name;
    ar >> storedId >> name;
    CTAPI* tapi = CTAPI::GetInstance();
    if (!tapi || !OpenByName(tapi, name))
        throw afx::CArchiveException(afx::CArchiveException::genericException);
    // The device had to be found by name first, since it reads the configuration that follows and
    // applies it.
    m_device->Serialize(ar);
}
