#include "platform/win/threadqueue.h"

#include "platform/win/sync.h"
#include "platform/win/tick.h"

#include <chrono>
#include <map>

namespace win::detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Never destroyed: thread-local queues of late threads may still reach it at exit.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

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

bool matches(const MSG& m, HWND filter, UINT min, UINT max)
{
    if (filter != 0 && m.hwnd != filter) {
        return false;
    }
    if (min == 0 && max == 0) {
        return true;
    }
    return m.message >= min && m.message <= max;
}

void answer(const SentMessage& s, LRESULT result, bool ok = true)
{
    if (!s.reply) {
        return;
    }
    s.reply->result = result;
    s.reply->ok = ok;
    s.reply->done.store(true, std::memory_order_release);
    if (s.reply->onDone) {
        s.reply->onDone(result);
    }
    if (s.reply->sender) {
        s.reply->sender->Wake();
    }
}

} // namespace

bool ThreadQueue::Post(const MSG& msg)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return false;
        }
        posted_.push_back(msg);
        ++generation_;
        if (driver_) {
            driver_->Wake();
        }
    }
    cv_.notify_all();
    return true;
}

bool ThreadQueue::PushSent(SentMessage sent)
{
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            sent_.push_back(std::move(sent));
            ++generation_;
            if (driver_) {
                driver_->Wake();
            }
            sent.reply.reset();
        }
    }
    if (sent.reply) { // not queued: the thread has ended
        answer(sent, 0, false);
        return false;
    }
    cv_.notify_all();
    return true;
}

void ThreadQueue::Wake()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        if (driver_) {
            driver_->Wake();
        }
    }
    cv_.notify_all();
}

std::uint64_t ThreadQueue::Generation()
{
    std::lock_guard lock(mutex_);
    return generation_;
}

void ThreadQueue::WaitChange(std::uint64_t generation, DWORD realTimeoutMs, bool useDriver)
{
    std::unique_lock lock(mutex_);
    if (generation_ != generation) {
        return;
    }
    if (useDriver && driver_) {
        LoopDriver* d = driver_;
        lock.unlock();
        d->Block(realTimeoutMs);
        return;
    }
    if (realTimeoutMs == INFINITE) {
        cv_.wait(lock, [&] { return generation_ != generation; });
    } else {
        cv_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                     [&] { return generation_ != generation; });
    }
}

int ThreadQueue::HandleIncomingSends()
{
    int handled = 0;
    for (;;) {
        SentMessage s;
        {
            std::lock_guard lock(mutex_);
            if (sent_.empty()) {
                return handled;
            }
            s = std::move(sent_.front());
            sent_.pop_front();
        }
        bool alive = IsLocalWindowAlive(s.hwnd);
        ++sendDepth;
        LRESULT r = alive ? CallLocalWindow(s.hwnd, s.message, s.wParam, s.lParam) : 0;
        --sendDepth;
        answer(s, r, alive);
        ++handled;
    }
}

bool ThreadQueue::TakePosted(MSG* msg, HWND filter, UINT min, UINT max, bool remove)
{
    std::lock_guard lock(mutex_);
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (it->hwnd != 0 && !IsLocalWindowAlive(it->hwnd)) {
            it = posted_.erase(it);
            continue;
        }
        if (matches(*it, filter, min, max)) {
            *msg = *it;
            if (remove) {
                posted_.erase(it);
            }
            return true;
        }
        ++it;
    }
    return false;
}

bool ThreadQueue::HasPosted()
{
    std::lock_guard lock(mutex_);
    return !posted_.empty();
}

bool ThreadQueue::TakeQuit(int* code, bool remove)
{
    std::lock_guard lock(mutex_);
    if (!quit_) {
        return false;
    }
    if (code) {
        *code = *quit_;
    }
    if (remove) {
        quit_.reset();
    }
    return true;
}

void ThreadQueue::SetQuit(int code)
{
    {
        std::lock_guard lock(mutex_);
        quit_ = code;
        ++generation_;
        if (driver_) {
            driver_->Wake();
        }
    }
    cv_.notify_all();
}

bool ThreadQueue::TakeTimer(MSG* msg, HWND filter, bool remove)
{
    std::lock_guard lock(mutex_);
    DWORD now = GetTickCount();
    for (auto& t : timers_) {
        if (filter != 0 && t.hwnd != filter) {
            continue;
        }
        if (static_cast<DWORD>(now - t.last) >= t.elapse) {
            msg->hwnd = t.hwnd;
            msg->message = WM_TIMER;
            msg->wParam = t.id;
            msg->lParam = t.proc ? 1 : 0;
            msg->time = now;
            if (remove) {
                t.last = now;
            }
            return true;
        }
    }
    return false;
}

DWORD ThreadQueue::NextTimerDelayReal()
{
    std::lock_guard lock(mutex_);
    if (timers_.empty()) {
        return INFINITE;
    }
    DWORD now = GetTickCount();
    DWORD best = INFINITE;
    for (const auto& t : timers_) {
        DWORD gone = now - t.last;
        DWORD left = gone >= t.elapse ? 0 : t.elapse - gone;
        if (left < best) {
            best = left;
        }
    }
    return best;
}

std::size_t ThreadQueue::TimerCount()
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void ThreadQueue::AddTimer(Timer timer)
{
    {
        std::lock_guard lock(mutex_);
        for (auto& t : timers_) {
            if (t.hwnd == timer.hwnd && t.id == timer.id) {
                t = std::move(timer);
                timer.hwnd = 0;
                timer.id = 0;
                break;
            }
        }
        if (timer.id != 0) {
            timers_.push_back(std::move(timer));
        }
        ++generation_;
        if (driver_) {
            driver_->Wake();
        }
    }
    cv_.notify_all();
}

bool ThreadQueue::RemoveTimer(HWND hwnd, UINT_PTR id)
{
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void ThreadQueue::RemoveWindowTimers(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

std::shared_ptr<TIMERPROC> ThreadQueue::TimerProc(HWND hwnd, UINT_PTR id)
{
    std::lock_guard lock(mutex_);
    for (const auto& t : timers_) {
        if (t.hwnd == hwnd && t.id == id) {
            return t.proc;
        }
    }
    return nullptr;
}

void ThreadQueue::SetDriver(LoopDriver* driver)
{
    std::lock_guard lock(mutex_);
    driver_ = driver;
}

void ThreadQueue::Shutdown()
{
    std::deque<SentMessage> pending;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        pending.swap(sent_);
        posted_.clear();
        timers_.clear();
        driver_ = nullptr;
    }
    for (const auto& s : pending) {
        answer(s, 0, false);
    }
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_current.queue) {
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        {
            auto& r = registry();
            std::lock_guard lock(r.mutex);
            r.queues[q->ThreadId()] = q;
        }
        t_current.queue = q;
    }
    return t_current.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(threadId);
    return it == r.queues.end() ? nullptr : it->second;
}

bool WaitForReply(const SendReply& reply, DWORD timeoutMs)
{
    auto q = CurrentQueue();
    const DWORD start = GetTickCount();
    for (;;) {
        std::uint64_t gen = q->Generation();
        q->HandleIncomingSends();
        if (reply.done.load(std::memory_order_acquire)) {
            return true;
        }
        DWORD gone = GetTickCount() - start;
        if (timeoutMs != INFINITE && gone >= timeoutMs) {
            return false;
        }
        q->WaitChange(gen, RealWait(timeoutMs == INFINITE ? INFINITE : timeoutMs - gone), false);
    }
}

void WakeAllThreads()
{
    std::vector<std::shared_ptr<ThreadQueue>> all;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [id, q] : r.queues) {
            all.push_back(q);
        }
    }
    for (auto& q : all) {
        q->Wake();
    }
}

void EndCurrentThread()
{
    auto q = std::move(t_current.queue);
    if (!q) {
        return;
    }
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(q->ThreadId());
        if (it != r.queues.end() && it->second == q) {
            r.queues.erase(it);
        }
    }
    DropThreadWindows(q->ThreadId());
    q->Shutdown();
}

} // namespace win::detail
