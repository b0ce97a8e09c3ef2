#include "platform/win/session.h"

#include "platform/session/connection.h"
#include "platform/session/paths.h"
#include "platform/win/router.h"
#include "platform/win/sharedstore.h"
#include "platform/win/threadqueue.h"
#include "platform/win/tick.h"

#include <mutex>

namespace win {

namespace detail {

namespace {

using session::Op;
using session::Reader;
using session::Writer;

WindowInfo fromRecord(const session::WindowRecord& r)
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

// Routes to the broker whatever this process does not own, and keeps atoms and blocks there.
class SessionRouter final : public WindowRouter, public SharedStore, public session::Connection::Handler {
public:
    bool Open(const std::string& dir, std::string* error)
    {
        conn_ = std::shared_ptr<session::Connection>(session::Connection::Open(dir, this, true, error));
        return conn_ != nullptr;
    }

    void Close() { conn_.reset(); }

    // WindowRouter
    HWND NewHandle() override
    {
        std::lock_guard lock(handleMutex_);
        if (next_ == end_) {
            callRead(Writer(Op::AllocHandles, 0), [this](Reader& r) {
                std::uint32_t first = r.U32();
                std::uint32_t count = r.U32();
                next_ = first;
                end_ = first + count;
            });
            if (next_ == end_) {
                return 0;
            }
        }
        return next_++;
    }

    void Publish(const WindowInfo& info) override
    {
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
        okCall(std::move(w));
    }

    void Withdraw(HWND hwnd) override
    {
        Writer w(Op::Withdraw, 0);
        w.U32(hwnd);
        okCall(std::move(w));
    }

    bool Lookup(HWND hwnd, WindowInfo* info) override
    {
        Writer w(Op::Lookup, 0);
        w.U32(hwnd);
        bool found = false;
        callRead(std::move(w), [&](Reader& r) {
            if (r.U8() != 0) {
                *info = fromRecord(r.Record());
                found = true;
            }
        });
        return found;
    }

    bool Post(const MSG& m) override
    {
        Writer w(Op::Post, 0);
        w.U32(m.hwnd).U32(m.message).U64(m.wParam).I64(m.lParam);
        return okCall(std::move(w)) != 0;
    }

    bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) override
    {
        auto reply = std::make_shared<SendReply>();
        reply->sender = CurrentQueue();
        std::uint32_t id = conn_->NextId();
        Writer w(Op::Send, id);
        w.U32(hwnd).U32(msg).U64(wParam).I64(lParam);
        bool issued = conn_->CallAsync(id, w.Frame(), [reply](bool ok, const std::vector<std::uint8_t>& body) {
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
            reply->result = r;
            reply->ok = handled;
            reply->done.store(true, std::memory_order_release);
            reply->sender->Wake();
        });
        if (!issued) {
            return false;
        }
        if (!WaitForReply(*reply, timeoutMs)) {
            conn_->Forget(id);
            return false;
        }
        *result = reply->result;
        return reply->ok;
    }

    std::vector<WindowInfo> TopLevel(bool* ok) override
    {
        std::vector<WindowInfo> out;
        *ok = callRead(Writer(Op::TopLevel, 0), [&](Reader& r) {
            for (std::uint32_t n = r.U32(); n > 0; --n) {
                out.push_back(fromRecord(r.Record()));
            }
        });
        if (!*ok) {
            out.clear();
        }
        return out;
    }

    // SharedStore
    ATOM AddAtom(const std::string& name) override
    {
        if (name.empty() || name.size() > 255) {
            return 0;
        }
        Writer w(Op::AtomAdd, 0);
        w.Str(name);
        return static_cast<ATOM>(okCall(std::move(w)));
    }
    ATOM FindAtom(const std::string& name) override
    {
        if (name.empty() || name.size() > 255) {
            return 0;
        }
        Writer w(Op::AtomFind, 0);
        w.Str(name);
        return static_cast<ATOM>(okCall(std::move(w)));
    }
    bool AtomName(ATOM atom, std::string* name) override
    {
        Writer w(Op::AtomName, 0);
        w.U32(atom);
        bool found = false;
        callRead(std::move(w), [&](Reader& r) {
            found = r.U8() != 0;
            *name = r.Str();
        });
        return found;
    }
    bool DeleteAtom(ATOM atom) override
    {
        Writer w(Op::AtomDelete, 0);
        w.U32(atom);
        return okCall(std::move(w)) != 0;
    }
    HGLOBAL Alloc(std::uint32_t size) override
    {
        Writer w(Op::MemAlloc, 0);
        w.U32(0).U32(size);
        return okCall(std::move(w));
    }
    bool Read(HGLOBAL block, std::vector<std::uint8_t>* bytes) override
    {
        Writer w(Op::MemRead, 0);
        w.U32(block);
        bool found = false;
        callRead(std::move(w), [&](Reader& r) {
            found = r.U8() != 0;
            *bytes = r.Blob();
        });
        return found;
    }
    bool Write(HGLOBAL block, const std::vector<std::uint8_t>& bytes) override
    {
        // Not waited for: this connection's later requests (the post that hands the block on)
        // reach the broker after it, so no reader can see the old bytes. Its answer is dropped.
        Writer w(Op::MemWrite, 0);
        w.U32(block).Blob(bytes.data(), bytes.size());
        return conn_->Write(w.Frame());
    }
    bool Free(HGLOBAL block) override
    {
        Writer w(Op::MemFree, 0);
        w.U32(block);
        return okCall(std::move(w)) != 0;
    }
    std::uint32_t Size(HGLOBAL block) override
    {
        Writer w(Op::MemSize, 0);
        w.U32(block);
        return okCall(std::move(w));
    }
    std::vector<std::uint8_t>* Direct(HGLOBAL) override { return nullptr; }
    bool Counts(DWORD* atoms, DWORD* blocks, DWORD* windows, DWORD* clients) override
    {
        return callRead(Writer(Op::Stats, 0), [&](Reader& r) {
            *atoms = r.U32();
            *blocks = r.U32();
            *windows = r.U32();
            *clients = r.U32();
        });
    }

    // Connection::Handler (reader thread)
    void OnPost(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) override
    {
        if (auto q = LocalWindowQueue(hwnd)) {
            q->Post(MSG{hwnd, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), GetTickCount()});
        }
    }

    void OnSend(std::uint32_t token, std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) override
    {
        auto reply = std::make_shared<SendReply>();
        std::weak_ptr<session::Connection> weak = conn_;
        reply->onDone = [weak, token](LRESULT r) {
            if (auto conn = weak.lock()) {
                Writer w(Op::Reply, 0);
                w.U32(token).I64(r);
                conn->Write(w.Frame());
            }
        };
        auto q = LocalWindowQueue(hwnd);
        if (!q) {
            reply->onDone(0);
            return;
        }
        q->PushSent(SentMessage{hwnd, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), reply});
    }

    void OnLost() override {}

private:
    // A request with a fresh id; the reply body in *body. False when lost or refused.
    bool call(Writer&& w, std::vector<std::uint8_t>* body)
    {
        // The id is fixed after construction: rebuild the frame with a real id.
        std::uint32_t id = conn_->NextId();
        auto frame = w.Frame();
        frame[5] = static_cast<std::uint8_t>(id);
        frame[6] = static_cast<std::uint8_t>(id >> 8);
        frame[7] = static_cast<std::uint8_t>(id >> 16);
        frame[8] = static_cast<std::uint8_t>(id >> 24);
        return conn_->Call(id, frame, body);
    }

    // Hands the reply, past its op and id, to read; false when the call was lost or its reply
    // too short, so a broken answer is a failed call rather than an exception in the caller.
    template <class Read>
    bool callRead(Writer&& w, Read&& read)
    {
        std::vector<std::uint8_t> body;
        if (!call(std::move(w), &body)) {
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
    std::uint32_t okCall(Writer&& w)
    {
        std::uint32_t value = 0;
        callRead(std::move(w), [&](Reader& r) { value = r.U32(); });
        return value;
    }

    std::shared_ptr<session::Connection> conn_;
    std::mutex handleMutex_;
    HWND next_ = 0;
    HWND end_ = 0;
};

struct SessionSlot {
    std::mutex mutex;
    std::shared_ptr<SessionRouter> router;
};

SessionSlot& sessionSlot()
{
    static SessionSlot* s = new SessionSlot;
    return *s;
}

} // namespace

} // namespace detail

using namespace detail;

bool ConnectSession(const std::string& dir, std::string* error)
{
    std::string ignored;
    if (!error) {
        error = &ignored;
    }
    auto& s = sessionSlot();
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
        auto& s = sessionSlot();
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
    auto& s = sessionSlot();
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
