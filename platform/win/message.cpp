/*
 * Moves messages to windows and threads and takes them out again in a fixed order. Posting puts a
 * message into a thread's queue or hands it to the router; sending calls the window procedure
 * directly or waits for a reply. Retrieve holds the order for GetMessage and PeekMessage, while
 * PumpMessages and DispatchPending run loops of their own over the same queue. What was taken out
 * goes through DispatchMessage, which calls a timer procedure or a window of the calling thread.
 * Apart from the counter for thread timer ids, the state used here lives in the queues.
 */
#include "platform/win/message.h"

#include "platform/win/loopdriver.h"
#include "platform/win/peerhub.h"
#include "platform/win/sync.h"
#include "platform/win/threadqueue.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"

#include <atomic>
#include <set>

namespace win {

namespace detail {

namespace {

// Starts at 1 because 0 means failure to callers of SetTimer. Atomic because any thread may draw
// from it.
std::atomic<UINT_PTR> g_nextThreadTimer{1};

// Both bounds 0 mean no filter. A range of 0x0100 to 0x0200 lets WM_TIMER (0x0113) through; 0x0200
// to 0x0209 does not, and due timers are then left alone.
bool WantsTimer(UINT min, UINT max) { return (min == 0 && max == 0) || (WM_TIMER >= min && WM_TIMER <= max); }

// One step of a GetMessage/PeekMessage: sent messages, then posted, then WM_QUIT, then timers.
bool Retrieve(ThreadQueue& q, MSG* msg, HWND hwnd, UINT min, UINT max, bool remove)
{
    // Runs whatever the filters and remove say, so even a peek that finds nothing can call window
    // procedures.
    q.HandleIncomingSends();
    if (q.TakePosted(msg, hwnd, min, max, remove)) {
        return true;
    }
    int code = 0;
    // WM_QUIT passes every filter, but comes up only when no matching posted message is there.
    if (q.TakeQuit(&code, remove)) {
        *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(code), 0, GetTickCount()};
        return true;
    }
    return WantsTimer(min, max) && q.TakeTimer(msg, hwnd, remove);
}

bool SendImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT* result)
{
    *result = 0;
    if (hwnd == HWND_BROADCAST) {
        // A thread that let one of its windows time out would let the next ones time out too:
        // its other windows are skipped, so one busy program costs one time-out, not one per window.
        std::set<std::pair<DWORD, DWORD>> busy; // (process, thread)
        for (const auto& info : TopLevelWindows()) {
            std::pair<DWORD, DWORD> owner{info.processId, info.threadId};
            if (busy.count(owner) != 0) {
                continue;
            }
            LRESULT ignored = 0;
            const DWORD started = GetTickCount();
            // Only a failure that used up the time-out marks the thread as busy; a window that
            // vanished fails early and its neighbours are still tried. With 500 ms, a stuck thread
            // with three windows costs about 500 ms instead of 1500.
            if (!SendImpl(info.hwnd, msg, wParam, lParam, flags, timeoutMs, &ignored) && timeoutMs != INFINITE &&
                GetTickCount() - started >= timeoutMs) {
                busy.insert(owner);
            }
        }
        return true;
    }
    DWORD owner = 0;
    if (auto q = LocalWindowQueue(hwnd, &owner)) {
        // A window of the calling thread gets a plain call, so neither the flags nor the time-out
        // can cut it short.
        if (owner == GetCurrentThreadId()) {
            *result = CallLocalWindow(hwnd, msg, wParam, lParam);
            return true;
        }
        if ((flags & SMTO_ABORTIFHUNG) != 0 && q->IsHung()) {
            return false;
        }
        // Shared by the queued message and this waiting call, so a handler that finishes after the
        // time-out still has a valid reply to fill in.
        auto reply = std::make_shared<SendReply>();
        reply->sender = CurrentQueue();
        if (!q->PushSent(SentMessage{hwnd, msg, wParam, lParam, reply})) {
            return false;
        }
        if (!WaitForReply(*reply, timeoutMs)) {
            return false;
        }
        *result = reply->result;
        // The wait can end in time with a reply that reports failure, so both outcomes are
        // checked.
        return reply->ok;
    }
    if (hwnd == 0) {
        return false;
    }
    return Router()->Send(hwnd, msg, wParam, lParam, flags, timeoutMs, result);
}

} // namespace

// Only looks: TakeQuit and TakeTimer are told not to remove what they find.
bool HasWork(ThreadQueue& q)
{
    MSG m;
    return q.HasPosted() || q.TakeQuit(nullptr, false) || q.TakeTimer(&m, 0, false);
}

bool DispatchOne(ThreadQueue& q)
{
    MSG m;
    // A timer is tried only when no posted message was there. WM_QUIT is not touched.
    if (q.TakePosted(&m, 0, 0, 0, true) || q.TakeTimer(&m, 0, true)) {
        DispatchMessage(&m);
        return true;
    }
    return false;
}

} // namespace detail

using namespace detail;

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MSG m{hwnd, msg, wParam, lParam, GetTickCount()};
    if (hwnd == 0) {
        return CurrentQueue()->Post(m);
    }
    if (hwnd == HWND_BROADCAST) {
        // Each window takes its own way through the choice below, queue or router, and a failed
        // post to one of them does not change the result.
        for (const auto& info : TopLevelWindows()) {
            m.hwnd = info.hwnd;
            PostMessage(info.hwnd, msg, wParam, lParam);
        }
        return true;
    }
    if (auto q = LocalWindowQueue(hwnd)) {
        return q->Post(m);
    }
    return Router()->Post(m);
}

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto q = FindQueue(threadId);
    return q && q->Post(MSG{0, msg, wParam, lParam, GetTickCount()});
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The outcome is dropped, so a returned 0 may be the handler's answer or a message that was
    // not delivered.
    SendImpl(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, DWORD_PTR* result)
{
    LRESULT r = 0;
    bool ok = SendImpl(hwnd, msg, wParam, lParam, flags, timeout, &r);
    if (result) {
        *result = static_cast<DWORD_PTR>(r);
    }
    return ok;
}

int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    auto q = CurrentQueue();
    ++q->m_winLoops;
    for (;;) {
        // Read before looking into the queue, so that WaitChange can notice a message that arrives
        // between the look and the wait instead of sleeping through it.
        std::uint64_t gen = q->Generation();
        if (Retrieve(*q, msg, hwnd, filterMin, filterMax, true)) {
            break;
        }
        q->WaitChange(gen, RealWait(q->NextTimerDelayReal()), true);
    }
    --q->m_winLoops;
    return msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    auto q = CurrentQueue();
    // Applies to WM_QUIT and timers as well: without PM_REMOVE they stay pending.
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    // A loop that peeks without waiting reads the sockets of other processes itself.
    return Retrieve(*q, msg, hwnd, filterMin, filterMax, remove) ||
           (q->ReadSources() && Retrieve(*q, msg, hwnd, filterMin, filterMax, remove));
}

LRESULT DispatchMessage(const MSG* msg)
{
    PostBatch batch; // what the handler posts to other processes goes out as it returns
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // A timer whose procedure is gone falls through to the window procedure, or to a plain 0
        // for a thread timer.
        if (auto proc = CurrentQueue()->TimerProc(msg->hwnd, msg->wParam); proc && *proc) {
            (*proc)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
    }
    if (msg->hwnd == 0) {
        return 0;
    }
    DWORD owner = 0;
    // A window procedure runs only on the thread that owns the window; called from another thread,
    // the message is dropped with 0.
    if (!LocalWindowQueue(msg->hwnd, &owner) || owner != GetCurrentThreadId()) {
        return 0;
    }
    return CallLocalWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Sets a state of the queue instead of queueing a message, which is how posted messages can still
// be retrieved before it.
void PostQuitMessage(int exitCode) { CurrentQueue()->SetQuit(exitCode); }

bool InSendMessage() { return CurrentQueue()->m_sendDepth > 0; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    ThreadQueue::Timer t;
    t.hwnd = hwnd;
    t.elapse = elapseMs == 0 ? 1 : elapseMs;
    t.last = GetTickCount();
    if (proc) {
        t.proc = std::make_shared<TIMERPROC>(std::move(proc));
    }
    if (hwnd != 0) {
        // The timer goes into the queue of the window's thread, whichever thread sets it.
        auto q = LocalWindowQueue(hwnd);
        if (!q) {
            return 0;
        }
        t.id = id;
        q->AddTimer(std::move(t));
        // Id 0 is reported as 1 so that 0 keeps meaning failure; the timer itself keeps id 0,
        // which RemoveTimer is given to match.
        return id != 0 ? id : 1;
    }
    auto q = CurrentQueue();
    // An id of a running thread timer restarts it; anything else gets a fresh id.
    t.id = (id != 0 && q->RemoveTimer(0, id)) ? id : g_nextThreadTimer.fetch_add(1);
    // Saved because t is moved from next. Asking for id 7 yields 7 only if this thread had such a
    // timer running, so callers must use the returned id.
    UINT_PTR given = t.id;
    q->AddTimer(std::move(t));
    return given;
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    if (hwnd == 0) {
        // Thread timers are looked up in the caller's own queue, so one thread cannot stop
        // another's.
        return CurrentQueue()->RemoveTimer(0, id);
    }
    auto q = LocalWindowQueue(hwnd);
    return q && q->RemoveTimer(hwnd, id);
}

int PumpMessages()
{
    auto q = CurrentQueue();
    q->ReadSources();
    int n = 0;
    MSG m;
    for (;;) {
        // Repeated before each posted message, so that blocked senders do not wait for the whole
        // queue to drain.
        n += q->HandleIncomingSends();
        if (!q->TakePosted(&m, 0, 0, 0, true)) {
            break;
        }
        DispatchMessage(&m);
        ++n;
    }
    // The count is taken once as a bound: with two timers at most two are dispatched, even if the
    // first is due again by then. Without it, short timers could keep the loop from ending.
    for (std::size_t i = q->TimerCount(); i > 0 && q->TakeTimer(&m, 0, true); --i) {
        DispatchMessage(&m);
        ++n;
    }
    return n;
}

void SetLoopDriver(LoopDriver* driver) { CurrentQueue()->SetDriver(driver); }

bool DispatchPending(int maxPosted, bool* quit, int* quitCode)
{
    auto q = CurrentQueue();
    q->HandleIncomingSends();
    MSG m;
    for (int i = 0; i < maxPosted && q->TakePosted(&m, 0, 0, 0, true); ++i) {
        DispatchMessage(&m);
        // Senders are served between posted messages too, not only once per call.
        q->HandleIncomingSends();
    }
    // With a null quit, WM_QUIT stays pending for a later retrieval.
    if (quit) {
        *quit = q->TakeQuit(quitCode, true);
    }
    for (std::size_t i = q->TimerCount(); i > 0 && q->TakeTimer(&m, 0, true); --i) {
        DispatchMessage(&m);
    }
    // Only posted messages count as work left; the wait for the next timer comes from
    // NextTimerDelay.
    return q->HasPosted();
}

DWORD NextTimerDelay() { return RealWait(CurrentQueue()->NextTimerDelayReal()); }

int ActiveWinLoops() { return CurrentQueue()->m_winLoops; }

} // namespace win
