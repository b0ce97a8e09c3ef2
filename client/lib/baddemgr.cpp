/*
 * Wraps one DDEML instance and turns its C-style callbacks into calls on conversation objects. A
 * conversation enters its handle in the table and leaves it again; in between, Callback looks the
 * handle up and forwards advise data, completions and disconnects. Two file-level variables, the
 * alive flag and the registered pointer, decide whether a callback is routed at all, so a manager
 * must be both constructed and registered first.
 */
#include "client/lib/baddemgr.h"

#include "client/lib/baddeclientconv.h"
#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"

namespace client {

using namespace ddeml;

namespace {

bool g_alive = false;
TBADdeMgr* g_manager = nullptr;

} // namespace

TBADdeMgr::TBADdeMgr(vcl::TComponent* owner) : vcl::TComponent(owner)
{
    // Raised before DdeInitialize and lowered by hand on failure, because the destructor does not
    // run when a constructor throws.
    g_alive = true;
    if (DdeInitialize(&m_inst, &TBADdeMgr::Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        g_alive = false;
        throw EDdeError("Error initializing conversation");
    }
}

TBADdeMgr::~TBADdeMgr()
{
    // Lowered first, so a callback made during DdeUninitialize stops at the guard and never
    // reaches the cleared table.
    g_alive = false;
    if (g_manager == this) {
        g_manager = nullptr;
    }
    m_table.Clear();
    m_count = 0;
    DdeUninitialize(m_inst);
}

bool TBADdeMgr::Alive() { return g_alive; }

HDDEDATA TBADdeMgr::CreateDataHandle(const char* bytes, DWORD size, HSZ item)
{
    return DdeCreateDataHandle(m_inst, reinterpret_cast<const BYTE*>(bytes), size, 0, item, win::CF_TEXT, 0);
}

void TBADdeMgr::Enter(HCONV conv, TBADdeClientConv* object)
{
    m_table.Add(static_cast<std::int32_t>(conv), object);
    ++m_count;
}

void TBADdeMgr::Leave(HCONV conv)
{
    // The count drops only when an entry was really removed, so leaving twice with the same handle
    // counts once.
    if (m_table.Remove(static_cast<std::int32_t>(conv))) {
        --m_count;
    }
}

TBADdeClientConv* TBADdeMgr::Find(HCONV conv) const
{
    return static_cast<TBADdeClientConv*>(m_table.Find(static_cast<std::int32_t>(conv)));
}

void TBADdeMgr::FireConnectionLost()
{
    // Calls a copy, since the handler may replace m_onConnectionLost while it runs.
    TDdeMgrEvent handler = m_onConnectionLost;
    handler(this);
}

void TBADdeMgr::ReportError(const std::string& kind, const std::string& topic, const std::string& item)
{
    if (m_onError) {
        TDdeErrorEvent handler = m_onError;
        handler(kind, topic, item);
        return;
    }
    vcl::MessageDlg("DDE Error: " + kind + " on " + topic + ": " + item + " failed; verify item name.",
                    vcl::TMsgDlgType::mtError, vcl::mbOK);
}

HDDEDATA TBADdeMgr::Callback(UINT type, UINT format, HCONV conv, HSZ, HSZ hsz2, HDDEDATA data, ULONG_PTR data1,
                             ULONG_PTR)
{
    if (conv == 0 || !g_alive || !g_manager) {
        return 0;
    }
    TBADdeClientConv* object = g_manager->Find(conv);
    if (!object) {
        // A conversation that has already left the table still gets its data acknowledged.
        return DDE_FACK;
    }
    if (type == XTYP_ADVDATA) {
        try {
            return object->OnAdviseData(hsz2, data);
        } catch (...) {
            return 0;
        }
    }
    try {
        if (type == XTYP_XACT_COMPLETE) {
            // The failure's error first: asking for the conversation's state must not replace it.
            UINT error = data == 0 ? DdeGetLastError(g_manager->m_inst) : DMLERR_NO_ERROR;
            auto transaction = static_cast<DWORD>(data1);
            CONVINFO info;
            // When the query fails the kind is 0, and OnComplete still runs so the waiting entry
            // is settled.
            UINT kind = DdeQueryConvInfo(conv, transaction, &info) != 0 ? info.wType : 0;
            object->OnComplete(kind, format, transaction, data, hsz2, error);
        } else if (type == XTYP_DISCONNECT) {
            object->OnServerDisconnect();
        }
    } catch (...) {
        vcl::Application().HandleException(std::current_exception());
    }
    return DDE_FACK;
}

void SetDdeManager(TBADdeMgr* manager) { g_manager = manager; }

TBADdeMgr* DdeManager() { return g_alive ? g_manager : nullptr; }

void RaiseDdeError(UINT fallback)
{
    // With no manager registered the code is DMLERR_DLL_NOT_INITIALIZED and the fallback goes
    // unused; the fallback counts only when DDEML reports DMLERR_NO_ERROR.
    UINT code = g_manager ? DdeGetLastError(g_manager->Instance()) : DMLERR_DLL_NOT_INITIALIZED;
    throw EDdeError(DdeErrorText(code != DMLERR_NO_ERROR ? code : fallback));
}

} // namespace client
