#pragma once

// Internal: the message queue and waiting state of one thread.
//
// Lock order: a queue's lock may be held while the window table's lock is taken (TakePosted asks
// whether a window still lives), never the other way round; nothing else is taken under either.
// Debug builds assert it. A post wakes the owning thread only when it sleeps (one futex wake or
// one driver wake); the owner takes everything queued before it sleeps again.
//
// A socket of another process whose messages are all for this thread is a source of the queue:
// while the thread waits (without a loop driver) it polls its sources beside its wake-up
// descriptor and reads them itself, so a message from another process wakes only this thread.

#include "platform/win/loopdriver.h"
#include "platform/win/router.h"
#include "platform/win/types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace win::detail {

// A socket that a waiting thread reads itself: a sender's connection while it waits for the answer,
// or a queue's source while its owner waits.
class ReplySource {
public:
    virtual int Fd() const = 0;
    // Reads what the socket holds now and hands it on (the awaited answer among it).
    virtual void Drain() = 0;
    // Before each wait on it: false when it is gone (not polled). A source then keeps other
    // readers off until it is given back.
    virtual bool Claim() = 0;
    // After each wait on it.
    virtual void Released() {}
    // True once it has ended (it is then never read again).
    virtual bool Gone() const { return false; }

protected:
    ~ReplySource() = default;
};

class ThreadQueue;

// The answer to one sent message. The handler writes result, then sets done and wakes the sender.
struct SendReply {
    std::atomic<bool> done{false};
    LRESULT result = 0;
    bool ok = true;                      // false: the window went away unanswered (written before done)
    std::shared_ptr<ThreadQueue> sender; // null when the sender is remote
    // Runs on the handling thread once done is set (remote senders answer through it).
    std::function<void(LRESULT)> onDone;
};

struct SentMessage {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<SendReply> reply;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    explicit ThreadQueue(DWORD threadId);
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    DWORD ThreadId() const { return m_threadId; }

    // Any thread. False once the thread has ended.
    bool Post(const MSG& msg);
    bool PushSent(SentMessage sent);
    void Wake();
    // True when something has waited five seconds in the queue without the owning thread looking
    // at it (SMTO_ABORTIFHUNG).
    bool IsHung();

    // Owning thread.
    std::uint64_t Generation();
    // Blocks until Wake or realTimeoutMs; through the loop driver when allowed and installed.
    // Otherwise the thread's sources (and extra, when given) are read as they become readable;
    // what they deliver to this thread ends the wait.
    void WaitChange(std::uint64_t generation, DWORD realTimeoutMs, bool useDriver, ReplySource* extra = nullptr);

    // Owning thread: reads what its sources hold now, without waiting (a loop that pumps
    // without waiting still gets what came from other processes). False when it did not look
    // (no sources, or a wait read them just now).
    bool ReadSources();

    // Any thread. A source stays until removed (or the queue ends).
    void AddSource(std::shared_ptr<ReplySource> source);
    void RemoveSource(const ReplySource* source);
    // For a loop driver that polls the sources in its own waits: the sources and the count of
    // their changes (it looks again when the count moves; every change wakes the driver), and
    // the driver's waits (the owner then counts as waiting on them).
    // False when the count is still *change; else the sources in *out and the count in *change.
    bool SourcesSince(std::uint64_t* change, std::vector<std::shared_ptr<ReplySource>>* out);
    void SetDriverWaiting(bool waiting);
    // Whether the owner waits on its sources now, and since when (steady clock, ns) it does not.
    bool InWait() const { return m_inWait.load(); }
    std::int64_t LeftWaitAt() const { return m_leftWait.load(std::memory_order_relaxed); }
    bool Ended();
    // Handles every message sent to this thread; returns how many.
    int HandleIncomingSends();
    // Takes (or peeks) the first posted message matching the filter; drops messages of dead
    // windows on the way.
    bool TakePosted(MSG* msg, HWND filter, UINT min, UINT max, bool remove);
    bool HasPosted();
    bool TakeQuit(int* code, bool remove);
    void SetQuit(int code);
    // WM_TIMER of the first due timer matching the filter (restarted when remove).
    bool TakeTimer(MSG* msg, HWND filter, bool remove);
    DWORD NextTimerDelayReal();
    std::size_t TimerCount();

    struct Timer {
        HWND hwnd = 0;
        UINT_PTR id = 0;
        UINT elapse = 0;
        DWORD last = 0;
        std::shared_ptr<TIMERPROC> proc;
    };
    void AddTimer(Timer timer);
    bool RemoveTimer(HWND hwnd, UINT_PTR id);
    void RemoveWindowTimers(HWND hwnd);
    std::shared_ptr<TIMERPROC> TimerProc(HWND hwnd, UINT_PTR id);

    void SetDriver(LoopDriver* driver);

    // Thread end: refuse further messages, answer pending sends with 0.
    void Shutdown();

    int m_sendDepth = 0; // owning thread only
    int m_winLoops = 0;  // owning thread only

private:
    // Takes the queue's lock (checking the lock order in debug builds).
    std::unique_lock<std::mutex> Lock();
    void Notify();        // after a change, with the lock released
    void NoteArrival();   // under the lock, before queueing
    void RefreshPolled(); // under the lock: m_polled follows m_sources

    const DWORD m_threadId;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_generation = 0;
    std::atomic<int> m_sleepers{0}; // threads blocked on m_cv
    std::atomic<int> m_pollers{0};  // the owner blocked in poll on m_wakeFd (and a socket)
    int m_wakeFd = -1;              // an eventfd, made by the owner on its first such wait
    int m_driverBlocked = 0;        // window-layer waits blocked in the driver (nested ones too)
    DWORD m_waitingSince = 0;       // when the queue last went from empty to not empty
    static constexpr DWORD kHungMs = 5000;
    std::atomic<DWORD> m_lastActive{0};
    bool m_ended = false;
    std::deque<MSG> m_posted;
    std::deque<SentMessage> m_sent;
    std::optional<int> m_quit;
    std::vector<Timer> m_timers;
    LoopDriver* m_driver = nullptr;
    std::vector<std::shared_ptr<ReplySource>> m_sources;
    std::uint64_t m_sourcesChanged = 0;
    // The owner's copy of m_sources for its polls, and which change it reflects (owner only).
    std::vector<std::shared_ptr<ReplySource>> m_polled;
    std::uint64_t m_polledChange = 0;
    std::atomic<bool> m_inWait{false};
    std::atomic<std::int64_t> m_leftWait{0};
};

// The calling thread's queue (created on first use).
std::shared_ptr<ThreadQueue> CurrentQueue();
// A live thread's queue, or null.
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// Wakes every thread (the tick counter moved).
void WakeAllThreads();
// Ends the calling thread's queue now (threads made by CreateThread do so before they signal).
void EndCurrentThread();

// True when a driven tick source is installed (waits then have no real-time limit).
bool TickIsDriven();
// The steady clock in nanoseconds (the unit of LeftWaitAt).
inline std::int64_t SteadyNowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// A real-time limit for a wait of tickMs on the tick counter.
inline DWORD RealWait(DWORD tickMs) { return TickIsDriven() ? INFINITE : tickMs; }

// Blocks the calling thread until the reply is done (true) or timeoutMs of the tick counter passed
// (false), handling messages sent to it meanwhile (and reading source, when given).
bool WaitForReply(const SendReply& reply, DWORD timeoutMs, ReplySource* source = nullptr);

// Loop steps shared by the waits (message.cpp). HasWork: a posted message, a pending quit or a due
// timer. DispatchOne: retrieves and dispatches one posted message or due timer (never WM_QUIT).
bool HasWork(ThreadQueue& q);
bool DispatchOne(ThreadQueue& q);

// Window table hooks used by the queue.
// True while the calling thread holds the window table's lock (the lock order check).
bool HoldsWindowTable();
bool IsLocalWindowAlive(HWND hwnd);
// Calls a local window's procedure on the calling thread; 0 for a dead window.
LRESULT CallLocalWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The queue of a live window of this process (null when not local or dead).
std::shared_ptr<ThreadQueue> LocalWindowQueue(HWND hwnd, DWORD* threadId = nullptr);
std::vector<WindowInfo> TopLevelWindows();
// Destroys the windows of an ending thread without calling their procedures.
void DropThreadWindows(DWORD threadId);

} // namespace win::detail
