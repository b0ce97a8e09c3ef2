#pragma once

#include "platform/win/win.h"

#include <deque>
#include <functional>

namespace testsupport {

// A hidden window that runs a test's steps from whatever loop dispatches this thread's messages:
// Then queues a step and posts one WM_APP for it, and each WM_APP runs the oldest step. A step may
// queue more; one that throws is gone from the queue, and the exception goes to the loop that
// dispatched it. The window goes on destruction. One thread.
class PostedSteps {
public:
    PostedSteps()
    {
        m_hwnd = win::CreateWindow("QbPostedSteps", "", 0, 0, 0, 0, 0, 0,
                                   [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                                       if (m == win::WM_APP && !m_steps.empty()) {
                                           auto step = std::move(m_steps.front());
                                           m_steps.pop_front();
                                           ++ran;
                                           step();
                                           return 0;
                                       }
                                       return win::DefWindowProc(h, m, w, l);
                                   });
    }
    ~PostedSteps() { win::DestroyWindow(m_hwnd); }
    PostedSteps(const PostedSteps&) = delete;
    PostedSteps& operator=(const PostedSteps&) = delete;

    void Then(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        win::PostMessage(m_hwnd, win::WM_APP, 0, 0);
    }

    int ran = 0; // steps run so far

private:
    win::HWND m_hwnd = 0;
    std::deque<std::function<void()>> m_steps;
};

} // namespace testsupport
