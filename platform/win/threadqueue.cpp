/*
 * Keeps a queue for each thread that asks for one, holding posted and sent messages, timers and a
 * quit code, and puts the owning thread to sleep until something changes. Arrivals are stored
 * under the queue's lock and raise m_generation, then wake the owner through a condition variable,
 * an eventfd or the loop driver. The owner must read Generation first, look for work next and pass
 * that number to WaitChange, which returns at once if anything came in between.
 * HandleIncomingSends runs sent messages, and answering one wakes the sender blocked in
 * WaitForReply. A registry finds queues by thread id until EndCurrentThread removes them.
 */
#include "platform/win/threadqueue.h"

#include "platform/win/peerhub.h"
#include "platform/win/sync.h"
#include "platform/win/tick.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cassert>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>

namespace win::detail {

namespace {

// The mutex guards the map only. It is never held while a queue's lock is taken: callers copy the
// shared pointer out first.
struct Registry {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Never destroyed: thread-local queues of late threads may still reach it at exit.
Registry& TheRegistry()
{
    static Registry* r = new Registry;
    return *r;
}

// Its destructor runs at thread exit and ends the queue, unless an earlier EndCurrentThread has
// already emptied the holder.
struct CurrentHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~CurrentHolder()
    {
        if (queue) {
            EndCurrentThread();
        }
    }
};

thread_local CurrentHolder t_current;

// A zero filter accepts any window, and min and max both zero accept any message. Otherwise the
// range includes both ends: 256 to 264 takes 264 but not 265.
bool Matches(const MSG& m, HWND filter, UINT min, UINT max)
{
    if (filter != 0 && m.hwnd != filter) {
        return false;
    }
    if (min == 0 && max == 0) {
        return true;
    }
    return m.message >= min && m.message <= max;
}

// Must be called with no queue's lock held, since waking the sender takes the sender's lock.
void Answer(const SentMessage& s, LRESULT result, bool ok = true)
{
    if (!s.reply) {
        return;
    }
    s.reply->result = result;
    s.reply->ok = ok;
    // The release store publishes result and ok to the acquire load in WaitForReply, so both must
    // be written before it. The wake follows it, so a woken sender finds done set.
    s.reply->done.store(true, std::memory_order_release);
    if (s.reply->onDone) {
        s.reply->onDone(result);
    }
    if (s.reply->sender) {
        s.reply->sender->Wake();
    }
}

} // namespace

std::unique_lock<std::mutex> ThreadQueue::Lock()
{
    assert(!HoldsWindowTable() && "a queue's lock is taken before the window table's");
    return std::unique_lock<std::mutex>(m_mutex);
}

void ThreadQueue::Notify()
{
    // Only a sleeping owner needs the wake; a busy one takes the message before it sleeps.
    // A sleeper counted itself under the lock before it released it in wait, and the change was
    // made under the same lock, so a sleeper that missed the change is always seen here.
    if (m_sleepers.load(std::memory_order_relaxed) > 0) {
        m_cv.notify_all();
    }
    // The acquire pairs with the release in WaitChange, which makes m_wakeFd visible here without
    // the lock.
    if (m_pollers.load(std::memory_order_acquire) > 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

ThreadQueue::ThreadQueue(DWORD threadId) : m_threadId(threadId) { m_lastActive = GetTickCount(); }

ThreadQueue::~ThreadQueue()
{
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

// Stamps only the step from empty to not empty, so later arrivals do not make the oldest wait look
// shorter. After the push the queue would no longer be empty, hence the call before it.
void ThreadQueue::NoteArrival()
{
    if (m_posted.empty() && m_sent.empty()) {
        m_waitingSince = GetTickCount();
    }
}

bool ThreadQueue::IsHung()
{
    auto lock = Lock();
    if (m_ended || (m_posted.empty() && m_sent.empty())) {
        return false; // an idle thread is not hung
    }
    const DWORD now = GetTickCount();
    // The smaller span counts, so both the wait and the owner's silence must reach the limit. Last
    // active at 1000 and waiting since 4000 gives 4000 at tick 8000, not hung; at tick 9000 it
    // gives 5000, hung.
    DWORD quiet = std::min<DWORD>(now - m_lastActive.load(), now - m_waitingSince);
    return quiet >= kHungMs;
}

// True means queued, not handled: Shutdown discards posts that are still waiting.
bool ThreadQueue::Post(const MSG& msg)
{
    {
        auto lock = Lock();
        if (m_ended) {
            return false;
        }
        NoteArrival();
        // A running driven loop takes everything queued before it sleeps, so it needs one wake
        // per batch: when the queue was empty, or when a window-layer wait blocks in the driver
        // (it may be waiting for another message than those queued).
        const bool wake = m_posted.empty() || m_driverBlocked > 0;
        m_posted.push_back(msg);
        ++m_generation;
        if (m_driver && wake) {
            m_driver->Wake();
        }
    }
    Notify();
    return true;
}

bool ThreadQueue::PushSent(SentMessage sent)
{
    {
        auto lock = Lock();
        if (!m_ended) {
            NoteArrival();
            m_sent.push_back(std::move(sent));
            ++m_generation;
            // Unlike a post, each sent message wakes the driver, because its sender may be blocked
            // until it is handled.
            if (m_driver) {
                m_driver->Wake();
            }
            sent.reply.reset();
        }
    }
    // Answered outside the lock, so a sender waiting on an ended thread is released with ok false
    // instead of running into its time-out.
    if (sent.reply) { // not queued: the thread has ended
        Answer(sent, 0, false);
        return false;
    }
    Notify();
    return true;
}

// Raises the generation even though nothing is queued. A wait about to start with the older number
// then returns at once, so the wake is not lost.
void ThreadQueue::Wake()
{
    {
        auto lock = Lock();
        ++m_generation;
        if (m_driver) {
            m_driver->Wake();
        }
    }
    Notify();
}

std::uint64_t ThreadQueue::Generation()
{
    auto lock = Lock();
    return m_generation;
}

// May return early or with nothing new, so callers must loop and recheck their own condition and
// time-out.
void ThreadQueue::WaitChange(std::uint64_t generation, DWORD realTimeoutMs, bool useDriver, ReplySource* extra)
{
    FlushPosts(); // a thread that sleeps holds back nothing it posted
    auto lock = Lock();
    // Checked under the lock that guards every change, which closes the gap between the caller's
    // last look for work and its sleep.
    if (m_generation != generation) {
        return;
    }
    if (useDriver && m_driver) {
        LoopDriver* d = m_driver;
        ++m_driverBlocked;
        // The driver blocks without the lock, otherwise no other thread could queue anything or
        // wake it.
        lock.unlock();
        d->Block(realTimeoutMs);
        lock.lock();
        --m_driverBlocked;
        return;
    }
    const bool own = !m_sources.empty();
    if ((own || extra) && m_wakeFd < 0) {
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if ((!own && !extra) || m_wakeFd < 0) {
        m_sleepers.fetch_add(1, std::memory_order_relaxed);
        // Without a descriptor left, readable sockets are looked at every millisecond.
        const DWORD limit = (own || extra) ? std::min<DWORD>(realTimeoutMs, 1) : realTimeoutMs;
        if (limit == INFINITE) {
            m_cv.wait(lock, [&] { return m_generation != generation; });
        } else {
            m_cv.wait_for(lock, std::chrono::milliseconds(limit), [&] { return m_generation != generation; });
        }
        m_sleepers.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        if (extra && extra->Claim()) {
            extra->Drain();
        }
        return;
    }
    if (!own) {
        m_polled.clear();
        // A count that m_sourcesChanged will not reach, so the next RefreshPolled copies the list
        // again after this clear.
        m_polledChange = ~std::uint64_t{0};
    } else {
        RefreshPolled();
    }
    // Counted under the lock, as the condition variable's sleepers are (see Notify); released, so
    // a notifier that sees the count sees the descriptor made above.
    m_pollers.fetch_add(1, std::memory_order_release);
    lock.unlock();

    constexpr std::size_t kMaxPolled = 32;
    // Slot 0 is the wake-up descriptor, slots 1 to 32 hold sources and the last one stays free for
    // extra, so the awaited connection fits even when the sources fill their share.
    pollfd p[kMaxPolled + 2];
    ReplySource* by[kMaxPolled + 2] = {};
    std::size_t n = 0;
    p[n++] = {m_wakeFd, POLLIN, 0};
    m_inWait.store(true); // before the claims: the hub then sees the owner waiting
    bool extraPolled = false;
    for (const auto& src : m_polled) {
        if (n == kMaxPolled + 1) {
            break; // the hub reads the rest: they are not claimed
        }
        if (!src->Claim()) {
            continue;
        }
        // When extra shares a descriptor with a source already claimed, it is not claimed or
        // polled a second time.
        extraPolled = extraPolled || (extra && src->Fd() == extra->Fd());
        by[n] = src.get();
        p[n++] = {src->Fd(), POLLIN, 0};
    }
    if (extra && !extraPolled && extra->Claim()) {
        by[n] = extra;
        p[n++] = {extra->Fd(), POLLIN, 0};
    }
    // poll takes a signed int where -1 means no limit, so larger finite values are cut to
    // 0x7FFFFFFF rather than turning negative.
    int timeout = realTimeoutMs == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(realTimeoutMs, 0x7FFFFFFF));
    int ready = ::poll(p, static_cast<nfds_t>(n), timeout);
    m_pollers.fetch_sub(1, std::memory_order_relaxed);
    // Stored before m_inWait goes false, so a thread that sees the wait over also sees when it
    // ended.
    m_leftWait.store(SteadyNowNs(), std::memory_order_relaxed);
    m_inWait.store(false);
    // Done before the early return below, so a time-out or a failed poll also gives every claim
    // back.
    for (std::size_t i = 1; i < n; ++i) {
        by[i]->Released();
    }
    if (ready <= 0) {
        return;
    }
    // One read resets the eventfd however many wakes were written. Left unread, it would make the
    // next poll return immediately.
    if ((p[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto r = ::read(m_wakeFd, &count, sizeof count);
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            by[i]->Drain();
        }
    }
}

void ThreadQueue::RefreshPolled()
{
    if (m_polledChange != m_sourcesChanged) {
        m_polled = m_sources;
        m_polledChange = m_sourcesChanged;
    }
}

bool ThreadQueue::ReadSources()
{
    // Right after a wait the sockets were read already: only a loop that pumps without waiting
    // needs it (the system call would be spent for nothing otherwise).
    constexpr std::int64_t kRecentNs = 1000000;
    const std::int64_t now = SteadyNowNs();
    if (now - m_leftWait.load(std::memory_order_relaxed) < kRecentNs) {
        return false;
    }
    {
        auto lock = Lock();
        if (m_sources.empty()) {
            return false;
        }
        RefreshPolled();
    }
    // Read without the lock, because what a source delivers may be queued here and that takes the
    // same lock. The loop can do so since m_polled belongs to the owner alone.
    for (const auto& src : m_polled) {
        src->Drain();
    }
    return true;
}

void ThreadQueue::AddSource(std::shared_ptr<ReplySource> source)
{
    {
        auto lock = Lock();
        if (m_ended) {
            return;
        }
        m_sources.push_back(std::move(source));
        ++m_sourcesChanged;
        ++m_generation; // a sleeping owner starts to poll it
        if (m_driver) {
            m_driver->Wake();
        }
    }
    Notify();
}

// The owner's m_polled may still hold a reference until its next refresh, so the source can
// outlive this call and a poll already under way goes on.
void ThreadQueue::RemoveSource(const ReplySource* source)
{
    auto lock = Lock();
    auto it = std::find_if(m_sources.begin(), m_sources.end(), [&](const auto& s) { return s.get() == source; });
    if (it != m_sources.end()) {
        m_sources.erase(it);
        ++m_sourcesChanged;
        if (m_driver) {
            m_driver->Wake(); // it stops polling the socket
        }
    }
}

bool ThreadQueue::SourcesSince(std::uint64_t* change, std::vector<std::shared_ptr<ReplySource>>* out)
{
    auto lock = Lock();
    if (*change == m_sourcesChanged) {
        return false;
    }
    *change = m_sourcesChanged;
    *out = m_sources;
    return true;
}

// Keeps the same order as WaitChange: the time of leaving is stored before the flag is cleared.
void ThreadQueue::SetDriverWaiting(bool waiting)
{
    if (!waiting) {
        m_leftWait.store(SteadyNowNs(), std::memory_order_relaxed);
    }
    m_inWait.store(waiting);
}

bool ThreadQueue::Ended()
{
    auto lock = Lock();
    return m_ended;
}

int ThreadQueue::HandleIncomingSends()
{
    m_lastActive.store(GetTickCount(), std::memory_order_relaxed);
    int handled = 0;
    for (;;) {
        SentMessage s;
        {
            auto lock = Lock();
            if (m_sent.empty()) {
                return handled;
            }
            // Taken out under the lock but run without it, since the window procedure may post or
            // send to this same thread, or wait and enter this loop again.
            s = std::move(m_sent.front());
            m_sent.pop_front();
        }
        bool alive = IsLocalWindowAlive(s.hwnd);
        PostBatch batch;
        ++m_sendDepth;
        LRESULT r = alive ? CallLocalWindow(s.hwnd, s.message, s.wParam, s.lParam) : 0;
        --m_sendDepth;
        Answer(s, r, alive);
        ++handled;
    }
}

// Messages of dead windows are erased even when only peeking or when the filter would not match
// them. Thread messages, with hwnd 0, are exempt from that check.
bool ThreadQueue::TakePosted(MSG* msg, HWND filter, UINT min, UINT max, bool remove)
{
    auto lock = Lock();
    for (auto it = m_posted.begin(); it != m_posted.end();) {
        if (it->hwnd != 0 && !IsLocalWindowAlive(it->hwnd)) {
            it = m_posted.erase(it);
            continue;
        }
        if (Matches(*it, filter, min, max)) {
            *msg = *it;
            if (remove) {
                m_posted.erase(it);
            }
            return true;
        }
        ++it;
    }
    return false;
}

// Does not look at windows, so a message for a dead one counts until TakePosted passes it.
bool ThreadQueue::HasPosted()
{
    auto lock = Lock();
    return !m_posted.empty();
}

bool ThreadQueue::TakeQuit(int* code, bool remove)
{
    auto lock = Lock();
    if (!m_quit) {
        return false;
    }
    if (code) {
        *code = *m_quit;
    }
    if (remove) {
        m_quit.reset();
    }
    return true;
}

// The code is kept apart from the posted messages, so message filters do not apply to it, and a
// second call replaces the first code.
void ThreadQueue::SetQuit(int code)
{
    {
        auto lock = Lock();
        m_quit = code;
        ++m_generation;
        if (m_driver) {
            m_driver->Wake();
        }
    }
    Notify();
}

// The first due timer in list order wins, not the one longest overdue.
bool ThreadQueue::TakeTimer(MSG* msg, HWND filter, bool remove)
{
    auto lock = Lock();
    DWORD now = GetTickCount();
    for (auto& t : m_timers) {
        if (filter != 0 && t.hwnd != filter) {
            continue;
        }
        // The unsigned difference holds across the wrap: last 0xFFFFFFF6 and now 5 give 15, so an
        // elapse of 15 is due.
        if (static_cast<DWORD>(now - t.last) >= t.elapse) {
            msg->hwnd = t.hwnd;
            msg->message = WM_TIMER;
            msg->wParam = t.id;
            msg->lParam = t.proc ? 1 : 0;
            msg->time = now;
            if (remove) {
                // Restarts from now, so missed periods merge into one message: elapse 10, last 100
                // and now 135 give one WM_TIMER, with the next due at 145.
                t.last = now;
            }
            return true;
        }
    }
    return false;
}

DWORD ThreadQueue::NextTimerDelayReal()
{
    auto lock = Lock();
    if (m_timers.empty()) {
        return INFINITE;
    }
    DWORD now = GetTickCount();
    DWORD best = INFINITE;
    for (const auto& t : m_timers) {
        DWORD gone = now - t.last;
        // An overdue timer gives 0 instead of wrapping below zero. With elapse 100, last 1000 and
        // now 1070, 30 ticks are left.
        DWORD left = gone >= t.elapse ? 0 : t.elapse - gone;
        if (left < best) {
            best = left;
        }
    }
    return best;
}

std::size_t ThreadQueue::TimerCount()
{
    auto lock = Lock();
    return m_timers.size();
}

// A timer with the same window and id is replaced in its place in the list, which also restarts it
// with the new values.
void ThreadQueue::AddTimer(Timer timer)
{
    {
        auto lock = Lock();
        for (auto& t : m_timers) {
            if (t.hwnd == timer.hwnd && t.id == timer.id) {
                t = std::move(timer);
                // The move leaves these plain numbers unchanged, so they are cleared by hand; id 0
                // then tells the check below that the timer is already stored.
                timer.hwnd = 0;
                timer.id = 0;
                break;
            }
        }
        if (timer.id != 0) {
            m_timers.push_back(std::move(timer));
        }
        ++m_generation;
        if (m_driver) {
            m_driver->Wake();
        }
    }
    Notify();
}

bool ThreadQueue::RemoveTimer(HWND hwnd, UINT_PTR id)
{
    auto lock = Lock();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

void ThreadQueue::RemoveWindowTimers(HWND hwnd)
{
    auto lock = Lock();
    std::erase_if(m_timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

// Returns a shared copy, so the callback stays alive if its timer is removed while it runs. Null
// means no such timer or one without a callback.
std::shared_ptr<TIMERPROC> ThreadQueue::TimerProc(HWND hwnd, UINT_PTR id)
{
    auto lock = Lock();
    for (const auto& t : m_timers) {
        if (t.hwnd == hwnd && t.id == id) {
            return t.proc;
        }
    }
    return nullptr;
}

// Other threads call the driver's Wake under this lock, so once this returns none of them still
// uses the previous driver. For the same reason Wake must not call back into the queue.
void ThreadQueue::SetDriver(LoopDriver* driver)
{
    auto lock = Lock();
    m_driver = driver;
}

void ThreadQueue::Shutdown()
{
    std::deque<SentMessage> pending;
    {
        auto lock = Lock();
        m_ended = true;
        // Swapped out in the same locked step that sets m_ended: a send is either in this batch or
        // refused by PushSent, so none is left unanswered.
        pending.swap(m_sent);
        m_posted.clear();
        m_timers.clear();
        m_driver = nullptr;
        m_sources.clear();
        ++m_sourcesChanged;
    }
    for (const auto& s : pending) {
        Answer(s, 0, false);
    }
}

// Only the first call on a thread takes the registry's lock. A call after EndCurrentThread makes
// and registers a new queue.
std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_current.queue) {
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        {
            auto& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            r.queues[q->ThreadId()] = q;
        }
        t_current.queue = q;
    }
    return t_current.queue;
}

// The returned pointer keeps the queue usable if its thread ends meanwhile; Post then returns
// false.
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId)
{
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(threadId);
    return it == r.queues.end() ? nullptr : it->second;
}

// Handling incoming sends while waiting keeps two threads that send to each other from blocking
// forever.
bool WaitForReply(const SendReply& reply, DWORD timeoutMs, ReplySource* source)
{
    auto q = CurrentQueue();
    const DWORD start = GetTickCount();
    for (;;) {
        // Read before the checks below, so a reply finished after them has changed the generation
        // and WaitChange does not sleep.
        std::uint64_t gen = q->Generation();
        q->HandleIncomingSends();
        // Tested before the time-out, so an answer that is there at the deadline still counts,
        // even with a time-out of 0.
        if (reply.done.load(std::memory_order_acquire)) {
            return true;
        }
        DWORD gone = GetTickCount() - start;
        if (timeoutMs != INFINITE && gone >= timeoutMs) {
            return false;
        }
        // Start 1000, time-out 200 and tick 1150 leave 50. With a driven tick the real wait has no
        // limit, and WakeAllThreads brings the loop back here.
        DWORD wait = RealWait(timeoutMs == INFINITE ? INFINITE : timeoutMs - gone);
        q->WaitChange(gen, wait, false, source);
    }
}

void WakeAllThreads()
{
    std::vector<std::shared_ptr<ThreadQueue>> all;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        for (auto& [id, q] : r.queues) {
            all.push_back(q);
        }
    }
    // Woken from a copy after the registry's lock is released, so that lock and a queue's are not
    // held together.
    for (auto& q : all) {
        q->Wake();
    }
}

void EndCurrentThread()
{
    // Emptying the holder first makes a second call, such as the one at thread exit, do nothing.
    auto q = std::move(t_current.queue);
    if (!q) {
        return;
    }
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(q->ThreadId());
        if (it != r.queues.end() && it->second == q) {
            r.queues.erase(it);
        }
    }
    // Runs after the queue has left the registry and before Shutdown, which answers any send that
    // still slipped in.
    DropThreadWindows(q->ThreadId());
    q->Shutdown();
}

} // namespace win::detail
