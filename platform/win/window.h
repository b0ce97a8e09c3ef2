#pragma once

// Windows: a handle, a class name, a title and a window procedure, owned by the thread that created
// it. Messages for a window are dispatched on that thread only (message.h). A window of another
// process is reached by its handle like a local one (once the session is connected).
//
// Failures return 0/false, as the platform does; nothing here throws.

#include "platform/win/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace win {

// Creates a window on the calling thread and sends it WM_CREATE (a procedure answering -1 makes the
// creation fail: the window is destroyed and 0 returned). parent 0 or HWND_DESKTOP makes a top-level
// window; WS_CHILD with a parent makes a child that is destroyed with its parent. Position and size
// are kept but mean nothing: these windows are never shown.
HWND CreateWindow(std::string_view className, std::string_view title, DWORD style, int x, int y, int width, int height,
                  HWND parent, WNDPROC proc);

// The same with an extended style, which is kept for nothing: no extended style changes anything
// for hidden windows.
HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view title, DWORD style, int x, int y,
                    int width, int height, HWND parent, WNDPROC proc);

// Destroys a window of the calling thread (false for another thread's window or a dead handle):
// its children first, then WM_DESTROY and WM_NCDESTROY to the window itself; its timers are
// killed and its posted messages not yet retrieved are dropped.
bool DestroyWindow(HWND hwnd);

// True while the window exists (in any process of the session).
bool IsWindow(HWND hwnd);

// The thread that owns the window (0 for a dead handle); the process id goes to *processId.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId = nullptr);

// The desktop window: the owner of top-level windows.
HWND GetDesktopWindow();

// Default handling: WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls a window procedure directly, on the calling thread.
LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Replaces the procedure of a window of the calling thread; returns the previous one.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);

std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, std::string_view text);
std::string GetClassName(HWND hwnd);
HWND GetParent(HWND hwnd);
DWORD GetWindowStyle(HWND hwnd);

// First top-level window (oldest first) whose class and title match, compared without regard to
// case; an empty view matches any. 0 when none.
HWND FindWindow(std::string_view className, std::string_view title = {});

// Top-level windows of a thread, oldest first, until the callback returns false. False when the
// thread has none.
bool EnumThreadWindows(DWORD threadId, const std::function<bool(HWND)>& callback);

// All top-level windows of the session, oldest first.
std::vector<HWND> GetTopLevelWindows();

} // namespace win
