/*
 * Binds a C++ object to a platform window and sends the window's messages to member handlers.
 * CreateEx installs a callback into Dispatch, which records the message, calls WindowProc to
 * search the message maps, and turns exceptions into reports. Dispatch also counts nested calls,
 * and Delete relies on that count to put off deletion until no handler is running.
 */
#include "platform/afx/wnd.h"

#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/win/window.h"

#include <cstdio>

namespace afx {

AFX_IMPLEMENT_DYNAMIC(CWnd, CObject)

std::string AfxRegisterWndClass(win::UINT classStyle, win::HANDLE cursor, win::HANDLE background, win::HANDLE icon)
{
    char name[64];
    // The four values in hexadecimal make up the name: style 3 with the rest 0 gives
    // "QbWnd:3:0:0:0".
    std::snprintf(name, sizeof name, "QbWnd:%x:%x:%x:%x", classStyle, cursor, background, icon);
    return name;
}

CWnd::~CWnd()
{
    if (m_hWnd) {
        // The derived parts are gone: the window ends without its handlers.
        win::HWND h = m_hWnd;
        m_hWnd = 0;
        // Replaces the callback first, because the messages sent during destruction would
        // otherwise enter Dispatch on a half-destroyed object.
        win::SetWindowProc(h, &win::DefWindowProc);
        win::DestroyWindow(h);
    }
}

const MessageMap* CWnd::GetThisMessageMap()
{
    // The null handler ends the search in this map, and the null base ends the walk up the
    // classes.
    static const MessageMapEntry entries[] = {{0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

bool CWnd::CreateEx(win::DWORD exStyle, std::string_view className, std::string_view title, win::DWORD style, int x,
                    int y, int width, int height, win::HWND parent, win::UINT)
{
    if (m_hWnd) {
        return false;
    }
    win::HWND h = win::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent,
                                      [this](win::HWND hw, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
                                          return Dispatch(hw, m, wp, lp);
                                      });
    // Also puts the handle back to 0 when creation fails after an early message has already set it
    // in Dispatch.
    m_hWnd = h;
    return h != 0;
}

bool CWnd::DestroyWindow() { return m_hWnd && win::DestroyWindow(m_hWnd); }

std::string CWnd::GetWindowText() const { return m_hWnd ? win::GetWindowText(m_hWnd) : std::string(); }

void CWnd::Delete()
{
    // The object must come from new, since both paths end in delete this.
    if (m_depth > 0) {
        m_deletePending = true;
        return;
    }
    delete this;
}

win::LRESULT CWnd::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    // The most derived map is searched first, so its handler hides a base class's handler for the
    // same message; within one map the first match wins.
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->handler; ++e) {
            if (e->message == message) {
                return (this->*(e->handler))(wParam, lParam);
            }
        }
    }
    return Default();
}

// Passes on the recorded message, so a handler's changes to its own parameters have no effect
// here.
win::LRESULT CWnd::Default() { return win::DefWindowProc(m_hWnd, m_message, m_wParam, m_lParam); }

win::LRESULT CWnd::Dispatch(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (!m_hWnd) {
        m_hWnd = hwnd; // WM_CREATE comes before CreateWindowEx returns
    }
    // A handler may cause another message to this window. Saving and restoring these lets
    // Default() in the outer handler still act on the outer message.
    win::UINT savedMessage = m_message;
    win::WPARAM savedW = m_wParam;
    win::LPARAM savedL = m_lParam;
    m_message = message;
    m_wParam = wParam;
    m_lParam = lParam;
    ++m_depth;
    win::LRESULT result = 0;
    try {
        result = WindowProc(message, wParam, lParam);
    } catch (const std::exception& e) {
        ErrorBox::Report(e);
    } catch (...) {
        ErrorBox::Report(std::string("unexpected error in a message handler"));
    }
    m_message = savedMessage;
    m_wParam = savedW;
    m_lParam = savedL;
    // m_depth is still at least 1 here, so a Delete() called from PostNcDestroy only marks the
    // object, and the check below deletes it.
    if (message == win::WM_NCDESTROY) {
        m_hWnd = 0;
        PostNcDestroy();
    }
    // If a handler at depth 1 triggers a second message whose handler calls Delete(), the inner
    // return lowers the depth to 1 and keeps the object; the outer return reaches 0 and deletes
    // it. After that only the local result may be used.
    if (--m_depth == 0 && m_deletePending) {
        delete this;
    }
    return result;
}

} // namespace afx
