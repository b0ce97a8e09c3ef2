#include "platform/win/session.h"

#include "platform/session/arena.h"
#include "platform/session/connection.h"
#include "platform/session/paths.h"
#include "platform/win/router.h"
#include "platform/win/sharedstore.h"
#include "platform/win/threadqueue.h"
#include "platform/win/peerhub.h"
#include "platform/win/tick.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unistd.h>
#include <map>
#include <mutex>
#include <set>

namespace win {

namespace detail {

namespace {

using session::Op;
using session::Reader;
using session::Writer;

WindowInfo FromRecord(const session::WindowRecord& r)
{
    WindowInfo i;
    i.hwnd = r.hwnd;
    i.className = r.className;
    i.title = r.title;
    i.style = r.style;
    i.parent = r.parent;
    i.threadId = r.tid;
    i.processId = r.pid;
    return i;
}

constexpr UINT kDdeFirst = 0x03E0;
constexpr UINT kDdeLast = 0x03E8;

bool IsDdeLink(UINT msg)
{
    return msg > kDdeFirst && msg <= kDdeLast; // WM_DDE_INITIATE opens nothing by itself
}

// A window handle given out after the broker was lost, so this process's own windows go on.
constexpr HWND kOrphanHandles = 0xF0000000u;

// Windows of other processes are reached over direct sockets (PeerHub) once the broker has said
// which process owns them; the broker keeps the registry, atoms and blocks. Posts are one-way.
// Both ends of every DDE link across processes are remembered here, so that a peer's end (its
// socket closing) or the broker's loss ends the conversation for the local window.
class SessionRouter final : public WindowRouter,
                            public SharedStore,
                            public session::Connection::Handler,
                            public PeerHub::Handler {
public:
    bool Open(const std::string& dir, std::string* error)
    {
        int timeoutMs = session::Connection::kDefaultTimeoutMs;
        if (const char* t = std::getenv("QB_SESSION_TIMEOUT_MS"); t && std::atoi(t) > 0) {
            timeoutMs = std::atoi(t);
        }
        m_conn = std::shared_ptr<session::Connection>(session::Connection::Open(dir, this, true, error, timeoutMs));
        if (!m_conn) {
            return false;
        }
        if (int fd = m_conn->TakeArenaFd(); fd >= 0) {
            std::string arenaError;
            m_arena = session::Arena::Attach(fd, &arenaError); // null: the broker keeps them
        }
        m_hub = std::make_unique<PeerHub>(dir, this);
        std::string hubError;
        if (!m_hub->Start(&hubError)) {
            m_hub.reset(); // everything goes through the broker then
        }
        return true;
    }

    ~SessionRouter() override { Close(); }

    // The hub first: its thread calls into this router; then the broker (its loss stops the hub).
    void Close()
    {
        if (m_hub) {
            m_hub->Stop();
        }
        m_conn.reset();
    }

    // WindowRouter
    HWND NewHandle() override
    {
        std::lock_guard lock(m_handleMutex);
        if (m_next == m_end) {
            if (!m_conn->Alive()) {
                return m_orphan++;
            }
            CallRead(Writer(Op::AllocHandles, 0), [this](Reader& r) {
                std::uint32_t first = r.U32();
                std::uint32_t count = r.U32();
                m_next = first;
                m_end = first + count;
            });
            if (m_next == m_end) {
                return m_conn->Alive() ? 0 : m_orphan++;
            }
        }
        return m_next++;
    }

    void Publish(const WindowInfo& info) override
    {
        if (!m_conn->Alive()) {
            return;
        }
        session::WindowRecord rec;
        rec.hwnd = info.hwnd;
        rec.pid = info.processId;
        rec.tid = info.threadId;
        rec.style = info.style;
        rec.parent = info.parent;
        rec.className = info.className;
        rec.title = info.title;
        // Answered, so the window is known session-wide once CreateWindow returns.
        Writer w(Op::Publish, 0);
        w.Record(rec);
        OkCall(std::move(w));
    }

    void Withdraw(HWND hwnd) override
    {
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_links, [hwnd](const auto& l) { return l.first.first == hwnd; });
        }
        if (!m_conn->Alive()) {
            return;
        }
        Writer w(Op::Withdraw, 0);
        w.U32(hwnd);
        OkCall(std::move(w));
    }

    bool Lookup(HWND hwnd, WindowInfo* info) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_dead.count(hwnd) != 0) {
                return false; // a handle is never given out twice in a session
            }
        }
        Writer w(Op::Lookup, 0);
        w.U32(hwnd);
        bool found = false;
        CallRead(std::move(w), [&](Reader& r) {
            if (r.U8() != 0) {
                *info = FromRecord(r.Record());
                found = true;
            }
        });
        std::lock_guard lock(m_mutex);
        if (found && RecentlyGone(static_cast<int>(info->processId))) {
            found = false; // its socket closed before the broker heard of the end
        }
        if (found) {
            m_remote[hwnd] = static_cast<int>(info->processId);
        } else {
            m_remote.erase(hwnd);
        }
        return found;
    }

    bool Post(const MSG& m) override
    {
        // A window the broker said is gone before now must not look alive here: the one-way post
        // would report success for it and whoever owns its atoms and blocks would never free them.
        // With the arena's count of the notices sent here, that costs no system call.
        if (m_arena && m_conn->NoticeSlot() != 0) {
            m_conn->CaughtUpTo(m_arena->Notices(m_conn->NoticeSlot()));
        } else {
            m_conn->CaughtUp();
        }
        int pid = Resolve(m.hwnd);
        if (pid == 0) {
            return false;
        }
        TrackOutgoing(m.hwnd, m.message, m.wParam, pid);
        if (m_hub && m_hub->Post(pid, m)) {
            return true;
        }
        // No direct path to that process: the broker relays it and says whether it lives.
        Writer w(Op::Post, 0);
        w.U32(m.hwnd).U32(m.message).U64(m.wParam).I64(m.lParam);
        return OkCall(std::move(w)) != 0;
    }

    bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT* result) override
    {
        int pid = Resolve(hwnd);
        if (pid == 0) {
            return false;
        }
        TrackOutgoing(hwnd, msg, wParam, pid);
        auto reply = std::make_shared<SendReply>();
        reply->sender = CurrentQueue();
        auto finish = [reply](bool ok, LRESULT r) {
            reply->result = r;
            reply->ok = ok;
            reply->done.store(true, std::memory_order_release);
            reply->sender->Wake();
        };
        if (m_hub) {
            MSG m{hwnd, msg, wParam, lParam, 0};
            if (std::uint32_t token = m_hub->Send(pid, m, flags, finish); token != 0) {
                if (!m_hub->Await(pid, *reply, timeoutMs)) {
                    m_hub->Forget(pid, token);
                    return false;
                }
                *result = reply->result;
                return reply->ok;
            }
        }
        std::uint32_t id = m_conn->NextId();
        Writer w(Op::Send, id);
        w.U32(hwnd).U32(msg).U64(wParam).I64(lParam).U32(flags & session::kSendAbortIfHung);
        bool issued = m_conn->CallAsync(id, w.Frame(), [finish](bool ok, const std::vector<std::uint8_t>& body) {
            bool handled = false;
            LRESULT r = 0;
            if (ok) {
                try {
                    Reader rd(body.data(), body.size());
                    rd.ReadOp();
                    rd.U32();
                    handled = rd.U8() != 0;
                    r = static_cast<LRESULT>(rd.I64());
                } catch (const session::WireError&) {
                    handled = false;
                }
            }
            finish(handled, r);
        });
        if (!issued) {
            return false;
        }
        if (!WaitForReply(*reply, timeoutMs)) {
            m_conn->Forget(id);
            return false;
        }
        *result = reply->result;
        return reply->ok;
    }

    std::vector<WindowInfo> TopLevel(bool* ok) override
    {
        std::vector<WindowInfo> out;
        std::uint64_t after = 0;
        // Page by page: a long list must not exceed one frame.
        do {
            Writer w(Op::TopLevel, 0);
            w.U64(after);
            *ok = CallRead(std::move(w), [&](Reader& r) {
                for (std::uint32_t n = r.U32(); n > 0; --n) {
                    out.push_back(FromRecord(r.Record()));
                }
                after = r.AtEnd() ? 0 : r.U64();
            });
        } while (*ok && after != 0);
        if (!*ok) {
            out.clear();
            return out;
        }
        // A broadcast goes to each of them next: their owners are known now.
        const int self = static_cast<int>(::getpid());
        std::lock_guard lock(m_mutex);
        for (const auto& w : out) {
            int pid = static_cast<int>(w.processId);
            if (pid != self && !RecentlyGone(pid)) {
                m_remote[w.hwnd] = pid;
            }
        }
        return out;
    }

    // SharedStore
    ATOM AddAtom(const std::string& name) override
    {
        if (name.empty() || name.size() > 255) {
            return 0;
        }
        if (m_arena) {
            return m_arena->AddAtom(name);
        }
        Writer w(Op::AtomAdd, 0);
        w.Str(name);
        return static_cast<ATOM>(OkCall(std::move(w)));
    }
    ATOM FindAtom(const std::string& name) override
    {
        if (name.empty() || name.size() > 255) {
            return 0;
        }
        if (m_arena) {
            return m_arena->FindAtom(name);
        }
        Writer w(Op::AtomFind, 0);
        w.Str(name);
        return static_cast<ATOM>(OkCall(std::move(w)));
    }
    bool AtomName(ATOM atom, std::string* name) override
    {
        if (m_arena) {
            return m_arena->AtomName(atom, name);
        }
        Writer w(Op::AtomName, 0);
        w.U32(atom);
        bool found = false;
        CallRead(std::move(w), [&](Reader& r) {
            found = r.U8() != 0;
            *name = r.Str();
        });
        return found;
    }
    bool DeleteAtom(ATOM atom) override
    {
        if (m_arena) {
            return m_arena->DeleteAtom(atom);
        }
        Writer w(Op::AtomDelete, 0);
        w.U32(atom);
        return OkCall(std::move(w)) != 0;
    }
    HGLOBAL Alloc(std::uint32_t size) override
    {
        if (m_arena) {
            return m_arena->Alloc(size);
        }
        Writer w(Op::MemAlloc, 0);
        w.U32(0).U32(size);
        return OkCall(std::move(w));
    }
    bool Read(HGLOBAL block, std::vector<std::uint8_t>* bytes) override
    {
        if (UsesArena(block)) {
            std::uint32_t size = 0;
            const std::uint8_t* p = m_arena->Data(block, &size);
            if (p) {
                bytes->assign(p, p + size);
            }
            return p != nullptr;
        }
        Writer w(Op::MemRead, 0);
        w.U32(block);
        bool found = false;
        CallRead(std::move(w), [&](Reader& r) {
            found = r.U8() != 0;
            *bytes = r.Blob();
        });
        return found;
    }
    bool Write(HGLOBAL block, const std::vector<std::uint8_t>& bytes) override
    {
        if (UsesArena(block)) {
            std::uint32_t size = 0;
            std::uint8_t* p = m_arena->Data(block, &size);
            if (p) {
                std::memcpy(p, bytes.data(), std::min<std::size_t>(size, bytes.size()));
            }
            return p != nullptr;
        }
        // Answered: the message that hands the block on may take the direct path, and its reader
        // must find the new bytes at the broker.
        Writer w(Op::MemWrite, 0);
        w.U32(block).Blob(bytes.data(), bytes.size());
        return OkCall(std::move(w)) != 0;
    }
    bool Free(HGLOBAL block) override
    {
        if (UsesArena(block)) {
            return m_arena->Free(block);
        }
        Writer w(Op::MemFree, 0);
        w.U32(block);
        return OkCall(std::move(w)) != 0;
    }
    std::uint32_t Size(HGLOBAL block) override
    {
        if (UsesArena(block)) {
            return m_arena->Size(block);
        }
        Writer w(Op::MemSize, 0);
        w.U32(block);
        return OkCall(std::move(w));
    }
    std::vector<std::uint8_t>* Direct(HGLOBAL) override { return nullptr; }
    std::uint8_t* Mapped(HGLOBAL block) override { return UsesArena(block) ? m_arena->Data(block) : nullptr; }
    bool Counts(DWORD* atoms, DWORD* blocks, DWORD* windows, DWORD* clients) override
    {
        return CallRead(Writer(Op::Stats, 0), [&](Reader& r) {
            *atoms = r.U32();
            *blocks = r.U32();
            *windows = r.U32();
            *clients = r.U32();
        });
    }

    // Connection::Handler (the broker's reader thread)
    void OnPost(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) override
    {
        Deliver(0, MSG{hwnd, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), GetTickCount()});
    }

    void OnSend(std::uint32_t token, std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp,
                std::uint32_t flags) override
    {
        std::weak_ptr<session::Connection> weak = m_conn;
        Service(0, MSG{hwnd, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), GetTickCount()}, flags,
                [weak, token](LRESULT r, bool handled) {
                    if (auto conn = weak.lock()) {
                        Writer w(Op::Reply, 0);
                        w.U32(token).I64(r).U8(handled ? 1 : 0);
                        conn->Write(w.Frame());
                    }
                });
    }

    void OnWindowGone(std::uint32_t hwnd) override
    {
        std::lock_guard lock(m_mutex);
        m_remote.erase(hwnd);
        // Remembered, so that posts to it (a partner that died mid-conversation) ask the broker no more.
        if (m_dead.insert(hwnd).second) {
            m_deadOrder.push_back(hwnd);
            if (m_deadOrder.size() > kDeadRemembered) {
                m_dead.erase(m_deadOrder.front());
                m_deadOrder.pop_front();
            }
        }
    }

    // Without the broker nothing of the session can be trusted: the direct sockets close (their
    // peers end theirs with this process in turn) and every conversation with another process
    // ends as if that process had died.
    void OnLost() override
    {
        // The sockets close first: a local window answering its end must not reach the partner,
        // which ends the link on its own.
        if (m_hub) {
            m_hub->Stop();
        }
        EndLinks([](int) { return true; });
    }

    std::size_t OwnerReads() { return m_hub ? m_hub->OwnerReadCount() : 0; }

    // PeerHub::Handler (the hub thread)
    std::shared_ptr<ThreadQueue> OnPeerPost(int pid, const MSG& msg) override { return Deliver(pid, msg); }

    std::shared_ptr<ThreadQueue> OnPeerSend(int pid, const MSG& msg, UINT flags, PeerHub::ReplyFn reply) override
    {
        return Service(pid, msg, flags, std::move(reply));
    }

    void OnPeerGone(int pid) override
    {
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_remote, [pid](const auto& e) { return e.second == pid; });
            m_gone[pid] = std::chrono::steady_clock::now();
        }
        EndLinks([pid](int linkPid) { return linkPid == pid; });
    }

private:
    // A process whose direct socket closed a moment ago: the broker may not have heard yet, and
    // its windows must not look alive meanwhile. (A number given to a new process much later is
    // that process's.) Under m_mutex.
    bool RecentlyGone(int pid)
    {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(m_gone, [now](const auto& e) { return now - e.second > std::chrono::seconds(10); });
        return m_gone.count(pid) != 0;
    }

    bool UsesArena(HGLOBAL block) const { return m_arena && session::Arena::IsBlockHandle(block); }

    // The process owning a window of another process: from what was looked up before, else
    // from the broker. 0 when no live window has that handle.
    int Resolve(HWND hwnd)
    {
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_remote.find(hwnd); it != m_remote.end()) {
                return it->second;
            }
        }
        WindowInfo info;
        return Lookup(hwnd, &info) ? static_cast<int>(info.processId) : 0;
    }

    void TrackOutgoing(HWND to, UINT msg, WPARAM wp, int pid)
    {
        HWND from = static_cast<HWND>(wp);
        if (!IsDdeLink(msg) || !IsLocalWindowAlive(from)) {
            return;
        }
        std::lock_guard lock(m_mutex);
        m_links[{from, to}] = pid;
    }

    void TrackIncoming(int pid, const MSG& m)
    {
        if (!IsDdeLink(m.message)) {
            return;
        }
        std::pair<HWND, HWND> link{m.hwnd, static_cast<HWND>(m.wParam)};
        std::lock_guard lock(m_mutex);
        if (m.message == WM_DDE_TERMINATE) {
            m_links.erase(link); // the partner ended it
        } else if (pid != 0) {
            m_links[link] = pid;
        }
    }

    // Posts WM_DDE_TERMINATE to each local window on behalf of the partners that match.
    template <class Match>
    void EndLinks(Match match)
    {
        std::vector<std::pair<HWND, HWND>> ended;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_links.begin(); it != m_links.end();) {
                if (match(it->second)) {
                    ended.push_back(it->first);
                    it = m_links.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto [local, remote] : ended) {
            if (auto q = LocalWindowQueue(local)) {
                q->Post(MSG{local, WM_DDE_TERMINATE, static_cast<WPARAM>(remote), 0, GetTickCount()});
            }
        }
    }

    // Both return the queue the message went to.
    std::shared_ptr<ThreadQueue> Deliver(int pid, const MSG& m)
    {
        TrackIncoming(pid, m);
        auto q = LocalWindowQueue(m.hwnd);
        if (q) {
            q->Post(m);
        }
        return q;
    }

    std::shared_ptr<ThreadQueue> Service(int pid, const MSG& m, UINT flags, PeerHub::ReplyFn reply)
    {
        TrackIncoming(pid, m);
        auto q = LocalWindowQueue(m.hwnd);
        if (!q || ((flags & SMTO_ABORTIFHUNG) != 0 && q->IsHung())) {
            reply(0, false);
            return nullptr;
        }
        auto sent = std::make_shared<SendReply>();
        SendReply* self = sent.get(); // onDone runs while the reply is alive
        sent->onDone = [reply = std::move(reply), self](LRESULT r) { reply(r, self->ok); };
        q->PushSent(SentMessage{m.hwnd, m.message, m.wParam, m.lParam, std::move(sent)});
        return q;
    }

    // A request with a fresh id; the reply body in *body. False when lost or refused.
    bool Call(Writer&& w, std::vector<std::uint8_t>* body)
    {
        // The id is fixed after construction: rebuild the frame with a real id.
        std::uint32_t id = m_conn->NextId();
        auto frame = w.Frame();
        frame[5] = static_cast<std::uint8_t>(id);
        frame[6] = static_cast<std::uint8_t>(id >> 8);
        frame[7] = static_cast<std::uint8_t>(id >> 16);
        frame[8] = static_cast<std::uint8_t>(id >> 24);
        return m_conn->Call(id, frame, body);
    }

    // Hands the reply, past its op and id, to read; false when the call was lost or its reply
    // too short, so a broken answer is a failed call rather than an exception in the caller.
    template <class Read>
    bool CallRead(Writer&& w, Read&& read)
    {
        std::vector<std::uint8_t> body;
        if (!Call(std::move(w), &body)) {
            return false;
        }
        try {
            Reader r(body.data(), body.size());
            r.ReadOp();
            r.U32();
            read(r);
            return true;
        } catch (const session::WireError&) {
            return false;
        }
    }

    // For replies of the form Ok(u32): the value, 0 when lost.
    std::uint32_t OkCall(Writer&& w)
    {
        std::uint32_t value = 0;
        CallRead(std::move(w), [&](Reader& r) { value = r.U32(); });
        return value;
    }

    std::shared_ptr<session::Connection> m_conn;
    std::unique_ptr<PeerHub> m_hub;
    std::unique_ptr<session::Arena> m_arena; // atoms and blocks without asking the broker
    std::mutex m_handleMutex;
    HWND m_next = 0;
    HWND m_end = 0;
    HWND m_orphan = kOrphanHandles;
    std::mutex m_mutex;                           // guards the maps and sets below; held around nothing else
    std::map<HWND, int> m_remote;                 // windows of other processes known alive -> owning process
    std::map<std::pair<HWND, HWND>, int> m_links; // (local, remote) DDE link -> remote process
    std::map<int, std::chrono::steady_clock::time_point> m_gone; // processes whose socket closed
    static constexpr std::size_t kDeadRemembered = 4096;
    std::set<HWND> m_dead;        // windows of other processes the broker said are gone, the latest
    std::deque<HWND> m_deadOrder; // kDeadRemembered of them, oldest first
};

struct SessionSlot {
    std::mutex mutex;
    std::shared_ptr<SessionRouter> router;
};

SessionSlot& TheSessionSlot()
{
    static SessionSlot* s = new SessionSlot;
    return *s;
}

} // namespace

std::size_t SessionOwnerReads()
{
    auto& s = TheSessionSlot();
    std::lock_guard lock(s.mutex);
    return s.router ? s.router->OwnerReads() : 0;
}

} // namespace detail

using namespace detail;

bool ConnectSession(const std::string& dir, std::string* error)
{
    std::string ignored;
    if (!error) {
        error = &ignored;
    }
    auto& s = TheSessionSlot();
    std::lock_guard lock(s.mutex);
    if (s.router) {
        return true;
    }
    if (LocalWindowCount() != 0) {
        *error = "connect to the session before creating windows";
        return false;
    }
    auto router = std::make_shared<SessionRouter>();
    if (!router->Open(dir.empty() ? session::DefaultDir() : dir, error)) {
        return false;
    }
    s.router = router;
    SetRouter(router);
    SetStore(router);
    return true;
}

void DisconnectSession()
{
    std::shared_ptr<SessionRouter> router;
    {
        auto& s = TheSessionSlot();
        std::lock_guard lock(s.mutex);
        router = std::move(s.router);
    }
    if (!router) {
        return;
    }
    SetRouter(nullptr);
    SetStore(nullptr);
    router->Close();
}

bool SessionConnected()
{
    auto& s = TheSessionSlot();
    std::lock_guard lock(s.mutex);
    return s.router != nullptr;
}

SessionCounts GetSessionCounts()
{
    SessionCounts c;
    Store()->Counts(&c.atoms, &c.blocks, &c.windows, &c.clients);
    return c;
}

} // namespace win
