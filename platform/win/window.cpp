/*
 * Keeps this process's windows in one mutex-guarded table keyed by handle, with a replaceable
 * router behind it for whatever the table cannot answer. Creating a window takes a handle from the
 * router, enters the record in the table, publishes it and then sends WM_CREATE. Destroying it
 * sends the last messages while the record is still in the table, then erases and withdraws it.
 * Queries try the table first and the router second. Window procedures, callbacks and router calls
 * run with the table unlocked, because they may come back here and the mutex is not recursive.
 */
#include "platform/win/window.h"

#include "platform/win/router.h"
#include "platform/win/sharedstore.h"
#include "platform/win/sync.h"
#include "platform/win/threadqueue.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace win {

namespace detail {

namespace {

// Stands for the desktop; never a real window.
constexpr HWND kDesktop = 0x0000FFF0u;

// Held by shared_ptr, so code that found a record can go on using it after the table has dropped
// it.
struct LocalWindow {
    WindowInfo info;
    // Replaced as a whole and never changed in place: a call in progress holds its own reference
    // and finishes in the old procedure.
    std::shared_ptr<const WNDPROC> proc;
    std::weak_ptr<ThreadQueue> queue;
    std::uint64_t order = 0;
    bool destroying = false;
};

struct WindowTable {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<LocalWindow>> windows;
    std::uint64_t nextOrder = 1;
};

WindowTable& TheWindowTable()
{
    // Never deleted, so threads still running while the process exits find a valid table.
    static WindowTable* t = new WindowTable;
    return *t;
}

thread_local int t_tableLocks = 0;

// The table's lock, counted for the lock order check (queue before table, never after).
class TableLock {
public:
    // The count rises once the mutex is held and falls before it is released, since the member is
    // built before this body and destroyed after the destructor's.
    explicit TableLock(WindowTable& t) : m_lock(t.mutex) { ++t_tableLocks; }
    ~TableLock() { --t_tableLocks; }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

// The router used when no other is set: it hands out handles and answers false to everything else,
// which leaves callers with the local table.
class LocalRouter final : public WindowRouter {
public:
    HWND NewHandle() override { return m_next.fetch_add(2); }
    void Publish(const WindowInfo&) override {}
    void Withdraw(HWND) override {}
    bool Lookup(HWND, WindowInfo*) override { return false; }
    bool Post(const MSG&) override { return false; }
    bool Send(HWND, UINT, WPARAM, LPARAM, UINT, DWORD, LRESULT*) override { return false; }
    std::vector<WindowInfo> TopLevel(bool* ok) override
    {
        *ok = false;
        return {};
    }

private:
    // Handles run 0x10000, 0x10002, 0x10004 and so on, starting above both kDesktop (0xFFF0) and
    // HWND_BROADCAST (0xFFFF).
    std::atomic<HWND> m_next{0x00010000u};
};

struct RouterSlot {
    std::mutex mutex;
    // Must be declared before current, which is initialised from it.
    std::shared_ptr<WindowRouter> local = std::make_shared<LocalRouter>();
    std::shared_ptr<WindowRouter> current = local;
};

RouterSlot& TheRouterSlot()
{
    static RouterSlot* s = new RouterSlot;
    return *s;
}

// Only the style decides: a window with a parent but without WS_CHILD still counts as top-level.
bool IsTopLevel(const WindowInfo& info) { return (info.style & WS_CHILD) == 0; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

} // namespace

std::shared_ptr<WindowRouter> Router()
{
    auto& s = TheRouterSlot();
    std::lock_guard lock(s.mutex);
    // The caller gets its own reference, so a router replaced in the middle of a call stays alive
    // until that call returns.
    return s.current;
}

std::shared_ptr<WindowRouter> SetRouter(std::shared_ptr<WindowRouter> router)
{
    auto& s = TheRouterSlot();
    std::lock_guard lock(s.mutex);
    auto previous = s.current;
    // Null brings back the same local router, whose handle counter goes on from where it stood, so
    // it repeats no earlier handle.
    s.current = router ? std::move(router) : s.local;
    return previous;
}

namespace {

std::shared_ptr<LocalWindow> FindLocal(HWND hwnd)
{
    auto& t = TheWindowTable();
    TableLock lock(t);
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

} // namespace

bool HoldsWindowTable() { return t_tableLocks > 0; }

bool IsLocalWindowAlive(HWND hwnd)
{
    auto& t = TheWindowTable();
    TableLock lock(t);
    return t.windows.count(hwnd) != 0;
}

// Copies the procedure pointer under the lock and calls it after unlocking, so the procedure may
// create, destroy or subclass windows, its own included. An unknown handle answers 0.
LRESULT CallLocalWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<const WNDPROC> proc;
    {
        auto& t = TheWindowTable();
        TableLock lock(t);
        auto it = t.windows.find(hwnd);
        if (it == t.windows.end()) {
            return 0;
        }
        proc = it->second->proc;
    }
    if (!proc || !*proc) {
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    return (*proc)(hwnd, msg, wParam, lParam);
}

// Removes the thread's windows without sending them WM_DESTROY or WM_NCDESTROY. The records are
// collected first so that the router is called with the table unlocked.
void DropThreadWindows(DWORD threadId)
{
    std::vector<std::shared_ptr<LocalWindow>> dropped;
    {
        auto& t = TheWindowTable();
        TableLock lock(t);
        for (auto it = t.windows.begin(); it != t.windows.end();) {
            if (it->second->info.threadId == threadId) {
                dropped.push_back(it->second);
                it = t.windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto router = Router();
    for (auto& w : dropped) {
        router->Withdraw(w->info.hwnd);
    }
}

namespace {

// The session's view when there is one, else this process's windows; oldest first.
std::vector<WindowInfo> AllTopLevel()
{
    bool ok = false;
    auto all = Router()->TopLevel(&ok);
    if (ok) {
        return all;
    }
    std::vector<std::pair<std::uint64_t, WindowInfo>> local;
    {
        auto& t = TheWindowTable();
        TableLock lock(t);
        for (auto& [h, w] : t.windows) {
            if (IsTopLevel(w->info)) {
                local.emplace_back(w->order, w->info);
            }
        }
    }
    // The map yields windows by handle, so the creation number is needed to put the oldest first.
    std::sort(local.begin(), local.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<WindowInfo> out;
    for (auto& [o, info] : local) {
        out.push_back(info);
    }
    return out;
}

bool LookupAny(HWND hwnd, WindowInfo* info)
{
    if (auto w = FindLocal(hwnd)) {
        // FindLocal has released the lock by now; it is taken again for the copy because
        // SetWindowText may be writing the title on another thread.
        TableLock lock(TheWindowTable());
        *info = w->info;
        return true;
    }
    return Router()->Lookup(hwnd, info);
}

} // namespace

std::shared_ptr<ThreadQueue> LocalWindowQueue(HWND hwnd, DWORD* threadId)
{
    auto w = FindLocal(hwnd);
    if (!w) {
        return nullptr;
    }
    if (threadId) {
        *threadId = w->info.threadId;
    }
    // Null also when the window is known but its thread's queue no longer exists.
    return w->queue.lock();
}

std::size_t LocalWindowCount()
{
    auto& t = TheWindowTable();
    TableLock lock(t);
    return t.windows.size();
}

std::vector<WindowInfo> TopLevelWindows() { return AllTopLevel(); }

} // namespace detail

using namespace detail;

// The calling thread becomes the owner. A dead parent, or WS_CHILD without a parent, gives 0
// before a handle is used up.
HWND CreateWindow(std::string_view className, std::string_view title, DWORD style, int, int, int, int, HWND parent,
                  WNDPROC proc)
{
    auto q = CurrentQueue();
    if (parent == kDesktop) {
        parent = 0;
    }
    if (parent != 0 && !IsWindow(parent)) {
        return 0;
    }
    if ((style & WS_CHILD) != 0 && parent == 0) {
        return 0;
    }
    auto w = std::make_shared<LocalWindow>();
    w->info.hwnd = Router()->NewHandle();
    if (w->info.hwnd == 0) {
        return 0; // the session is gone
    }
    w->info.className = std::string(className);
    w->info.title = std::string(title);
    w->info.style = style;
    w->info.parent = parent;
    w->info.threadId = q->ThreadId();
    w->info.processId = GetCurrentProcessId();
    w->proc = std::make_shared<const WNDPROC>(std::move(proc));
    w->queue = q;
    const HWND hwnd = w->info.hwnd;
    {
        auto& t = TheWindowTable();
        TableLock lock(t);
        w->order = t.nextOrder++;
        // Must come before WM_CREATE, because CallLocalWindow finds the procedure through the
        // table.
        t.windows[hwnd] = w;
    }
    Router()->Publish(w->info);
    if (CallLocalWindow(hwnd, WM_CREATE, 0, 0) == -1) {
        // The failed window goes the full way out, so its procedure still receives WM_DESTROY and
        // WM_NCDESTROY.
        DestroyWindow(hwnd);
        return 0;
    }
    return hwnd;
}

HWND CreateWindowEx(DWORD, std::string_view className, std::string_view title, DWORD style, int x, int y, int width,
                    int height, HWND parent, WNDPROC proc)
{
    return CreateWindow(className, title, style, x, y, width, height, parent, std::move(proc));
}

bool DestroyWindow(HWND hwnd)
{
    auto w = FindLocal(hwnd);
    if (!w || w->info.threadId != GetCurrentThreadId()) {
        return false;
    }
    std::vector<HWND> dependents;
    {
        auto& t = TheWindowTable();
        TableLock lock(t);
        // A procedure that calls DestroyWindow again from its WM_DESTROY gets false here instead
        // of recursing.
        if (w->destroying) {
            return false;
        }
        w->destroying = true;
        // Handles are collected before anything is destroyed, because each nested call locks the
        // table and erases from the map being walked.
        for (auto& [h, other] : t.windows) {
            if (other->info.parent == hwnd) {
                dependents.push_back(h);
            }
        }
    }
    for (HWND d : dependents) {
        DestroyWindow(d);
    }
    CallLocalWindow(hwnd, WM_DESTROY, 0, 0);
    CallLocalWindow(hwnd, WM_NCDESTROY, 0, 0);
    {
        auto& t = TheWindowTable();
        TableLock lock(t);
        // Only now, after both messages: without its entry the window's procedure could not be
        // found.
        t.windows.erase(hwnd);
    }
    if (auto q = w->queue.lock()) {
        q->RemoveWindowTimers(hwnd);
    }
    Router()->Withdraw(hwnd);
    return true;
}

bool IsWindow(HWND hwnd)
{
    if (hwnd == 0) {
        return false;
    }
    if (hwnd == kDesktop) {
        return true;
    }
    WindowInfo info;
    return LookupAny(hwnd, &info);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    WindowInfo info;
    if (!LookupAny(hwnd, &info)) {
        if (processId) {
            *processId = 0;
        }
        return 0;
    }
    if (processId) {
        *processId = info.processId;
    }
    return info.threadId;
}

HWND GetDesktopWindow() { return kDesktop; }

// DestroyWindow accepts only the owning thread, so WM_CLOSE handled on another thread leaves the
// window standing.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
    }
    return 0;
}

LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc)
{
    auto w = FindLocal(hwnd);
    if (!w || w->info.threadId != GetCurrentThreadId()) {
        return nullptr;
    }
    auto fresh = std::make_shared<const WNDPROC>(std::move(proc));
    TableLock lock(TheWindowTable());
    auto old = std::move(w->proc);
    w->proc = std::move(fresh);
    // Copies the procedure out, since a call still running may share the old one.
    return old ? *old : nullptr;
}

std::string GetWindowText(HWND hwnd)
{
    WindowInfo info;
    return LookupAny(hwnd, &info) ? info.title : std::string();
}

// Works from any thread of this process but not on another process's window. The record is copied
// under the lock and published after it.
bool SetWindowText(HWND hwnd, std::string_view text)
{
    auto w = FindLocal(hwnd);
    if (!w) {
        return false;
    }
    WindowInfo info;
    {
        TableLock lock(TheWindowTable());
        w->info.title = std::string(text);
        info = w->info;
    }
    Router()->Publish(info);
    return true;
}

std::string GetClassName(HWND hwnd)
{
    WindowInfo info;
    return LookupAny(hwnd, &info) ? info.className : std::string();
}

HWND GetParent(HWND hwnd)
{
    WindowInfo info;
    return LookupAny(hwnd, &info) ? info.parent : 0;
}

DWORD GetWindowStyle(HWND hwnd)
{
    WindowInfo info;
    return LookupAny(hwnd, &info) ? info.style : 0;
}

HWND FindWindow(std::string_view className, std::string_view title)
{
    for (const auto& info : AllTopLevel()) {
        if ((className.empty() || SameText(info.className, className)) &&
            (title.empty() || SameText(info.title, title))) {
            return info.hwnd;
        }
    }
    return 0;
}

// Walks a snapshot, so the callback may create or destroy windows. Stopping early still returns
// true, since a window was found.
bool EnumThreadWindows(DWORD threadId, const std::function<bool(HWND)>& callback)
{
    bool any = false;
    for (const auto& info : AllTopLevel()) {
        if (info.threadId == threadId) {
            any = true;
            if (!callback(info.hwnd)) {
                break;
            }
        }
    }
    return any;
}

std::vector<HWND> GetTopLevelWindows()
{
    std::vector<HWND> out;
    for (const auto& info : AllTopLevel()) {
        out.push_back(info.hwnd);
    }
    return out;
}

} // namespace win
