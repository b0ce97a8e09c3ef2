/*
 * Runs Execute on a worker thread and brings its end back to the creating thread. The constructor
 * makes a zero-sized window there; Start launches the worker at most once. When Execute ends, the
 * worker posts kDone to that window, and DoTerminate runs the handler from the message loop.
 */
#include "platform/vcl/thread.h"

#include "platform/vcl/application.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"

namespace vcl {

namespace {

constexpr win::UINT kDone = win::WM_APP + 0x51;

} // namespace

TThread::TThread(bool createSuspended)
{
    m_window = win::CreateWindow("QbVclThread", "", 0, 0, 0, 0, 0, 0,
                                 [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                                     if (m == kDone) {
                                         DoTerminate();
                                         return 0;
                                     }
                                     return win::DefWindowProc(h, m, w, l);
                                 });
    if (!createSuspended) {
        Start();
    }
}

TThread::~TThread()
{
    if (m_started && !Finished()) {
        Terminate();
    }
    // The worker uses this object's members and window until its last line, so both must outlast
    // it.
    WaitFor();
    if (m_thread) {
        win::CloseHandle(m_thread);
    }
    // Its posted completion goes with the window.
    win::DestroyWindow(m_window);
}

void TThread::Start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_thread = win::CreateThread(
        [this]() -> win::DWORD {
            // Caught here so that the flag and the post below still follow a failed Execute.
            try {
                Execute();
            } catch (...) {
                m_fatal = std::current_exception();
            }
            // Set before the post, so the code handling kDone already sees Finished() as true.
            m_finished.store(true);
            win::PostMessage(m_window, kDone, 0, 0);
            return m_returnValue;
        },
        false);
}

void TThread::Terminate() { m_terminated.store(true); }

win::DWORD TThread::WaitFor()
{
    // With no thread to wait for, the stored value is returned as it stands, 0 by default.
    if (!m_started || !m_thread) {
        return m_returnValue;
    }
    win::WaitForSingleObject(m_thread, win::INFINITE);
    return m_returnValue;
}

void TThread::DoTerminate()
{
    WaitFor(); // the thread has posted its last word; let it end
    try {
        m_onTerminate(this);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

} // namespace vcl
