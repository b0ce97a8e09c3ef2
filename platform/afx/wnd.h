#pragma once

#include "platform/afx/object.h"
#include "platform/win/types.h"

#include <string>
#include <string_view>

namespace afx {

class CWnd;

// A message handler: the message's two parameters in, the answer out.
using AFX_PMSG = win::LRESULT (CWnd::*)(win::WPARAM, win::LPARAM);

struct MessageMapEntry {
    win::UINT message;
    AFX_PMSG handler;
};

struct MessageMap {
    const MessageMap* (*base)();    // null for CWnd's own map
    const MessageMapEntry* entries; // ended by a null handler
};

// The name of a window class with these properties; the same properties give the same name. Hidden
// windows draw nothing, so cursor, background and icon only tell classes apart.
std::string AfxRegisterWndClass(win::UINT classStyle, win::HANDLE cursor = 0, win::HANDLE background = 0,
                                win::HANDLE icon = 0);

// The framework's window: one object per platform window, with a message map that sends each message
// to a member handler. User-interface thread only (the thread that created the window).
// - A message without a handler goes to win::DefWindowProc (which destroys the window on WM_CLOSE).
// - An exception leaving a handler ends that message (answer 0) and is reported in the framework's
//   error box (errorbox.h), except a CUserException.
// - The object does not delete itself. Its owner calls Delete() instead of `delete` when the object
//   may be inside one of its own handlers: the deletion then waits until the outermost handler
//   returns.
// - Destroying the object destroys a window that still exists, without the derived handlers (they
//   are gone by then): a class with a WM_DESTROY handler destroys its window in its own destructor.
class CWnd : public CObject {
    AFX_DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates the platform window bound to this object. False when it could not be created (or this
    // object already has one).
    bool CreateEx(win::DWORD exStyle, std::string_view className, std::string_view title, win::DWORD style, int x,
                  int y, int width, int height, win::HWND parent, win::UINT id = 0);
    // Destroys the window (WM_DESTROY and WM_NCDESTROY reach the handlers). False without one.
    bool DestroyWindow();

    win::HWND GetSafeHwnd() const { return m_hWnd; }
    std::string GetWindowText() const;

    // Deletes the object now, or when the outermost of its running handlers returns.
    void Delete();
    // True while one of this window's handlers runs.
    bool InHandler() const { return m_depth > 0; }

    win::HWND m_hWnd = 0;

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    // Finds the handler in the maps of this class and its bases; none: win::DefWindowProc.
    virtual win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    // The default handling of the message being handled.
    win::LRESULT Default();
    // Called after the window is gone (WM_NCDESTROY); m_hWnd is 0 by then.
    virtual void PostNcDestroy() {}

private:
    win::LRESULT Dispatch(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

    int m_depth = 0;
    bool m_deletePending = false;
    win::UINT m_message = 0;
    win::WPARAM m_wParam = 0;
    win::LPARAM m_lParam = 0;
};

} // namespace afx

// In the class body of a CWnd-derived class:
#define AFX_DECLARE_MESSAGE_MAP()                        \
protected:                                               \
    static const ::afx::MessageMap* GetThisMessageMap(); \
    const ::afx::MessageMap* GetMessageMap() const override;

// In its source file; handlers are members `LRESULT OnX(WPARAM, LPARAM)`.
#define AFX_BEGIN_MESSAGE_MAP(cls, base)                                                \
    const ::afx::MessageMap* cls::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::afx::MessageMap* cls::GetThisMessageMap()                                   \
    {                                                                                   \
        using ThisClass = cls;                                                          \
        using BaseClass = base;                                                         \
        static const ::afx::MessageMapEntry entries[] = {
#define AFX_ON_MESSAGE(msg, fn) {(msg), static_cast<::afx::AFX_PMSG>(&ThisClass::fn)},
#define AFX_END_MESSAGE_MAP()                                                      \
    {                                                                              \
        0, nullptr                                                                 \
    }                                                                              \
    }                                                                              \
    ;                                                                              \
    static const ::afx::MessageMap map = {&BaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                   \
    }
