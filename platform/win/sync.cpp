/*
 * Implements events, threads, child processes and the waits on them over one process-wide handle
 * table. The table's single mutex guards the objects' signal state and waiter lists as well as the
 * map. A wait adds its thread's queue to each object's waiters, then loops testing and sleeping;
 * whatever signals an object sets its state and wakes those queues under the same mutex. Threads
 * and child processes get a detached helper thread that marks them ended, so they are waited on
 * just like events.
 */
#include "platform/win/sync.h"

#include "platform/win/peerhub.h"
#include "platform/win/process.h"

#include "platform/win/threadqueue.h"
#include "platform/win/tick.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

namespace win {

namespace {

using detail::ThreadQueue;

// State is read and changed under the table mutex. Consume runs when a wait succeeds on the
// object; its empty default leaves an ended thread or process signaled for later waits. The
// waiters list gets one entry per handle per wait, so the same queue may appear more than once.
struct Object {
    virtual ~Object() = default;
    virtual bool Signaled() const = 0;
    virtual void Consume() {}
    std::vector<std::shared_ptr<ThreadQueue>> waiters;
};

// An auto-reset event (manual false) is cleared by the wait it satisfies, so one SetEvent lets one
// wait through. A manual one stays set until ResetEvent.
struct Event final : Object {
    bool manual = false;
    bool state = false;
    bool Signaled() const override { return state; }
    void Consume() override
    {
        if (!manual) {
            state = false;
        }
    }
};

struct Thread final : Object {
    std::function<DWORD()> proc;
    DWORD suspendCount = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD threadId = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    bool started = false;
    // Shared by two conditions, the creator waiting for threadId and the new thread waiting for
    // suspendCount to reach 0, hence notify_all and a predicate on both waits.
    std::condition_variable cv; // start, and the thread id becoming known
    bool Signaled() const override { return ended; }
};

struct Process final : Object {
    pid_t pid = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    bool Signaled() const override { return ended; }
};

struct Table {
    std::mutex mutex;
    std::map<HANDLE, std::shared_ptr<Object>> objects;
    // Handles run 0x1000, 0x1004, 0x1008 and so on; closing one does not make its number available
    // again.
    HANDLE next = 0x1000;
};

// Never destroyed, like the queue registry.
Table& TheTable()
{
    static Table* t = new Table;
    return *t;
}

HANDLE Insert(std::shared_ptr<Object> o)
{
    auto& t = TheTable();
    std::lock_guard lock(t.mutex);
    HANDLE h = t.next;
    t.next += 4;
    t.objects[h] = std::move(o);
    return h;
}

// Gives null for an unknown handle and also for one of another kind, such as a thread handle
// passed to SetEvent. It takes the non-recursive table mutex itself, so call it before locking;
// the returned pointer keeps the object alive even if the handle is closed in between.
template <class T>
std::shared_ptr<T> Find(HANDLE h)
{
    auto& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(h);
    return it == t.objects.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
}

// Callers hold the table mutex.
void WakeWaiters(Object& o)
{
    // Waking decides nothing: each woken thread tests its objects again, and with an auto-reset
    // event the first to get the mutex consumes it while the others go back to waiting.
    for (auto& q : o.waiters) {
        q->Wake();
    }
}

// Plain looks only at the handles. MsgWait also handles incoming sends and returns once the queue
// has work. Pumping dispatches that work itself and keeps waiting.
enum class WaitMode { Plain, MsgWait, Pumping };

DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs, WaitMode mode)
{
    detail::FlushPosts(); // a thread that waits holds back nothing it posted
    auto q = detail::CurrentQueue();
    auto& t = TheTable();
    std::vector<std::shared_ptr<Object>> objs;
    {
        // All handles are resolved before any waiter is registered, so an unknown one can return
        // WAIT_FAILED with nothing to undo. The pointers in objs keep the objects alive through
        // the wait even if another thread closes the handles.
        std::lock_guard lock(t.mutex);
        for (DWORD i = 0; i < count; ++i) {
            auto it = t.objects.find(handles[i]);
            if (it == t.objects.end()) {
                return WAIT_FAILED;
            }
            objs.push_back(it->second);
        }
        for (auto& o : objs) {
            o->waiters.push_back(q);
        }
    }
    const DWORD start = GetTickCount();
    DWORD result = WAIT_TIMEOUT;
    if (mode == WaitMode::Pumping) {
        ++q->m_winLoops;
    }
    for (;;) {
        // Read before any state is tested. Taken later, it could already include a wake that
        // arrived after the test, and the sleep below would have no change to notice.
        std::uint64_t gen = q->Generation();
        if (mode != WaitMode::Plain) {
            // Runs without the table mutex, as does DispatchOne below: code reached from here may
            // call SetEvent or another function that locks it.
            q->HandleIncomingSends();
        }
        bool found = false;
        {
            std::lock_guard lock(t.mutex);
            if (waitAll) {
                // Nothing is consumed until every object is signaled, so an unfinished wait for
                // all leaves auto-reset events available to other waiters.
                if (!objs.empty() && std::all_of(objs.begin(), objs.end(), [](auto& o) { return o->Signaled(); })) {
                    for (auto& o : objs) {
                        o->Consume();
                    }
                    result = WAIT_OBJECT_0;
                    found = true;
                }
            } else {
                // The lowest signaled index wins and only that object is consumed. With handles 1
                // and 2 both signaled, the result is WAIT_OBJECT_0 + 1 and handle 2 keeps its
                // state.
                for (DWORD i = 0; i < objs.size(); ++i) {
                    if (objs[i]->Signaled()) {
                        objs[i]->Consume();
                        result = WAIT_OBJECT_0 + i;
                        found = true;
                        break;
                    }
                }
            }
        }
        if (found) {
            break;
        }
        if (mode == WaitMode::MsgWait && detail::HasWork(*q)) {
            // One past the last handle index means queue work: with two handles, WAIT_OBJECT_0 +
            // 2.
            result = WAIT_OBJECT_0 + count;
            break;
        }
        if (mode == WaitMode::Pumping && detail::DispatchOne(*q)) {
            // Back to the top after each dispatch, so the handles are tested again before another
            // message is taken.
            continue;
        }
        // Unsigned subtraction survives the tick counter wrapping: from 0xFFFFFFF0 to 0x10 gives
        // 32. As this check follows the object test, a timeout of 0 still polls the handles once.
        DWORD gone = GetTickCount() - start;
        if (timeoutMs != INFINITE && gone >= timeoutMs) {
            result = WAIT_TIMEOUT;
            break;
        }
        DWORD left = timeoutMs == INFINITE ? INFINITE : timeoutMs - gone;
        if (mode != WaitMode::Plain) {
            // The sleep must end by the next timer even if the caller's timeout is later; the loop
            // then looks at the queue again.
            left = std::min(left, q->NextTimerDelayReal());
        }
        q->WaitChange(gen, detail::RealWait(left), mode == WaitMode::Pumping);
    }
    if (mode == WaitMode::Pumping) {
        --q->m_winLoops;
    }
    {
        std::lock_guard lock(t.mutex);
        // Removes one entry per registration, not every match, because an outer pumping wait on
        // this same thread may have its own entry on the object.
        for (auto& o : objs) {
            auto it = std::find(o->waiters.begin(), o->waiters.end(), q);
            if (it != o->waiters.end()) {
                o->waiters.erase(it);
            }
        }
    }
    return result;
}

} // namespace

HANDLE CreateEvent(bool manualReset, bool initialState)
{
    auto e = std::make_shared<Event>();
    e->manual = manualReset;
    e->state = initialState;
    return Insert(std::move(e));
}

bool SetEvent(HANDLE event)
{
    auto e = Find<Event>(event);
    if (!e) {
        return false;
    }
    std::lock_guard lock(TheTable().mutex);
    // With nobody waiting the state stays set for the next wait. Setting it twice before then
    // still counts once.
    e->state = true;
    WakeWaiters(*e);
    return true;
}

bool ResetEvent(HANDLE event)
{
    auto e = Find<Event>(event);
    if (!e) {
        return false;
    }
    std::lock_guard lock(TheTable().mutex);
    e->state = false;
    return true;
}

bool CloseHandle(HANDLE handle)
{
    auto& t = TheTable();
    std::shared_ptr<Object> o;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(handle);
        if (it == t.objects.end()) {
            return false;
        }
        // Moved out so that a last reference is dropped after the mutex is released; destroying a
        // Thread can run destructors of whatever its proc captured. Waits and helper threads hold
        // their own references and carry on.
        o = std::move(it->second);
        t.objects.erase(it);
    }
    return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs)
{
    return WaitImpl(1, &handle, false, timeoutMs, WaitMode::Plain);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs)
{
    return WaitImpl(count, handles, waitAll, timeoutMs, WaitMode::Plain);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs)
{
    return WaitImpl(count, handles, waitAll, timeoutMs, WaitMode::MsgWait);
}

// Waits on one handle while dispatching this thread's messages, so handlers can run before it
// returns.
DWORD PumpingWait(HANDLE handle, DWORD timeoutMs) { return WaitImpl(1, &handle, false, timeoutMs, WaitMode::Pumping); }

HANDLE CreateThread(std::function<DWORD()> proc, bool suspended, DWORD* threadId)
{
    auto th = std::make_shared<Thread>();
    th->proc = std::move(proc);
    th->suspendCount = suspended ? 1 : 0;
    HANDLE h = Insert(th);
    // The lambda owns a reference, so closing the handle early does not end the thread or free its
    // state.
    std::thread([th] {
        auto& t = TheTable();
        {
            std::unique_lock lock(t.mutex);
            th->threadId = GetCurrentThreadId();
            th->cv.notify_all();
            th->cv.wait(lock, [&] { return th->suspendCount == 0; });
            th->started = true;
        }
        DWORD code = th->proc();
        // Drops the captures before the thread is reported as ended, so a waiter that sees it
        // signaled knows they have been released.
        th->proc = nullptr;
        detail::EndCurrentThread();
        std::lock_guard lock(t.mutex);
        th->exitCode = code;
        th->ended = true;
        WakeWaiters(*th);
    }).detach();
    {
        std::unique_lock lock(TheTable().mutex);
        // Holds the creator until the new thread has published its id. This happens before the
        // suspend wait, so a thread created suspended does not block its creator.
        th->cv.wait(lock, [&] { return th->threadId != 0; });
        if (threadId) {
            *threadId = th->threadId;
        }
    }
    return h;
}

DWORD ResumeThread(HANDLE thread)
{
    auto th = Find<Thread>(thread);
    if (!th) {
        return 0xFFFFFFFFu;
    }
    std::lock_guard lock(TheTable().mutex);
    // Returns the count before the call: from 2 it returns 2 and the thread stays held at 1; from
    // 1 it returns 1 and lets the thread go.
    DWORD previous = th->suspendCount;
    if (th->suspendCount > 0 && --th->suspendCount == 0) {
        th->cv.notify_all();
    }
    return previous;
}

bool SetThreadPriority(HANDLE thread, int priority)
{
    auto th = Find<Thread>(thread);
    if (!th) {
        return false;
    }
    std::lock_guard lock(TheTable().mutex);
    th->priority = priority;
    return true;
}

DWORD SuspendThread(HANDLE thread)
{
    auto th = Find<Thread>(thread);
    if (!th) {
        return 0xFFFFFFFFu;
    }
    std::lock_guard lock(TheTable().mutex);
    // Suspension works only by holding a thread before its proc starts; once started or ended, the
    // call reports failure and leaves the count alone.
    if (th->started || th->ended) {
        return 0xFFFFFFFFu;
    }
    return th->suspendCount++;
}

bool CreateProcess(const std::string& program, const std::vector<std::string>& args, const std::string& currentDir,
                   PROCESS_INFORMATION* info, std::string* error)
{
    return CreateProcess(program, args, currentDir, STARTUPINFO{}, info, error);
}

bool CreateProcess(const std::string& program, const std::vector<std::string>& args, const std::string& currentDir,
                   const STARTUPINFO& startup, PROCESS_INFORMATION* info, std::string* error)
{
    std::string ignored;
    if (!error) {
        error = &ignored;
    }
    // Reports a failed launch. A successful exec closes the child's write end through O_CLOEXEC
    // and the parent reads end of file; a failure sends errno instead.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // Points into the strings in all, so that vector must be complete first and stay unchanged
    // until exec. The same holds for envp and env.
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Built before fork: the child may only make async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // Drops any inherited value, so the child sees QB_SHOWWINDOW only when this call's startup
        // info asks for it.
        if (std::strncmp(*e, "QB_SHOWWINDOW=", 14) != 0)
            env.emplace_back(*e);
    }
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        env.push_back("QB_SHOWWINDOW=" + std::to_string(startup.wShowWindow));
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls here: the parent may have other threads.
        int e = 0;
        // The directory changes before exec, so a relative program path is resolved against
        // currentDir. execve does not search PATH.
        if (!currentDir.empty() && ::chdir(currentDir.c_str()) != 0) {
            e = errno;
        } else {
            ::execve(argv[0], argv.data(), envp.data());
            e = errno;
        }
        [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int childErrno = 0;
    ssize_t got = 0;
    // The parent's write end has to be closed by now, or this read would never reach end of file
    // after a successful exec.
    do {
        got = ::read(report[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childErrno)) {
        ::waitpid(pid, nullptr, 0);
        *error = std::strerror(childErrno);
        return false;
    }
    auto p = std::make_shared<Process>();
    p->pid = pid;
    HANDLE h = Insert(p);
    std::thread([p] {
        int status = 0;
        while (::waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(TheTable().mutex);
        // A normal exit gives its own status, a signal gives 128 plus its number: SIGKILL, 9,
        // becomes 137. Until this runs, GetExitCodeProcess reports STILL_ACTIVE.
        p->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                        : 128u + static_cast<DWORD>(WTERMSIG(status));
        p->ended = true;
        WakeWaiters(*p);
    }).detach();
    if (info) {
        info->hProcess = h;
        info->hThread = 0;
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid); // the main thread's id is the process id
    }
    return true;
}

bool GetExitCodeProcess(HANDLE process, DWORD* exitCode)
{
    auto p = Find<Process>(process);
    if (!p) {
        return false;
    }
    std::lock_guard lock(TheTable().mutex);
    *exitCode = p->exitCode;
    return true;
}

bool TerminateProcess(HANDLE process, UINT)
{
    auto p = Find<Process>(process);
    if (!p) {
        return false;
    }
    std::lock_guard lock(TheTable().mutex);
    // A process already marked ended counts as success and is sent no signal, its pid having been
    // reaped. Otherwise true means the signal was sent; the handle becomes signaled later, when
    // the helper thread collects the exit.
    return p->ended || ::kill(p->pid, SIGKILL) == 0;
}

bool GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    auto th = Find<Thread>(thread);
    if (!th) {
        return false;
    }
    std::lock_guard lock(TheTable().mutex);
    *exitCode = th->exitCode;
    return true;
}

namespace {

// 0 until first asked. A forked child starts with its parent's copy, so the fork forgets it.
thread_local DWORD t_threadId = 0;

void ForgetThreadIdInChild() { t_threadId = 0; }

} // namespace

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0) {
        // The static registers the fork handler once per process, by whichever thread asks first.
        static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild) == 0;
        (void)registered;
        t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    }
    return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// With no handles only the timeout can end the wait, so Sleep(INFINITE) does not return. Going
// through WaitImpl also flushes this thread's held-back posts first.
void Sleep(DWORD ms) { WaitImpl(0, nullptr, false, ms, WaitMode::Plain); }

} // namespace win
