#pragma once

// One process's connection to the session broker. A reader thread takes the broker's frames:
// replies go to the request that waits for them, messages for this process's windows go to the
// Handler (on the reader thread: it must only queue them). Writes may come from any thread.
// Every wait for the broker is bounded: a broker that does not answer within the call time-out
// is taken as lost (the socket is shut, every waiting request fails, Handler::OnLost runs once).

#include "platform/session/wire.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace session {

class Connection {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnPost(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) = 0;
        virtual void OnSend(std::uint32_t token, std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp,
                            std::int64_t lp, std::uint32_t flags) = 0;
        // A window of another process went away.
        virtual void OnWindowGone(std::uint32_t) {}
        // The broker went away; every request still waiting has failed.
        virtual void OnLost() = 0;
    };

    static constexpr int kDefaultTimeoutMs = 5000;

    // Connects to the broker of dir, starting the broker program when none answers (and
    // startBroker). Null with a reason on failure (for a refused peer: the broker's reason).
    // timeoutMs bounds the hello and every later call.
    static std::unique_ptr<Connection> Open(const std::string& dir, Handler* handler, bool startBroker,
                                            std::string* error, int timeoutMs = kDefaultTimeoutMs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::uint32_t NextId();
    // A frame without reply. False once the connection is lost.
    bool Write(const std::vector<std::uint8_t>& frame);
    // Sends a request and waits for its reply body, at most the call time-out. False when lost
    // (a time-out loses the connection).
    bool Call(std::uint32_t id, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>* reply);
    // Sends a request whose reply goes to done (on the reader thread; ok false when lost).
    bool CallAsync(std::uint32_t id, const std::vector<std::uint8_t>& frame,
                   std::function<void(bool ok, const std::vector<std::uint8_t>& body)> done);
    // Drops the wait for a reply (a time-out): a late reply is ignored.
    void Forget(std::uint32_t id);
    bool Alive();
    // Returns once everything the broker sent before the call has been handed to the Handler
    // (a window it said is gone is known gone). Not on the reader thread (true at once there).
    bool CaughtUp();
    // The same for the window-gone notices when the broker counts them in the arena: returns at
    // once when the handled ones reach published (the arena's count for NoticeSlot()), else waits
    // for them, at most the call time-out. False on that time-out.
    bool CaughtUpTo(std::uint32_t published);
    // This process's slot of notice counts in the arena (from the hello), 0 when none.
    std::uint32_t NoticeSlot() const { return m_noticeSlot; }
    // Gives the broker up: the reader ends and everything waiting fails (OnLost runs).
    void Abandon();
    // The broker's process (from the socket), 0 when unknown.
    int BrokerPid() const;
    // The session arena's descriptor that came with the hello (the caller owns it), or -1.
    int TakeArenaFd();

private:
    Connection(int fd, Handler* handler, int timeoutMs);
    void ReadLoop();
    void Fail();

    int m_fd;
    Handler* m_handler;
    const int m_timeoutMs;
    std::mutex m_writeMutex;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_lost = false;
    std::uint32_t m_nextId = 1;
    std::map<std::uint32_t, std::function<void(bool, const std::vector<std::uint8_t>&)>> m_pending;
    std::thread m_reader;
    int m_arenaFd = -1;                 // guarded by m_mutex
    std::atomic<bool> m_reading{false}; // a read and the handling of its frames
    std::atomic<std::uint64_t> m_readGeneration{0};
    std::atomic<bool> m_readerDone{false};
    std::uint32_t m_noticeSlot = 0;              // set before the connection is handed out
    std::atomic<std::uint32_t> m_noticesHandled{0};
    std::atomic<int> m_noticeWaiters{0};
    std::condition_variable m_noticeCv;          // with m_mutex
};

} // namespace session
