/*
 * Implements the client side of DDEML on top of window-based DDE messages. DdeConnect creates a
 * hidden window per conversation and broadcasts an initiate; the first server to acknowledge
 * becomes the partner. Transactions are queued on the conversation and posted to the server, then
 * convProc matches incoming answers to them and finishes them through complete, which either wakes
 * a synchronous waiter or calls the client's callback. Strings, data handles, conversations and
 * instances live in one process-wide state. Callbacks and nested message loops can change that
 * state, so handlers hold shared pointers to the conversation.
 */
#include "platform/ddeml/ddeml.h"

#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace ddeml {

using namespace win;

namespace {

constexpr const char* kWindowClass = "DdemlClient";
// How long one window may take to answer an initiate.
constexpr UINT kInitiateTimeout = 5000;

// Folds ASCII letters only; other bytes are compared exactly.
std::string lowered(std::string_view s)
{
    std::string k(s);
    for (char& c : k) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return k;
}

// String handles of the process.
struct Strings {
    struct Entry {
        std::string text;
        int refs = 0;
    };
    // The two maps describe the same entries and must change together: byHandle owns the text and
    // count, byKey finds the handle by lower-cased text.
    std::map<HSZ, Entry> byHandle;
    std::map<std::string, HSZ> byKey;
    HSZ next = 1;

    // Strings differing only in case share a handle, and the first spelling is kept. Creating
    // "Excel" and then "EXCEL" returns one handle with two references, whose text stays "Excel".
    // Empty text and text over 255 characters give 0, which is not a valid handle.
    HSZ Create(std::string_view s)
    {
        if (s.empty() || s.size() > 255) {
            return 0;
        }
        std::string k = lowered(s);
        if (auto it = byKey.find(k); it != byKey.end()) {
            ++byHandle[it->second].refs;
            return it->second;
        }
        HSZ h = next++;
        byHandle[h] = Entry{std::string(s), 1};
        byKey[k] = h;
        return h;
    }
    bool Keep(HSZ h)
    {
        auto it = byHandle.find(h);
        if (it == byHandle.end()) {
            return false;
        }
        ++it->second.refs;
        return true;
    }
    bool Free(HSZ h)
    {
        auto it = byHandle.find(h);
        if (it == byHandle.end()) {
            return false;
        }
        // The last reference removes both entries. The key goes first, since it is computed from
        // the text that the second erase destroys.
        if (--it->second.refs == 0) {
            byKey.erase(lowered(it->second.text));
            byHandle.erase(it);
        }
        return true;
    }
    std::string Text(HSZ h) const
    {
        auto it = byHandle.find(h);
        return it == byHandle.end() ? std::string() : it->second.text;
    }
};

struct Data {
    std::vector<BYTE> bytes;
    UINT format = 0;
    HSZ item = 0;
};

// One request sent to the server and awaiting its answer. It sits in the conversation's pending
// list and is shared with the synchronous waiter, so it outlives its removal from that list.
struct Txn {
    DWORD id = 0;
    UINT type = 0; // without flags
    UINT format = 0;
    HSZ item = 0;
    // Also identifies an execute transaction, because its acknowledgement returns this handle
    // instead of an item atom.
    HGLOBAL block = 0; // what we sent and may have to free on a refusal
    bool async = true;
    // The answer is still expected and cleaned up, but the callback is not told about it.
    bool abandoned = false;
    // Filled on completion (synchronous waits read them).
    bool done = false;
    HDDEDATA result = 0;
    UINT status = 0;
    HANDLE doneEvent = 0; // synchronous: set on completion
};

struct Instance;

// One client conversation, tied to its own window. The window map keeps it alive after its handle
// has been withdrawn, until the closing handshake ends.
struct Conv {
    HCONV handle = 0;
    Instance* inst = nullptr;
    HWND me = 0;
    HWND server = 0;
    HSZ service = 0;
    HSZ topic = 0;
    bool connected = false;
    bool closing = false; // we sent WM_DDE_TERMINATE and wait for the answer
    // True only while DdeConnect broadcasts its initiate. It tells convProc to read an
    // acknowledgement as an offer to converse, not as the answer to a transaction.
    bool collecting = false;
    std::deque<std::shared_ptr<Txn>> pending;
};

struct Instance {
    DWORD id = 0;
    PFNCALLBACK callback;
    UINT lastError = DMLERR_NO_ERROR;
    bool inSync = false;
};

// The counters hand out increasing numbers. Data handles start far above 1, so a transaction
// result of 0 or 1 cannot be mistaken for one; complete relies on this.
struct State {
    Strings strings;
    std::map<DWORD, std::unique_ptr<Instance>> instances;
    std::map<HCONV, std::shared_ptr<Conv>> convs;   // open, by handle
    std::map<HWND, std::shared_ptr<Conv>> byWindow; // every window we own, closing ones too
    std::map<HDDEDATA, Data> data;
    DWORD nextInstance = 1;
    HCONV nextConv = 0x100;
    HDDEDATA nextData = 0x10000;
    DWORD nextTxn = 1;
};

// Allocated once and never deleted, so it remains usable while static objects are being destroyed
// at exit.
State& state()
{
    static State* s = new State;
    return *s;
}

Instance* findInstance(DWORD id)
{
    auto& s = state();
    auto it = s.instances.find(id);
    return it == s.instances.end() ? nullptr : it->second.get();
}

// Returns an owning pointer, so the caller can go on using the conversation even if a callback
// removes it from the map.
std::shared_ptr<Conv> findConv(HCONV h)
{
    auto& s = state();
    auto it = s.convs.find(h);
    return it == s.convs.end() ? nullptr : it->second;
}

HDDEDATA newData(std::vector<BYTE> bytes, UINT format, HSZ item)
{
    auto& s = state();
    HDDEDATA h = s.nextData++;
    s.data[h] = Data{std::move(bytes), format, item};
    return h;
}

// Compares by name because the server may send a different spelling from the client's. An atom
// without a name matches nothing, even if the item's text is empty too.
bool itemIs(ATOM atom, HSZ item)
{
    std::string name = GlobalGetAtomName(atom);
    return !name.empty() && lowered(name) == lowered(state().strings.Text(item));
}

// Frees what a message we could not post would have handed over.
void undoPost(UINT msg, UINT_PTR lo, UINT_PTR hi)
{
    // For poke and advise the low part is a memory block. For request and unadvise it is a
    // clipboard format number, which must not be freed.
    if ((msg == WM_DDE_POKE || msg == WM_DDE_ADVISE) && lo) {
        GlobalFree(static_cast<HGLOBAL>(lo));
    }
    if (msg == WM_DDE_EXECUTE && lo) {
        GlobalFree(static_cast<HGLOBAL>(lo));
    }
    if (msg != WM_DDE_EXECUTE && hi) {
        GlobalDeleteAtom(static_cast<ATOM>(hi));
    }
}

HDDEDATA call(Instance* inst, UINT type, UINT fmt, HCONV conv, HSZ h1, HSZ h2, HDDEDATA d, ULONG_PTR a, ULONG_PTR b)
{
    if (!inst || !inst->callback) {
        return 0;
    }
    PFNCALLBACK cb = inst->callback; // the callback may uninitialize the instance
    return cb(type, fmt, conv, h1, h2, d, a, b);
}

// Ends a transaction: a synchronous one is marked for its waiter, an asynchronous one is
// reported through the callback (unless abandoned) and its data handle freed afterwards.
void complete(const std::shared_ptr<Conv>& c, const std::shared_ptr<Txn>& t, HDDEDATA result, UINT status)
{
    t->done = true;
    t->result = result;
    t->status = status;
    // The waiter in transact still needs the result and status, so a synchronous transaction keeps
    // its place in the list and its item reference until the waiter has read them.
    if (!t->async) {
        SetEvent(t->doneEvent); // its waiter takes it off the list
        return;
    }
    if (!t->abandoned) {
        call(c->inst, XTYP_XACT_COMPLETE, t->format, c->handle, c->topic, t->item, result, t->id, status);
    }
    auto& p = c->pending;
    p.erase(std::remove(p.begin(), p.end(), t), p.end());
    // Only a request's result can be a data handle. The callback has had its chance to copy the
    // bytes, so the handle ends here; results 0 and 1 are plain outcomes.
    if (t->type == (XTYP_REQUEST & ~XTYPF_ACKREQ) && result > 1) {
        state().data.erase(result);
    }
    // Releases the reference transact took for the item. An execute has item 0, for which this
    // does nothing.
    state().strings.Free(t->item);
}

// The oldest transaction still waiting that this answer can belong to.
std::shared_ptr<Txn> match(Conv& c, UINT msg, UINT_PTR high)
{
    // New transactions are appended, so the first fit is the oldest. With a poke and then a
    // request pending for the same item, a data message skips the poke and finds the request,
    // while an acknowledgement finds the poke. Abandoned transactions still match, so their late
    // answers are not credited to a newer transaction.
    for (auto& t : c.pending) {
        if (t->done) {
            continue;
        }
        // An execute has no item; the server acknowledges it by returning the command block's
        // handle.
        if (t->type == XTYP_EXECUTE) {
            if (msg == WM_DDE_ACK && high == t->block) {
                return t;
            }
            continue;
        }
        if (msg == WM_DDE_DATA && t->type != XTYP_REQUEST) {
            continue;
        }
        if (itemIs(static_cast<ATOM>(high), t->item)) {
            return t;
        }
    }
    return nullptr;
}

// Finishes the transaction an acknowledgement belongs to, after settling who frees the block and
// atom that were sent. The packed parameter is released straight after unpacking, so every path
// below is free of it.
void onAck(const std::shared_ptr<Conv>& c, LPARAM l)
{
    UINT_PTR status = 0, high = 0;
    UnpackDDElParam(WM_DDE_ACK, l, &status, &high);
    FreeDDElParam(WM_DDE_ACK, l);
    auto t = match(*c, WM_DDE_ACK, high);
    bool positive = (status & win::DDE_FACK) != 0;
    if (!t) {
        // With no transaction to tell what the high part is, only a value in the global atom
        // range, 0xC000 to 0xFFFF, is treated as an atom. An execute acknowledgement carries a
        // memory handle there.
        if (high >= 0xC000 && high <= 0xFFFF) {
            GlobalDeleteAtom(static_cast<ATOM>(high));
        }
        return;
    }
    switch (t->type) {
    case XTYP_EXECUTE:
        GlobalFree(t->block); // handed back: ours to free either way
        break;
    // On acceptance the block belongs to the server, so freeing it here would free it twice. On
    // refusal it is still ours.
    case XTYP_POKE:
    case XTYP_ADVSTART:
        if (!positive) {
            GlobalFree(t->block); // refused: the server did not take it
        }
        GlobalDeleteAtom(static_cast<ATOM>(high));
        break;
    // Reached by a refused request and by the answer to an unadvise. Neither sent a block, so only
    // the atom needs releasing.
    default: GlobalDeleteAtom(static_cast<ATOM>(high)); break;
    }
    t->block = 0;
    if (!positive) {
        c->inst->lastError = (status & win::DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
    }
    complete(c, t, positive ? 1 : 0, static_cast<UINT>(status));
}

// Handles both replies to a request and unsolicited advise updates. The bytes are copied out of
// the shared block first, so the block can be freed before any callback runs and the client sees
// only a local data handle.
void onData(const std::shared_ptr<Conv>& c, LPARAM l)
{
    UINT_PTR blockValue = 0, high = 0;
    UnpackDDElParam(WM_DDE_DATA, l, &blockValue, &high);
    FreeDDElParam(WM_DDE_DATA, l);
    auto block = static_cast<HGLOBAL>(blockValue);
    auto atom = static_cast<ATOM>(high);
    WORD flags = 0;
    short format = 0;
    std::vector<BYTE> bytes;
    if (block) {
        if (auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
            std::size_t size = GlobalSize(block); // while locked: no round trip
            // A block too short for the header leaves flags and format at zero and the data empty,
            // so it is neither freed nor acknowledged below.
            if (size >= DDE_HEADER_SIZE) {
                // The header is little-endian: flags in the first two bytes, format in the next
                // two. Bytes 00 90 01 00 give flags 0x9000 and format 1.
                flags = static_cast<WORD>(p[0] | (p[1] << 8));
                format = static_cast<short>(static_cast<WORD>(p[2] | (p[3] << 8)));
                bytes.assign(p + DDE_HEADER_SIZE, p + size);
            }
            GlobalUnlock(block);
        }
        // Freed whatever we answer: the server keeps nothing with which to free it later.
        if (flags & DDE_FRELEASE) {
            GlobalFree(block);
        }
    }
    const bool ackReq = (flags & DDE_FACKREQ) != 0;
    // Must run exactly once per message, since it disposes of the item atom. A posted
    // acknowledgement hands the atom back to the server; if none was requested, or posting fails,
    // it is deleted here.
    auto answer = [&](WORD status) {
        if (ackReq) {
            LPARAM out = PackDDElParam(WM_DDE_ACK, status, atom);
            if (!PostMessage(c->server, WM_DDE_ACK, c->me, out)) {
                FreeDDElParam(WM_DDE_ACK, out);
                GlobalDeleteAtom(atom);
            }
        } else {
            GlobalDeleteAtom(atom);
        }
    };
    auto& strings = state().strings;
    // The response flag separates the reply to a request from an advise update. A reply nobody is
    // waiting for is acknowledged negatively and its bytes are dropped.
    if (flags & DDE_FRESPONSE) {
        auto t = match(*c, WM_DDE_DATA, atom);
        answer(t ? win::DDE_FACK : 0);
        if (t) {
            HDDEDATA d = newData(std::move(bytes), static_cast<UINT>(format), t->item);
            complete(c, t, d, win::DDE_FACK);
        }
        return;
    }
    // Advise data: the item by its name, whatever spelling the server used.
    HSZ item = strings.Create(GlobalGetAtomName(atom));
    // An advise message without a block only announces a change, so the callback receives data
    // handle 0 and has to request the value itself if it wants it.
    HDDEDATA d = block ? newData(std::move(bytes), static_cast<UINT>(format), item) : 0;
    HDDEDATA r = call(c->inst, XTYP_ADVDATA, static_cast<UINT>(format), c->handle, c->topic, item, d, 0, 0);
    // The data handle and the item reference last only for the callback. A client that wants the
    // item longer must keep its own reference, and must copy the bytes.
    state().data.erase(d);
    strings.Free(item);
    // The callback's return value doubles as the acknowledgement status; bits other than accepted
    // and busy are masked off.
    WORD status = static_cast<WORD>(r & (win::DDE_FACK | win::DDE_FBUSY));
    // The conversation may have gone inside the callback; the answer is still owed.
    answer(status);
}

// The map entry goes first, so messages sent during destruction fall through to DefWindowProc.
// Pass a pointer that is not the map's own element, because the erase would destroy it before the
// window handle is read.
void destroyConvWindow(const std::shared_ptr<Conv>& c)
{
    auto& s = state();
    s.byWindow.erase(c->me);
    DestroyWindow(c->me);
}

void onTerminate(const std::shared_ptr<Conv>& c, HWND from)
{
    if (from != c->server) {
        return; // a server we turned away after the initiate
    }
    auto& s = state();
    // We sent the first terminate, so this one is the server's answer and the handshake is over.
    // Replying again would be one message too many.
    if (c->closing) {
        destroyConvWindow(c);
        return;
    }
    // The server ends it (or the session ended it for a dead server).
    PostMessage(c->server, WM_DDE_TERMINATE, c->me, 0);
    c->connected = false;
    for (auto& t : c->pending) {
        // Wakes a thread of control nested in transact, which would otherwise sit out its whole
        // time-out. Its result of 0 reports failure.
        if (!t->async && !t->done) {
            t->done = true;
            t->result = 0;
            SetEvent(t->doneEvent);
        }
    }
    // The handle is withdrawn before the callback, so a client calling back with it finds no
    // conversation and cannot disconnect it a second time.
    s.convs.erase(c->handle);
    c->inst->lastError = DMLERR_NO_CONV_ESTABLISHED;
    call(c->inst, XTYP_DISCONNECT, 0, c->handle, 0, 0, 0, 0, 0);
    destroyConvWindow(c);
}

// Window procedure of the conversation windows. The order of the checks matters: initiate replies,
// terminates and late initiate replies use the parameter differently from transaction messages and
// must be dealt with before anything is unpacked.
LRESULT convProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    auto& s = state();
    auto it = s.byWindow.find(h);
    if (it == s.byWindow.end() || m < WM_DDE_FIRST || m > WM_DDE_LAST) {
        return DefWindowProc(h, m, w, l);
    }
    // An own reference, since the handlers below may erase the map entry while still using the
    // conversation.
    std::shared_ptr<Conv> c = it->second;
    HWND from = static_cast<HWND>(w);
    if (c->collecting && m == WM_DDE_ACK) {
        // The reply to an initiate carries two atoms, application and topic, directly in the low
        // and high words. They are ours to delete, whether or not this server is kept.
        GlobalDeleteAtom(LOWORD(static_cast<std::uintptr_t>(l)));
        GlobalDeleteAtom(HIWORD(static_cast<std::uintptr_t>(l)));
        if (c->server == 0) {
            c->server = from;
        } else {
            PostMessage(from, WM_DDE_TERMINATE, h, 0); // only the first server is kept
        }
        return 0;
    }
    if (m == WM_DDE_TERMINATE) {
        onTerminate(c, from);
        return 0;
    }
    if (m == WM_DDE_ACK && from != c->server) {
        // A server answering our initiate after we stopped waiting: decline it.
        GlobalDeleteAtom(LOWORD(static_cast<std::uintptr_t>(l)));
        GlobalDeleteAtom(HIWORD(static_cast<std::uintptr_t>(l)));
        PostMessage(from, WM_DDE_TERMINATE, h, 0);
        return 0;
    }
    // Also covers messages the server had already posted when we sent our terminate. Their blocks,
    // atoms and packed parameters have changed hands and would leak if simply ignored.
    if (from != c->server || c->closing) {
        // Late or stray: take what it hands over, answer nothing.
        UINT_PTR lo = 0, hi = 0;
        UnpackDDElParam(m, l, &lo, &hi);
        if (m == WM_DDE_DATA) {
            WORD flags = 0;
            if (auto* p = static_cast<const BYTE*>(GlobalLock(static_cast<HGLOBAL>(lo)))) {
                flags = static_cast<WORD>(p[0] | (p[1] << 8));
                GlobalUnlock(static_cast<HGLOBAL>(lo));
            }
            // Without the release flag the server still owns the block, so it must be left alone.
            if (flags & DDE_FRELEASE) {
                GlobalFree(static_cast<HGLOBAL>(lo));
            }
        }
        if ((m == WM_DDE_DATA || m == WM_DDE_ACK) && hi >= 0xC000 && hi <= 0xFFFF) {
            GlobalDeleteAtom(static_cast<ATOM>(hi));
        }
        FreeDDElParam(m, l);
        return 0;
    }
    if (m == WM_DDE_ACK) {
        onAck(c, l);
    } else if (m == WM_DDE_DATA) {
        onData(c, l);
    }
    return 0;
}

// Builds the shared block that goes with a message: an optional header of flags and format, low
// byte first, followed by the payload. Flags 0x2000 with format 1 start the block with 00 20 01
// 00. Returns 0 when allocation fails; otherwise the caller owns the block until the server
// accepts it.
HGLOBAL makeBlock(WORD flags, UINT format, const BYTE* data, std::size_t n, bool header = true)
{
    std::size_t total = (header ? DDE_HEADER_SIZE : 0) + n;
    // An empty execute command has neither header nor payload, so at least one byte is requested
    // to avoid a zero-sized allocation.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, std::max<std::size_t>(total, 1));
    if (!h) {
        return 0;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    std::size_t at = 0;
    if (header) {
        p[0] = static_cast<BYTE>(flags & 0xFF);
        p[1] = static_cast<BYTE>(flags >> 8);
        p[2] = static_cast<BYTE>(format & 0xFF);
        p[3] = static_cast<BYTE>((format >> 8) & 0xFF);
        at = DDE_HEADER_SIZE;
    }
    if (n && data) {
        std::memcpy(p + at, data, n);
    }
    GlobalUnlock(h);
    return h;
}

// The default covers requests, the remaining type that transact lets through.
UINT timeoutError(UINT type)
{
    switch (type) {
    case XTYP_POKE: return DMLERR_POKEACKTIMEOUT;
    case XTYP_EXECUTE: return DMLERR_EXECACKTIMEOUT;
    case XTYP_ADVSTART: return DMLERR_ADVACKTIMEOUT;
    case XTYP_ADVSTOP: return DMLERR_UNADVACKTIMEOUT;
    default: return DMLERR_DATAACKTIMEOUT;
    }
}

// Common path of all client transactions: validate, build the message, queue the transaction, post
// it, then return or wait. An asynchronous call returns 1 and stores the transaction id in result;
// a synchronous one returns the outcome and stores the server's status flags there. A return of 0
// means failure, with the reason left in the instance's last error.
HDDEDATA transact(const std::vector<BYTE>* bytes, HCONV hconv, HSZ item, UINT format, UINT typeWithFlags, DWORD timeout,
                  DWORD* result)
{
    auto c = findConv(hconv);
    if (!c || !c->connected) {
        // Without a conversation there is no telling which instance called, so the error is
        // recorded in all of them.
        for (auto& [id, inst] : state().instances) {
            inst->lastError = DMLERR_NO_CONV_ESTABLISHED;
        }
        return 0;
    }
    Instance* inst = c->inst;
    const UINT type = typeWithFlags & ~XTYPF_ACKREQ;
    const bool async = timeout == TIMEOUT_ASYNC;
    // Only one synchronous wait per instance is allowed. A callback run by the nested loop may
    // still start asynchronous transactions.
    if (!async && inst->inSync) {
        inst->lastError = DMLERR_REENTRANCY;
        return 0;
    }
    std::string itemName = state().strings.Text(item);
    if (type != XTYP_EXECUTE && itemName.empty()) {
        inst->lastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    auto t = std::make_shared<Txn>();
    t->id = state().nextTxn++;
    t->type = type;
    t->format = format;
    t->async = async;
    t->item = type == XTYP_EXECUTE ? 0 : item;
    // The transaction holds its own reference, so the client may free its string handle while the
    // answer is outstanding.
    if (t->item) {
        state().strings.Keep(t->item);
    }
    UINT msg = 0;
    UINT_PTR lo = 0, hi = 0;
    // The message carries its own reference to the atom. It is released when the answer arrives,
    // or on the failure paths below.
    ATOM atom = type == XTYP_EXECUTE ? 0 : GlobalAddAtom(itemName);
    switch (type) {
    case XTYP_REQUEST:
        msg = WM_DDE_REQUEST;
        lo = format;
        hi = atom;
        break;
    case XTYP_ADVSTART: {
        msg = WM_DDE_ADVISE;
        WORD f = (typeWithFlags & XTYPF_ACKREQ) ? DDE_FACKREQ : 0;
        t->block = makeBlock(f, format, nullptr, 0);
        lo = t->block;
        hi = atom;
        break;
    }
    case XTYP_ADVSTOP:
        msg = WM_DDE_UNADVISE;
        lo = format;
        hi = atom;
        break;
    case XTYP_POKE:
        msg = WM_DDE_POKE;
        // The release flag tells the server to free the block once it has accepted the data, which
        // is why onAck frees it only after a refusal.
        t->block = makeBlock(DDE_FRELEASE, format, bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0);
        lo = t->block;
        hi = atom;
        break;
    case XTYP_EXECUTE:
        msg = WM_DDE_EXECUTE;
        // An execute block is the bare command text without a header, so flags and format are
        // unused.
        t->block = makeBlock(0, 0, bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0, false);
        lo = t->block;
        break;
    default:
        GlobalDeleteAtom(atom);
        state().strings.Free(t->item);
        inst->lastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    if ((type == XTYP_POKE || type == XTYP_EXECUTE || type == XTYP_ADVSTART) && !t->block) {
        GlobalDeleteAtom(atom);
        state().strings.Free(t->item);
        inst->lastError = DMLERR_MEMORY_ERROR;
        return 0;
    }
    // Execute passes the block handle itself as the parameter; the other messages pack two values
    // into it.
    LPARAM param = msg == WM_DDE_EXECUTE ? static_cast<LPARAM>(lo) : PackDDElParam(msg, lo, hi);
    // Queued before posting, so the transaction is already in the list when an answer is looked
    // up.
    c->pending.push_back(t);
    if (!PostMessage(c->server, msg, c->me, param)) {
        c->pending.pop_back();
        undoPost(msg, lo, hi);
        FreeDDElParam(msg, param);
        state().strings.Free(t->item);
        inst->lastError = DMLERR_POSTMSG_FAILED;
        return 0;
    }
    if (async) {
        if (result) {
            *result = t->id;
        }
        return 1;
    }
    // A synchronous transaction: a nested loop (window messages, timers, Qt events once the
    // thread is attached) until the answer or the time-out.
    inst->inSync = true;
    t->doneEvent = CreateEvent(true, false);
    PumpingWait(t->doneEvent, timeout);
    CloseHandle(t->doneEvent);
    t->doneEvent = 0;
    if (findInstance(inst->id) == inst) {
        inst->inSync = false;
    }
    auto& p = c->pending;
    // The transaction stays queued to absorb a late answer. Marking it asynchronous makes complete
    // remove it and free its item then, without touching the event closed above; marking it
    // abandoned keeps the callback out of it.
    if (!t->done) {
        t->abandoned = true; // the late answer is taken and dropped
        t->async = true;
        if (findInstance(inst->id) == inst) {
            inst->lastError = timeoutError(type);
        }
        return 0;
    }
    // complete left a synchronous transaction in the list, so removing it and releasing its item
    // falls to the waiter.
    p.erase(std::remove(p.begin(), p.end(), t), p.end());
    state().strings.Free(t->item);
    if (result) {
        *result = t->status;
    }
    // For a request this is a data handle, which the caller now owns and releases with
    // DdeFreeDataHandle. For other types it is 1 or 0.
    return t->result;
}

} // namespace

// An id of 0 on entry asks for a new instance; any other value must name an existing one.
UINT DdeInitialize(DWORD* idInst, PFNCALLBACK callback, DWORD, DWORD)
{
    if (!idInst || !callback) {
        return DMLERR_INVALIDPARAMETER;
    }
    auto& s = state();
    if (*idInst != 0) {
        if (auto* inst = findInstance(*idInst)) {
            inst->callback = std::move(callback); // re-initialising changes the callback only
            return DMLERR_NO_ERROR;
        }
        return DMLERR_INVALIDPARAMETER;
    }
    auto inst = std::make_unique<Instance>();
    inst->id = s.nextInstance++;
    inst->callback = std::move(callback);
    *idInst = inst->id;
    s.instances[inst->id] = std::move(inst);
    return DMLERR_NO_ERROR;
}

// Ends the instance's conversations without calling its callback and without waiting for servers
// to answer the terminate.
bool DdeUninitialize(DWORD idInst)
{
    auto& s = state();
    Instance* inst = findInstance(idInst);
    if (!inst) {
        return false;
    }
    // Collected first, because destroying a conversation's window erases its entry from the map
    // being walked.
    std::vector<std::shared_ptr<Conv>> mine;
    for (auto& [w, c] : s.byWindow) {
        if (c->inst == inst) {
            mine.push_back(c);
        }
    }
    for (auto& c : mine) {
        // A conversation already closing has sent its terminate, so it must not send another.
        if (c->connected && !c->closing) {
            PostMessage(c->server, WM_DDE_TERMINATE, c->me, 0);
        }
        s.convs.erase(c->handle);
        destroyConvWindow(c);
    }
    s.instances.erase(idInst);
    return true;
}

UINT DdeGetLastError(DWORD idInst)
{
    Instance* inst = findInstance(idInst);
    if (!inst) {
        return DMLERR_DLL_NOT_INITIALIZED;
    }
    UINT e = inst->lastError;
    // Reading clears the error, so a second call in a row reports none.
    inst->lastError = DMLERR_NO_ERROR;
    return e;
}

HSZ DdeCreateStringHandle(DWORD idInst, std::string_view text, int)
{
    Instance* inst = findInstance(idInst);
    if (!inst) {
        return 0;
    }
    HSZ h = state().strings.Create(text);
    if (!h) {
        inst->lastError = DMLERR_INVALIDPARAMETER;
    }
    return h;
}

bool DdeFreeStringHandle(DWORD idInst, HSZ hsz) { return findInstance(idInst) && state().strings.Free(hsz); }

bool DdeKeepStringHandle(DWORD idInst, HSZ hsz) { return findInstance(idInst) && state().strings.Keep(hsz); }

// With no buffer, returns the length without the terminator. Otherwise the copy is cut to fit and
// always terminated: "Excel" with max 4 yields "Exc" and returns 3.
DWORD DdeQueryString(DWORD idInst, HSZ hsz, char* buffer, DWORD max, int)
{
    if (!findInstance(idInst)) {
        return 0;
    }
    std::string t = state().strings.Text(hsz);
    if (!buffer) {
        return static_cast<DWORD>(t.size());
    }
    if (max == 0) {
        return 0;
    }
    std::size_t n = std::min<std::size_t>(t.size(), max - 1);
    std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Equal handles mean equal text regardless of case, since Create shares them. The order of unequal
// handles follows their creation, not the alphabet.
int DdeCmpStringHandles(HSZ a, HSZ b) { return a == b ? 0 : (a < b ? -1 : 1); }

// Finds a server by broadcasting the service and topic names, and keeps the first that answers.
// Both strings must be non-empty, so wildcard connects are refused. The conversation gets a handle
// only once a server is known.
HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, const CONVCONTEXT*)
{
    auto& s = state();
    Instance* inst = findInstance(idInst);
    if (!inst) {
        return 0;
    }
    std::string svc = s.strings.Text(service);
    std::string top = s.strings.Text(topic);
    if (svc.empty() || top.empty()) {
        inst->lastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    auto c = std::make_shared<Conv>();
    c->inst = inst;
    c->me = CreateWindow(kWindowClass, "", 0, 0, 0, 0, 0, 0, convProc);
    if (!c->me) {
        inst->lastError = DMLERR_SYS_ERROR;
        return 0;
    }
    // Registered before the broadcast, because convProc looks the window up here to record the
    // server that replies.
    s.byWindow[c->me] = c;
    ATOM a = GlobalAddAtom(svc);
    ATOM t = GlobalAddAtom(top);
    // Each window gets a bounded time, so one hung program cannot stop every connect.
    c->collecting = true;
    DWORD_PTR ignored = 0;
    SendMessageTimeout(HWND_BROADCAST, WM_DDE_INITIATE, c->me, MAKELPARAM(a, t), SMTO_ABORTIFHUNG, kInitiateTimeout,
                       &ignored);
    c->collecting = false;
    // These references are the broadcaster's own, so they are dropped whether or not a server
    // answered.
    GlobalDeleteAtom(a);
    GlobalDeleteAtom(t);
    if (c->server == 0) {
        destroyConvWindow(c);
        inst->lastError = DMLERR_NO_CONV_ESTABLISHED;
        return 0;
    }
    c->handle = s.nextConv++;
    c->connected = true;
    c->service = service;
    c->topic = topic;
    // The conversation keeps its own references to both names, which DdeDisconnect gives back.
    s.strings.Keep(service);
    s.strings.Keep(topic);
    s.convs[c->handle] = c;
    return c->handle;
}

bool DdeDisconnect(HCONV conv)
{
    auto& s = state();
    auto c = findConv(conv);
    if (!c) {
        return false;
    }
    s.convs.erase(conv);
    c->connected = false;
    c->pending.clear();
    s.strings.Free(c->service);
    s.strings.Free(c->topic);
    c->service = c->topic = 0;
    // The conversation now stays only in the window map, so that onTerminate can recognise the
    // server's reply. If the post fails no reply will come, and the window goes at once.
    if (PostMessage(c->server, WM_DDE_TERMINATE, c->me, 0)) {
        c->closing = true; // the window goes when the server answers
    } else {
        destroyConvWindow(c);
    }
    return true;
}

UINT DdeQueryConvInfo(HCONV conv, DWORD transaction, CONVINFO* info)
{
    auto c = findConv(conv);
    if (!c || !info) {
        return 0;
    }
    CONVINFO ci;
    ci.hszSvcPartner = c->service;
    ci.hszServiceReq = c->service;
    ci.hszTopic = c->topic;
    ci.hwnd = c->me;
    ci.hwndPartner = c->server;
    ci.wLastError = c->inst->lastError;
    // QID_SYNC asks about the conversation alone; any other value is taken as a transaction id and
    // must still be pending.
    if (transaction != QID_SYNC) {
        auto it = std::find_if(c->pending.begin(), c->pending.end(), [&](auto& t) { return t->id == transaction; });
        if (it == c->pending.end()) {
            c->inst->lastError = DMLERR_UNFOUND_QUEUE_ID;
            return 0;
        }
        ci.wType = (*it)->type;
        ci.wFmt = (*it)->format;
        ci.hszItem = (*it)->item;
        ci.wStatus = (*it)->status;
    }
    *info = ci;
    return sizeof(CONVINFO);
}

bool DdeAbandonTransaction(DWORD idInst, HCONV conv, DWORD transaction)
{
    Instance* inst = findInstance(idInst);
    auto c = findConv(conv);
    if (!inst || !c) {
        return false;
    }
    bool any = false;
    for (auto& t : c->pending) {
        // An id of 0 abandons all asynchronous transactions of the conversation. They stay queued,
        // so that later answers are still matched and their resources released.
        if (t->async && (transaction == 0 || t->id == transaction)) {
            t->abandoned = true;
            any = true;
        }
    }
    if (!any) {
        inst->lastError = DMLERR_UNFOUND_QUEUE_ID;
    }
    return any;
}

HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV conv, HSZ item, UINT format, UINT type, DWORD timeout,
                              DWORD* result)
{
    std::vector<BYTE> bytes;
    if (data && size) {
        bytes.assign(data, data + size);
    }
    return transact(&bytes, conv, item, format, type, timeout, result);
}

HDDEDATA DdeClientTransaction(HDDEDATA data, HCONV conv, HSZ item, UINT format, UINT type, DWORD timeout, DWORD* result)
{
    auto& s = state();
    auto it = s.data.find(data);
    if (it == s.data.end()) {
        for (auto& [id, inst] : s.instances) {
            inst->lastError = DMLERR_INVALIDPARAMETER;
        }
        return 0;
    }
    // The handle is consumed: its bytes move into the transaction and it stops being valid, even
    // if the transaction then fails.
    std::vector<BYTE> bytes = std::move(it->second.bytes);
    s.data.erase(it);
    return transact(&bytes, conv, item, format, type, timeout, result);
}

HDDEDATA DdeCreateDataHandle(DWORD idInst, const BYTE* source, DWORD size, DWORD offset, HSZ item, UINT format, UINT)
{
    if (!findInstance(idInst)) {
        return 0;
    }
    // The bytes before the offset are zero-filled. Offset 4 with size 3 makes a 7-byte object
    // whose last 3 bytes come from source.
    std::vector<BYTE> bytes(static_cast<std::size_t>(offset) + size, 0);
    if (source && size) {
        std::memcpy(bytes.data() + offset, source, size);
    }
    return newData(std::move(bytes), format, item);
}

// The pointer stays good until the handle is freed or consumed; creating other handles does not
// move the bytes. For empty data it may be null although the handle is valid.
BYTE* DdeAccessData(HDDEDATA data, DWORD* size)
{
    auto& s = state();
    auto it = s.data.find(data);
    if (it == s.data.end()) {
        return nullptr;
    }
    if (size) {
        *size = static_cast<DWORD>(it->second.bytes.size());
    }
    return it->second.bytes.data();
}

// Access takes no lock, so there is nothing to undo; the result only tells whether the handle
// exists.
bool DdeUnaccessData(HDDEDATA data) { return state().data.count(data) != 0; }

bool DdeFreeDataHandle(HDDEDATA data) { return state().data.erase(data) != 0; }

// Copies what is left after the offset, up to max, or returns that remainder when there is no
// destination. With 10 bytes, offset 4 and max 8, six bytes are copied.
DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD max, DWORD offset)
{
    auto& s = state();
    auto it = s.data.find(data);
    if (it == s.data.end() || offset > it->second.bytes.size()) {
        return 0;
    }
    std::size_t avail = it->second.bytes.size() - offset;
    if (!destination) {
        return static_cast<DWORD>(avail);
    }
    std::size_t n = std::min<std::size_t>(avail, max);
    std::memcpy(destination, it->second.bytes.data() + offset, n);
    return static_cast<DWORD>(n);
}

} // namespace ddeml
