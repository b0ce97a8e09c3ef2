#pragma once

// Internal: how windows of other processes are reached. The window table of this process always
// handles local windows itself; everything it does not know goes through the installed router.
// Without a session the router knows no other process and hands out handles from a local counter.

#include "platform/win/types.h"

#include <memory>
#include <string>
#include <vector>

namespace win::detail {

struct WindowInfo {
    HWND hwnd = 0;
    std::string className;
    std::string title;
    DWORD style = 0;
    HWND parent = 0;
    DWORD threadId = 0;
    DWORD processId = 0;
};

class WindowRouter {
public:
    virtual ~WindowRouter() = default;
    // A handle never given out before in this session.
    virtual HWND NewHandle() = 0;
    // A window of this process appeared, changed its title, or went away (answered: others see
    // the change once the call returns).
    virtual void Publish(const WindowInfo& info) = 0;
    virtual void Withdraw(HWND hwnd) = 0;
    // Windows this process does not own.
    virtual bool Lookup(HWND hwnd, WindowInfo* info) = 0;
    // One-way for a window known to be alive (a post to one that died meanwhile is dropped);
    // false for a window known dead or unknown.
    virtual bool Post(const MSG& msg) = 0;
    // Blocks the calling thread (servicing messages sent to it) until answered or timeoutMs
    // (INFINITE) passed; false on time-out, a dead window, or (SMTO_ABORTIFHUNG in flags) a
    // receiving thread that is hung.
    virtual bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs,
                      LRESULT* result) = 0;
    // Every top-level window of the session in creation order, this process's included; an empty
    // result with ok false means the router has no view beyond this process.
    virtual std::vector<WindowInfo> TopLevel(bool* ok) = 0;
};

// The router in use (never null).
std::shared_ptr<WindowRouter> Router();
// Installs a router (nullptr: back to the local one). Returns the previous one.
std::shared_ptr<WindowRouter> SetRouter(std::shared_ptr<WindowRouter> router);

} // namespace win::detail
