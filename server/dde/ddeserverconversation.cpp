/*
 * Serves one DDE conversation through a window of its own, turning the client's messages into
 * calls on the topic and its items and posting the answers. Create announces the conversation and
 * sets m_connected once the client has taken the acknowledgement; End clears it. While an item
 * still owes the answer to a request, m_busy makes further item messages wait in m_held, and
 * OnRequestDone replays them oldest first. After the end, handlers do no more than release what a
 * message brought, where that falls to the server.
 */
#include "server/dde/ddeserverconversation.h"

#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/message.h"
#include "server/dde/ddememory.h"
#include "server/dde/ddetopic.h"

#include <algorithm>

using namespace win;

namespace {

// Sign-extends the low word just as DdeAdviseInfo::GetFormat does, so an unadvise names the same
// value as its advise: 0xC010 becomes -16368 in both.
int formatOf(UINT_PTR low) { return static_cast<std::int16_t>(static_cast<WORD>(low)); }

// Frees a block the client can no longer free; a handle that is no block is left alone.
void freeForClient(UINT_PTR block)
{
    if (block) {
        GlobalFree(static_cast<HGLOBAL>(block));
    }
}

// Acks `message` in its own lParam. When the client cannot be told, frees the ack and its atom and
// returns false; what else the client would have freed is the caller's. `reused` is set once the
// lParam belongs to the ack.
bool postReusedAck(HWND from, HWND client, UINT message, LPARAM lParam, UINT_PTR status, UINT_PTR atom,
                   bool* reused = nullptr)
{
    LPARAM out = ReuseDDElParam(lParam, message, WM_DDE_ACK, status, atom);
    // Set before the post, so that a caller's catch block does not acknowledge a second time with
    // an lParam that is already used up.
    if (reused) {
        *reused = true;
    }
    if (PostMessage(client, WM_DDE_ACK, from, out)) {
        return true;
    }
    FreeDDElParam(WM_DDE_ACK, out);
    GlobalDeleteAtom(static_cast<ATOM>(atom));
    return false;
}

} // namespace

AFX_IMPLEMENT_DYNAMIC(DdeServerConversation, afx::CWnd)

AFX_BEGIN_MESSAGE_MAP(DdeServerConversation, afx::CWnd)
AFX_ON_MESSAGE(WM_DESTROY, OnDestroy)
AFX_ON_MESSAGE(WM_CLOSE, OnClose)
AFX_ON_MESSAGE(WM_DDE_ACK, OnDdeAck)
AFX_ON_MESSAGE(WM_DDE_ADVISE, OnDdeAdvise)
AFX_ON_MESSAGE(WM_DDE_UNADVISE, OnDdeUnadvise)
AFX_ON_MESSAGE(WM_DDE_EXECUTE, OnDdeExecute)
AFX_ON_MESSAGE(WM_DDE_POKE, OnDdePoke)
AFX_ON_MESSAGE(WM_DDE_REQUEST, OnDdeRequest)
AFX_ON_MESSAGE(WM_DDE_TERMINATE, OnDdeTerminate)
AFX_END_MESSAGE_MAP()

DdeServerConversation::DdeServerConversation(HWND client, DdeTopic* topic) : m_topic(topic)
{
    m_output.m_client = client;
}

DdeServerConversation::~DdeServerConversation()
{
    if (m_hWnd) {
        DestroyWindow();
    }
}

bool DdeServerConversation::Create(std::string_view serviceName, OnTerminateCallback* callback)
{
    m_terminate = callback;
    if (!CreateEx(WS_EX_NOPARENTNOTIFY, afx::AfxRegisterWndClass(0), "DDE Server", 0, 0, 0, 0, 0, 0)) {
        return false;
    }
    m_output.m_server = m_hWnd;
    // These atoms are added for the acknowledgement and pass to the client with it; those of the
    // initiate message are not touched.
    ATOM app = GlobalAddAtom(serviceName);
    ATOM topic = GlobalAddAtom(m_topic->GetName());
    DWORD_PTR ignored = 0;
    // Sent and not posted, so the result tells here and now whether the client took the
    // acknowledgement.
    if (SendMessageTimeout(m_output.m_client, WM_DDE_ACK, m_hWnd, MAKELPARAM(app, topic), SMTO_NORMAL, INFINITE,
                           &ignored)) {
        m_connected = true;
    } else {
        // The client never got them.
        GlobalDeleteAtom(app);
        GlobalDeleteAtom(topic);
    }
    // True says only that the window exists; whether the client is there is told by m_connected.
    return true;
}

// Handlers call this before they unpack anything: the lParam is stored still packed, and the
// replay unpacks it.
bool DdeServerConversation::Hold(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_busy) {
        return false;
    }
    m_held.push_back(DdeMsg{message, wParam, lParam});
    return true;
}

DdeItem* DdeServerConversation::FindItem(ATOM atom)
{
    std::string name = GlobalGetAtomName(atom);
    // An atom without a name is an error, whereas a name the topic does not know gives null, which
    // callers answer with a refusal.
    if (name.empty()) {
        throw afx::CResourceException();
    }
    return m_topic->FindItem(name);
}

// On false the caller has nothing left to free: the message is either held whole or its atom has
// been deleted. Request and unadvise carry their two words in the lParam itself, so there is no
// packed memory to release.
bool DdeServerConversation::TakeItemMessage(UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR* low, UINT_PTR* atom)
{
    if (Hold(message, wParam, lParam)) {
        return false;
    }
    UnpackDDElParam(message, lParam, low, atom);
    if (!m_connected) {
        GlobalDeleteAtom(static_cast<ATOM>(*atom));
        return false;
    }
    return true;
}

LRESULT DdeServerConversation::Run(const DdeMsg& m)
{
    switch (m.message) {
    case WM_DDE_ACK: return OnDdeAck(m.wParam, m.lParam);
    case WM_DDE_ADVISE: return OnDdeAdvise(m.wParam, m.lParam);
    case WM_DDE_UNADVISE: return OnDdeUnadvise(m.wParam, m.lParam);
    case WM_DDE_EXECUTE: return OnDdeExecute(m.wParam, m.lParam);
    case WM_DDE_POKE: return OnDdePoke(m.wParam, m.lParam);
    case WM_DDE_REQUEST: return OnDdeRequest(m.wParam, m.lParam);
    default: return 0;
    }
}

void DdeServerConversation::OnRequestDone()
{
    m_busy = false;
    m_pendingItem = nullptr;
    // A replayed request may itself be answered later and set m_busy again. With a request and a
    // poke held, the poke then stays queued until that request is done.
    while (!m_held.empty() && !m_busy) {
        DdeMsg m = m_held.front();
        m_held.pop_front();
        try {
            Run(m);
        } catch (const std::exception& e) {
            // Runs inside an item's completion: report here and go on with the rest.
            afx::ErrorBox::Report(e);
        }
    }
}

void DdeServerConversation::DropAdvises()
{
    while (!m_advised.empty()) {
        DdeItem* item = m_advised.front();
        // An item advised twice is listed twice; both entries go at once, so the loop reaches each
        // item a single time.
        m_advised.erase(std::remove(m_advised.begin(), m_advised.end(), item), m_advised.end());
        item->RemoveAdvise(static_cast<int>(CF_TEXT), &m_output);
    }
}

void DdeServerConversation::End()
{
    // The item must forget the request first, or it could later answer a conversation that is
    // over.
    if (m_pendingItem) {
        m_pendingItem->DropRequests(&m_output);
        m_pendingItem = nullptr;
    }
    DropAdvises();
    m_connected = false;
    // Must be cleared before the loop below: with m_busy set, Hold would put each message back in
    // the queue and the loop would not end.
    m_busy = false;
    // Held messages are freed as for a conversation that is not connected.
    while (!m_held.empty()) {
        DdeMsg m = m_held.front();
        m_held.pop_front();
        try {
            Run(m);
        } catch (const std::exception& e) {
            afx::ErrorBox::Report(e);
        }
    }
}

LRESULT DdeServerConversation::OnDestroy(WPARAM, LPARAM)
{
    Default();
    // Posted in either state: it announces our own ending, or answers the client's terminate when
    // the server then destroys this window.
    PostMessage(m_output.m_client, WM_DDE_TERMINATE, m_hWnd, 0);
    if (m_connected) {
        End();
        if (m_terminate) {
            m_terminate->OnConvTerminate(this);
        }
    }
    return 0;
}

LRESULT DdeServerConversation::OnClose(WPARAM, LPARAM)
{
    return 0; // a client closing the server's windows must not end conversations under it
}

LRESULT DdeServerConversation::OnDdeTerminate(WPARAM, LPARAM)
{
    if (!m_connected) {
        return 0; // the client answering our own terminate
    }
    // Clears m_connected before the callback, so the WM_DESTROY that follows from it does not
    // report the end again.
    End();
    if (m_terminate) {
        m_terminate->OnConvTerminate(this); // may end and delete us: nothing after this
    }
    return 0;
}

LRESULT DdeServerConversation::OnDdeRequest(WPARAM wParam, LPARAM lParam)
{
    UINT_PTR format = 0;
    UINT_PTR atom = 0;
    if (!TakeItemMessage(WM_DDE_REQUEST, wParam, lParam, &format, &atom)) {
        return 0;
    }
    bool answered = false;
    try {
        DdeItem* item = FindItem(static_cast<ATOM>(atom));
        int r = item ? item->Request(formatOf(format), static_cast<ATOM>(atom), &m_output, &m_requestDone)
                     : DdeItem::kRefuse;
        // Set before the refusal is posted, so an exception from here on cannot lead to a second
        // answer.
        answered = true;
        if (r == DdeItem::kLater && !m_connected) {
            // The item ran a nested loop (a modal box) in which the conversation ended.
            item->DropRequests(&m_output);
        } else if (r == DdeItem::kLater) {
            // Later messages wait from here until OnRequestDone, and m_pendingItem lets End
            // withdraw the request.
            m_busy = true;
            m_pendingItem = item;
        } else if (r == DdeItem::kRefuse) {
            PostDdeAck(m_output, 0, atom, true);
        }
    } catch (...) {
        if (!answered) {
            PostDdeAck(m_output, 0, atom, true);
        }
        throw;
    }
    return 0;
}

LRESULT DdeServerConversation::OnDdeAdvise(WPARAM wParam, LPARAM lParam)
{
    if (Hold(WM_DDE_ADVISE, wParam, lParam)) {
        return 0;
    }
    UINT_PTR block = 0;
    UINT_PTR atom = 0;
    UnpackDDElParam(WM_DDE_ADVISE, lParam, &block, &atom);
    // Starts unowned because the options block remains the client's unless the advise is accepted.
    DdeAdviseInfo options(static_cast<HGLOBAL>(block), false);
    if (!m_connected) {
        options.SetOwns(true);
        GlobalDeleteAtom(static_cast<ATOM>(atom));
        FreeDDElParam(WM_DDE_ADVISE, lParam);
        options.Free();
        return 0;
    }
    bool acked = false;
    try {
        options.Lock();
        // A block too short for its header is refused without looking up the item.
        DdeItem* item = options.IsWellFormed() ? FindItem(static_cast<ATOM>(atom)) : nullptr;
        int r = item ? item->Advise(options, &m_output) : DdeItem::kRefuse;
        // End has already run DropAdvises, but this item was not yet in m_advised, so its new
        // advise has to be removed here.
        if (r != DdeItem::kRefuse && !m_connected) {
            item->RemoveAdvise(options.GetFormat(), &m_output); // ended inside the item's nested loop
            r = DdeItem::kRefuse;
        }
        WORD status = 0;
        if (r != DdeItem::kRefuse) {
            m_advised.push_back(item);
            status = DDE_FACK;
            // By the DDE rules a positive acknowledgement leaves the options block to the server,
            // a negative one to the client.
            options.SetOwns(true);
        }
        if (!postReusedAck(m_hWnd, m_output.m_client, WM_DDE_ADVISE, lParam, status, atom, &acked)) {
            options.SetOwns(true); // a refused block the client will never free
        } else if (r == DdeItem::kReady) {
            // The first data follows the acknowledgement, so the client learns that the link
            // stands before a value arrives. The block is still locked, which GetFormat needs.
            item->SendData(options.GetFormat(), &m_output);
        }
        options.Free();
    } catch (...) {
        // If SendData threw after a positive acknowledgement, acked is set and the destructor of
        // options frees the block. Otherwise the client gets a refusal, and only when that cannot
        // be posted is the block freed by hand, with ownership dropped first to avoid a double
        // free.
        if (!acked && !postReusedAck(m_hWnd, m_output.m_client, WM_DDE_ADVISE, lParam, 0, atom)) {
            options.SetOwns(false);
            options.Unlock();
            freeForClient(block);
        }
        throw;
    }
    return 0;
}

LRESULT DdeServerConversation::OnDdeUnadvise(WPARAM wParam, LPARAM lParam)
{
    UINT_PTR format = 0;
    UINT_PTR atom = 0;
    if (!TakeItemMessage(WM_DDE_UNADVISE, wParam, lParam, &format, &atom)) {
        return 0;
    }
    bool answered = false;
    try {
        DdeItem* item = FindItem(static_cast<ATOM>(atom));
        WORD status = 0;
        // The list entry goes only when the item confirms the removal; an unknown item or a link
        // that was not there gets a negative acknowledgement.
        if (item && item->RemoveAdvise(formatOf(format), &m_output)) {
            m_advised.erase(std::remove(m_advised.begin(), m_advised.end(), item), m_advised.end());
            status = DDE_FACK;
        }
        answered = true;
        PostDdeAck(m_output, status, atom, true);
    } catch (...) {
        if (!answered) {
            PostDdeAck(m_output, 0, atom, true);
        }
        throw;
    }
    return 0;
}

LRESULT DdeServerConversation::OnDdeAck(WPARAM wParam, LPARAM lParam)
{
    if (Hold(WM_DDE_ACK, wParam, lParam)) {
        return 0;
    }
    UINT_PTR status = 0;
    UINT_PTR atom = 0;
    UnpackDDElParam(WM_DDE_ACK, lParam, &status, &atom);
    DdeItem* item = nullptr;
    if (m_connected) {
        // The name has to be read before the atom is deleted below.
        std::string name = GlobalGetAtomName(static_cast<ATOM>(atom));
        item = name.empty() ? nullptr : m_topic->FindItem(name); // nothing to answer: an unknown atom is dropped
    }
    // Atom and packed parameter are released before the item is called, so an exception from OnAck
    // leaks neither.
    GlobalDeleteAtom(static_cast<ATOM>(atom));
    FreeDDElParam(WM_DDE_ACK, lParam);
    if (item) {
        item->OnAck((status & DDE_FACK) != 0, &m_output);
    }
    return 0;
}

LRESULT DdeServerConversation::OnDdeExecute(WPARAM wParam, LPARAM lParam)
{
    if (Hold(WM_DDE_EXECUTE, wParam, lParam)) {
        return 0;
    }
    if (!m_connected) {
        return 0;
    }
    // Execute passes the block handle itself as lParam, so nothing is unpacked.
    auto block = static_cast<HGLOBAL>(lParam);
    DdeCommands commands(block, false);
    bool answered = false;
    try {
        commands.Lock();
        // A copy of the text lets the block be unlocked before the command runs.
        std::string text = commands.GetText();
        commands.Unlock();
        bool accepted = m_topic->Execute(text) != 0;
        answered = true;
        // The acknowledgement returns the block's handle in the place of an atom, and the client
        // frees the block on receiving it.
        if (!PostDdeAck(m_output, accepted ? DDE_FACK : 0, block, false)) {
            freeForClient(block);
        }
    } catch (...) {
        if (!answered) {
            commands.Unlock();
            if (!PostDdeAck(m_output, 0, block, false)) {
                freeForClient(block);
            }
        }
        throw;
    }
    return 0;
}

LRESULT DdeServerConversation::OnDdePoke(WPARAM wParam, LPARAM lParam)
{
    if (Hold(WM_DDE_POKE, wParam, lParam)) {
        return 0;
    }
    UINT_PTR block = 0;
    UINT_PTR atom = 0;
    UnpackDDElParam(WM_DDE_POKE, lParam, &block, &atom);
    DdePokeInfo poke(static_cast<HGLOBAL>(block), false);
    if (!m_connected) {
        GlobalDeleteAtom(static_cast<ATOM>(atom));
        FreeDDElParam(WM_DDE_POKE, lParam);
        // The release flag lies inside the block, so it must be locked before ownership can be
        // decided.
        poke.Lock();
        poke.SetOwns(poke.IsWellFormed() && poke.GetRelease());
        poke.Free();
        return 0;
    }
    bool acked = false;
    try {
        poke.Lock();
        // Read now, while the block is locked, because ownership is settled only after the unlock.
        bool release = poke.IsWellFormed() && poke.GetRelease();
        DdeItem* item = poke.IsWellFormed() ? FindItem(static_cast<ATOM>(atom)) : nullptr;
        bool accepted = item && item->OnPoke(poke);
        // Unlocked before the acknowledgement, since the client may free the block as soon as it
        // receives one.
        poke.Unlock();
        if (postReusedAck(m_hWnd, m_output.m_client, WM_DDE_POKE, lParam, accepted ? DDE_FACK : 0, atom, &acked)) {
            // Accepted with the release flag set, the block is freed here; accepted without it, or
            // refused, it stays the client's.
            poke.SetOwns(accepted && release);
        } else {
            poke.SetOwns(true); // the client will free neither the atom nor the block
        }
        poke.Free();
    } catch (...) {
        // Ownership is dropped first, so the destructor cannot free a block that the client or
        // freeForClient is about to free.
        poke.SetOwns(false);
        poke.Unlock();
        if (!acked && !postReusedAck(m_hWnd, m_output.m_client, WM_DDE_POKE, lParam, 0, atom)) {
            freeForClient(block);
        }
        throw;
    }
    return 0;
}
