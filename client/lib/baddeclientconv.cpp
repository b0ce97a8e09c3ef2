/*
 * Runs one DDE client conversation: Connect opens it, the request, execute, poke and advise
 * methods start transactions in it, and the answers arrive through OnComplete and OnAdviseData.
 * One-shot transactions wait in m_pending and are found by transaction id; advise loops stay in
 * m_advise under their item handle, which is also the key StopAdvise takes. Callbacks and event
 * handlers may free the conversation, so the methods copy a callback before running it and test a
 * weak copy of m_life before touching members again. When the conversation ends, FailEntries
 * passes an error to the callbacks still waiting.
 */
#include "client/lib/baddeclientconv.h"

#include "platform/vcl/dialogs.h"

#include <cstring>
#include <vector>

namespace client {

using namespace ddeml;

namespace {

// Compares only the bits under XTYP_MASK, so an XTYP_ADVSTART sent with XTYPF_ACKREQ still counts
// as XTYP_ADVSTART. A type of 0 matches nothing.
bool isType(UINT type, UINT wanted) { return type != 0 && (type & XTYP_MASK) == (wanted & XTYP_MASK); }

// The name of an item handle, at most 100 characters; empty for none.
std::string itemName(DWORD inst, HSZ item)
{
    if (item == 0) {
        return {};
    }
    char buffer[101] = {};
    DdeQueryString(inst, item, buffer, sizeof buffer, CP_WINANSI);
    return buffer;
}

// The error object lives on this stack frame, so a callback must copy what it wants to keep from
// it.
void callError(const TDdeReplyEvent& callback, const std::string& text)
{
    EDdeError error(text);
    callback(nullptr, &error);
}

} // namespace

TBADdeClientConv::TBADdeClientConv(vcl::TComponent* owner) : vcl::TComponent(owner) {}

// Waiting callbacks are dropped without being told, unlike in Disconnect. The lists are emptied
// first, while the conversation is still open, so that its pending transactions can be abandoned.
TBADdeClientConv::~TBADdeClientConv()
{
    m_life.reset(); // nothing called from here may come back to this object
    DWORD inst = Inst();
    while (!m_pending.IsEmpty()) {
        auto* entry = static_cast<TNotifyObj*>(m_pending.First()->Current());
        m_pending.Remove(*m_pending.First());
        if (m_conv) {
            DdeAbandonTransaction(inst, m_conv, entry->Transaction); // a failure changes nothing
        }
        delete entry;
    }
    while (TNotifyObj* entry = TakeAnyAdvise()) {
        DdeFreeStringHandle(inst, entry->Item);
        delete entry;
    }
    // Disconnect below still runs the disconnect handler; clearing it keeps the owner from being
    // called with a half-destroyed object.
    m_onConnect = {};
    m_onDisconnect = {};
    try {
        Disconnect();
    } catch (...) {
    }
    // With m_life gone, Disconnect returns right after closing an open conversation and does not
    // reach its own FreeNames. If it did get there, a second call finds zero handles and does
    // nothing.
    FreeNames();
}

DWORD TBADdeClientConv::Inst() const
{
    TBADdeMgr* mgr = DdeManager();
    return mgr ? mgr->Instance() : 0;
}

int TBADdeClientConv::AdviseCount() const
{
    int n = 0;
    auto* self = const_cast<TBADdeClientConv*>(this);
    // Walks a clone, so the iterator that First returns is not moved.
    for (auto it = self->m_advise.First()->Clone(); it->IsValid(); it->Next()) {
        ++n;
    }
    return n;
}

// Returns false when there is no manager, a name handle cannot be made or no server answers. The
// names then stay set until the next Connect or Disconnect frees them. An old conversation is
// closed first, which can throw EDdeError.
bool TBADdeClientConv::Connect(const std::string& service, const std::string& topic)
{
    std::weak_ptr<int> alive = m_life;
    Disconnect();
    if (alive.expired()) {
        return false;
    }
    TBADdeMgr* mgr = DdeManager();
    if (!mgr) {
        return false;
    }
    m_service = service;
    m_topic = topic;
    m_hszService = DdeCreateStringHandle(mgr->Instance(), service, CP_WINANSI);
    m_hszTopic = DdeCreateStringHandle(mgr->Instance(), topic, CP_WINANSI);
    if (!m_hszService || !m_hszTopic) {
        return false;
    }
    CONVCONTEXT context; // its size set, code page CP_WINANSI, the rest zero
    context.iCodePage = CP_WINANSI;
    HCONV conv = DdeConnect(mgr->Instance(), m_hszService, m_hszTopic, &context);
    if (!conv) {
        return false;
    }
    // Set and entered with the manager before the handler runs, so the handler can already start
    // transactions.
    m_conv = conv;
    mgr->Enter(conv, this);
    // Runs from a copy because the handler may free this object; nothing of the object is used
    // after it.
    TDdeConvEvent handler = m_onConnect;
    handler(this);
    return true;
}

void TBADdeClientConv::Disconnect()
{
    std::weak_ptr<int> alive = m_life;
    if (m_conv) {
        HCONV conv = m_conv;
        // Cleared before anything else runs, so a nested Disconnect from a handler finds no
        // conversation and cannot close it twice.
        m_conv = 0;
        if (TBADdeMgr* mgr = DdeManager()) {
            mgr->Leave(conv);
        }
        TDdeConvEvent handler = m_onDisconnect;
        handler(this);
        DWORD inst = Inst();
        bool ended = DdeDisconnect(conv);
        UINT error = ended ? DMLERR_NO_ERROR : DdeGetLastError(inst); // before callbacks run
        // False from FailEntries means that a callback freed this object, so the names must not be
        // touched and the failure is not thrown.
        if (alive.expired() || !FailEntries(DdeErrorText(DMLERR_NO_CONV_ESTABLISHED))) {
            return;
        }
        if (!ended) {
            // The names are released before the throw, leaving the object ready for another
            // Connect even though the close failed.
            FreeNames();
            throw EDdeError(DdeErrorText(error));
        }
    }
    FreeNames();
}

void TBADdeClientConv::FreeNames()
{
    DWORD inst = Inst();
    if (m_hszService) {
        DdeFreeStringHandle(inst, m_hszService);
    }
    if (m_hszTopic) {
        DdeFreeStringHandle(inst, m_hszTopic);
    }
    m_hszService = m_hszTopic = 0;
    m_service.clear();
    m_topic.clear();
}

// Returns true when a conversation is open. Otherwise it tells the manager that the connection is
// lost, passes the error to the callback and returns false; the object may be gone by then, so
// callers must leave without touching members.
bool TBADdeClientConv::CheckConnected(const TDdeReplyEvent& callback)
{
    if (m_conv) {
        return true;
    }
    TDdeReplyEvent copy = callback; // the conversation may be freed by the handler
    if (TBADdeMgr* mgr = DdeManager()) {
        mgr->FireConnectionLost();
    }
    if (copy) {
        callError(copy, DdeErrorText(DMLERR_NO_CONV_ESTABLISHED));
    }
    return false;
}

void TBADdeClientConv::Request(const std::string& item, const TDdeReplyEvent& callback)
{
    RequestIn(item, win::CF_TEXT, callback);
}

void TBADdeClientConv::RequestBinary(const std::string& item, const TDdeReplyEvent& callback)
{
    RequestIn(item, kDescriptorFormat, callback);
}

// Starts an asynchronous request and returns at once. The format chosen here comes back in
// OnComplete, where it decides how the reply is copied.
void TBADdeClientConv::RequestIn(const std::string& item, UINT format, const TDdeReplyEvent& callback)
{
    if (!CheckConnected(callback)) {
        return;
    }
    DWORD inst = Inst();
    HSZ hsz = DdeCreateStringHandle(inst, item, CP_WINANSI);
    DWORD id = 0;
    HDDEDATA ok = DdeClientTransaction(nullptr, 0, m_conv, hsz, format, XTYP_REQUEST, TIMEOUT_ASYNC, &id);
    if (hsz) {
        DdeFreeStringHandle(inst, hsz);
    }
    if (!ok) {
        RaiseDdeError();
    }
    // Without a callback no entry is kept, and OnComplete drops the reply when it finds none for
    // the id. This also means that entries in m_pending have a callback, which FailEntries relies
    // on.
    if (callback) {
        m_pending.Append(new TNotifyObj(callback, id));
    }
}

// Returns the key for StopAdvise, or -1 when not connected. The key is the item handle itself, so
// OnAdviseData can look the loop up by the item it is given. The handle therefore stays open as
// long as the entry exists, and whoever removes the entry must free it.
std::int32_t TBADdeClientConv::StartAdvise(const std::string& item, const TDdeReplyEvent& callback)
{
    if (!CheckConnected(callback)) {
        return -1;
    }
    DWORD inst = Inst();
    HSZ hsz = DdeCreateStringHandle(inst, item, CP_WINANSI);
    DWORD id = 0;
    UINT type = XTYP_ADVSTART | (m_ackReq ? XTYPF_ACKREQ : 0);
    if (!DdeClientTransaction(nullptr, 0, m_conv, hsz, win::CF_TEXT, type, TIMEOUT_ASYNC, &id)) {
        if (hsz) {
            DdeFreeStringHandle(inst, hsz);
        }
        RaiseDdeError();
    }
    // Kept even without a callback, so that StopAdvise finds the loop and frees its handle.
    auto key = static_cast<std::int32_t>(hsz);
    m_advise.Add(key, new TNotifyObj(callback, id, hsz));
    return key;
}

// An unknown key, such as one already stopped, is ignored. The entry goes first, so data still on
// its way finds no loop and is merely acknowledged.
void TBADdeClientConv::StopAdvise(std::int32_t key)
{
    auto* entry = static_cast<TNotifyObj*>(m_advise.Remove(key));
    if (!entry) {
        return;
    }
    HSZ hsz = entry->Item;
    delete entry;
    DWORD inst = Inst();
    bool ok = true;
    // Without a conversation there is no server to tell; only the entry and its handle are
    // released.
    if (m_conv) {
        DWORD id = 0;
        ok = DdeClientTransaction(nullptr, 0, m_conv, hsz, win::CF_TEXT, XTYP_ADVSTOP, TIMEOUT_ASYNC, &id) != 0;
    }
    DdeFreeStringHandle(inst, hsz); // the transaction holds its own reference
    if (!ok) {
        RaiseDdeError();
    }
}

void TBADdeClientConv::Execute(const std::string& command, const TDdeReplyEvent& callback)
{
    if (!CheckConnected(callback)) {
        return;
    }
    TBADdeMgr* mgr = DdeManager();
    // The size includes the closing NUL: a command of 6 characters is sent as 7 bytes.
    HDDEDATA data = mgr->CreateDataHandle(command.c_str(), static_cast<DWORD>(command.size() + 1), 0);
    if (!data) {
        RaiseDdeError(DMLERR_MEMORY_ERROR);
    }
    DWORD id = 0;
    if (!DdeClientTransaction(data, m_conv, 0, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &id)) {
        RaiseDdeError();
    }
    if (callback) {
        m_pending.Append(new TNotifyObj(callback, id));
    }
}

// The item's handle and the value with its NUL as data for a poke; throws EDdeError, nothing
// left behind, when either cannot be made.
HDDEDATA TBADdeClientConv::PokeData(TBADdeMgr* mgr, const std::string& item, const std::string& value, HSZ* hsz)
{
    DWORD inst = mgr->Instance();
    *hsz = DdeCreateStringHandle(inst, item, CP_WINANSI);
    if (!*hsz) {
        RaiseDdeError();
    }
    HDDEDATA data = mgr->CreateDataHandle(value.c_str(), static_cast<DWORD>(value.size() + 1), *hsz);
    if (!data) {
        // RaiseDdeError throws, so the handle has to be freed before it; the caller never gets to
        // do so.
        DdeFreeStringHandle(inst, *hsz);
        RaiseDdeError(DMLERR_MEMORY_ERROR);
    }
    return data;
}

// Sends the value without waiting. On success the callback gets two nulls, on failure a null and
// the error.
void TBADdeClientConv::Poke(const std::string& item, const std::string& value, const TDdeReplyEvent& callback)
{
    if (!CheckConnected(callback)) {
        return;
    }
    TBADdeMgr* mgr = DdeManager();
    DWORD inst = mgr->Instance();
    HSZ hsz = 0;
    HDDEDATA data = PokeData(mgr, item, value, &hsz);
    DWORD id = 0;
    HDDEDATA ok = DdeClientTransaction(data, m_conv, hsz, win::CF_TEXT, XTYP_POKE, TIMEOUT_ASYNC, &id);
    DdeFreeStringHandle(inst, hsz);
    if (!ok) {
        RaiseDdeError();
    }
    if (callback) {
        m_pending.Append(new TNotifyObj(callback, id));
    }
}

// Waits for the server, up to kPokeTimeout, and reports failure only by throwing EDdeError, also
// when not connected.
void TBADdeClientConv::PokeSync(const std::string& item, const std::string& value)
{
    if (!CheckConnected({})) {
        throw EDdeError(DdeErrorText(DMLERR_NO_CONV_ESTABLISHED));
    }
    TBADdeMgr* mgr = DdeManager();
    DWORD inst = mgr->Instance();
    HSZ hsz = 0;
    HDDEDATA data = PokeData(mgr, item, value, &hsz);
    // The nested loop may free this conversation: nothing of it is touched afterwards.
    HDDEDATA ok = DdeClientTransaction(data, m_conv, hsz, win::CF_TEXT, XTYP_POKE, kPokeTimeout, nullptr);
    // Read before the handle is freed, since a later DDE call could replace the last error.
    UINT error = ok ? DMLERR_NO_ERROR : DdeGetLastError(inst);
    DdeFreeStringHandle(inst, hsz);
    if (!ok) {
        throw EDdeError(DdeErrorText(error));
    }
}

// Takes the entry with this id out of the list and hands it to the caller, who must delete it;
// null if there is none. The walk ends at the removal, so the iterator is not used on a changed
// list.
TNotifyObj* TBADdeClientConv::TakePending(DWORD transaction)
{
    for (auto it = m_pending.First()->CloneList(); it->IsValid(); it->Next()) {
        auto* entry = static_cast<TNotifyObj*>(it->Current());
        if (entry->Transaction == transaction) {
            m_pending.Remove(*it);
            return entry;
        }
    }
    return nullptr;
}

// Advise entries are keyed by item, so finding one by transaction id needs a walk. The caller must
// delete the entry and free its Item handle.
TNotifyObj* TBADdeClientConv::TakeAdviseOf(DWORD transaction)
{
    for (auto it = m_advise.First()->Clone(); it->IsValid(); it->Next()) {
        auto* entry = static_cast<TNotifyObj*>(it->Current());
        if (entry->Transaction == transaction) {
            return static_cast<TNotifyObj*>(m_advise.Remove(static_cast<std::int32_t>(entry->Item)));
        }
    }
    return nullptr;
}

TNotifyObj* TBADdeClientConv::TakeAnyAdvise()
{
    TBMapIteratorObj* first = m_advise.First();
    if (!first->IsValid()) {
        return nullptr;
    }
    auto* entry = static_cast<TNotifyObj*>(first->Current());
    return static_cast<TNotifyObj*>(m_advise.Remove(static_cast<std::int32_t>(entry->Item)));
}

// Empties both lists, passing the text as an error to each callback, and returns false as soon as
// one of them has freed this object. Each pass starts again from the first entry, because a
// callback may itself change the lists.
bool TBADdeClientConv::FailEntries(const std::string& text)
{
    std::weak_ptr<int> alive = m_life;
    while (!m_pending.IsEmpty()) {
        auto* entry = static_cast<TNotifyObj*>(m_pending.First()->Current());
        m_pending.Remove(*m_pending.First());
        TDdeReplyEvent callback = entry->Callback;
        delete entry;
        callError(callback, text);
        if (alive.expired()) {
            return false;
        }
    }
    while (TNotifyObj* entry = TakeAnyAdvise()) {
        TDdeReplyEvent callback = entry->Callback;
        DdeFreeStringHandle(Inst(), entry->Item);
        delete entry;
        // Unlike pending entries, advise loops are also kept without a callback.
        if (callback) {
            callError(callback, text);
            if (alive.expired()) {
                return false;
            }
        }
    }
    return true;
}

HDDEDATA TBADdeClientConv::OnAdviseData(HSZ item, HDDEDATA data)
{
    auto* entry = static_cast<TNotifyObj*>(m_advise.Find(static_cast<std::int32_t>(item)));
    if (!entry || !entry->Callback) {
        return DDE_FACK; // no loop (any more): acknowledged and dropped
    }
    TDdeReplyEvent callback = entry->Callback; // it may stop the loop or free the conversation
    DWORD size = 0;
    BYTE* bytes = DdeAccessData(data, &size);
    if (!bytes) {
        callError(callback, DdeErrorText(DdeGetLastError(Inst())));
        return DDE_FACK;
    }
    // Copied with a NUL added, so the callback gets a terminated string and the data is released
    // before the callback can free anything.
    std::vector<char> copy(bytes, bytes + size);
    copy.push_back('\0');
    DdeUnaccessData(data);
    callback(copy.data(), nullptr);
    return DDE_FACK;
}

// Ends a transaction. Zero data means failure; otherwise a request delivers its reply and other
// types just report success. The entry is deleted before its callback runs, because the callback
// may free the conversation.
void TBADdeClientConv::OnComplete(UINT type, UINT format, DWORD transaction, HDDEDATA data, HSZ item, UINT error)
{
    std::weak_ptr<int> alive = m_life;
    DWORD inst = Inst();
    if (data == 0) {
        std::string name = isType(type, XTYP_EXECUTE) ? std::string() : itemName(inst, item);
        // Copied because m_topic could vanish while the manager reports the error.
        std::string topic = m_topic;
        if (TBADdeMgr* mgr = DdeManager()) {
            mgr->ReportError(DdeTransactionKind(type), topic, name);
        }
        if (alive.expired()) {
            return;
        }
        TNotifyObj* entry = TakePending(transaction);
        if (!entry && isType(type, XTYP_ADVSTART)) {
            // A refused advise loop: its waiter must not wait for data that never comes.
            entry = TakeAdviseOf(transaction);
            if (entry) {
                DdeFreeStringHandle(inst, entry->Item);
            }
        }
        if (entry) {
            TDdeReplyEvent callback = entry->Callback;
            delete entry;
            if (callback) {
                callError(callback, DdeErrorText(error));
            }
        }
        return;
    }
    if (!isType(type, XTYP_REQUEST)) {
        if (TNotifyObj* entry = TakePending(transaction)) {
            TDdeReplyEvent callback = entry->Callback;
            delete entry;
            // Two nulls mean done: no data to deliver and no error. A started advise loop has no
            // pending entry, so its success calls nothing.
            callback(nullptr, nullptr);
        }
        return;
    }
    DWORD size = 0;
    BYTE* bytes = DdeAccessData(data, &size);
    if (!bytes) {
        UINT code = DdeGetLastError(inst);
        if (TNotifyObj* entry = TakePending(transaction)) {
            TDdeReplyEvent callback = entry->Callback;
            delete entry;
            callError(callback, DdeErrorText(code));
        }
        return;
    }
    std::vector<char> copy;
    if (format == win::CF_TEXT) {
        const char* text = reinterpret_cast<const char*>(bytes);
        // Six bytes holding "ab", a NUL and three more bytes give 2 characters; three bytes "abc"
        // without a NUL give 3.
        copy.assign(text, text + strnlen(text, size)); // a text without its NUL ends with its data
    } else if (format == kDescriptorFormat) {
        copy.assign(bytes, bytes + size);
    } else {
        DdeUnaccessData(data);
        std::string text = "DDE Error: Unknown format " + m_topic + ": " + itemName(inst, item);
        // Taken before the modal box, during which this object may be freed; after it only locals
        // are used.
        TNotifyObj* entry = TakePending(transaction);
        vcl::MessageDlg(text, vcl::TMsgDlgType::mtError, vcl::mbOK);
        if (entry) {
            TDdeReplyEvent callback = entry->Callback;
            delete entry;
            callError(callback, text);
        }
        return;
    }
    // Counted before the NUL is added, so "ab" gives 2. A binary reply may contain zero bytes, so
    // its length cannot be told from the pointer alone.
    m_replySize = copy.size();
    copy.push_back('\0');
    DdeUnaccessData(data);
    DdeFreeDataHandle(data);
    if (TNotifyObj* entry = TakePending(transaction)) {
        TDdeReplyEvent callback = entry->Callback;
        delete entry;
        callback(copy.data(), nullptr);
    }
}

// The server has already ended the conversation, so DdeDisconnect is not called. The names are
// kept until the next Connect or Disconnect. If m_conv is already 0 the disconnect handler is not
// run again, but waiting callbacks still get their error.
void TBADdeClientConv::OnServerDisconnect()
{
    std::weak_ptr<int> alive = m_life;
    TBADdeMgr* mgr = DdeManager();
    if (m_conv) {
        HCONV conv = m_conv;
        m_conv = 0;
        if (mgr) {
            mgr->Leave(conv);
        }
        TDdeConvEvent handler = m_onDisconnect;
        handler(this);
    }
    // The disconnect handler may have freed this object, and its entries with it.
    if (!alive.expired()) {
        FailEntries(DdeErrorText(DMLERR_SERVER_DIED));
    }
    // Last: its handler shows a modal box and may free anything.
    if (mgr && DdeManager() == mgr) {
        mgr->FireConnectionLost();
    }
}

} // namespace client
