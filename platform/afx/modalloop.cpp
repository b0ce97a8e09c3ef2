#include "platform/afx/modalloop.h"

#include "platform/win/message.h"
#include "platform/win/window.h"

#include <deque>

namespace afx {

namespace {

constexpr win::UINT kRunMessage = win::WM_USER + 1;
constexpr win::UINT_PTR kRetryTimer = 1;

struct State {
    int depth = 0;
    std::deque<std::function<void()>> waiting;
    std::function<bool()> probe;
    unsigned retryMs = 50;
    win::HWND window = 0;
    bool posted = false;
};

State& state()
{
    static State s;
    return s;
}

void RunWaiting();

// A hidden window of the user-interface thread carries the work to its outer loop. It ignores
// WM_CLOSE: other programs post that to every top-level window of the server's thread.
win::HWND Window()
{
    State& s = state();
    if (s.window && win::IsWindow(s.window))
        return s.window;
    s.window = win::CreateWindow("AfxModalWait", "", win::WS_DISABLED, 0, 0, 0, 0, win::GetDesktopWindow(),
                                 [](win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) -> win::LRESULT {
                                     if (m == kRunMessage) {
                                         state().posted = false;
                                         RunWaiting();
                                         return 0;
                                     }
                                     if (m == win::WM_TIMER && wp == kRetryTimer) {
                                         win::KillTimer(h, kRetryTimer);
                                         RunWaiting();
                                         return 0;
                                     }
                                     if (m == win::WM_CLOSE)
                                         return 0;
                                     return win::DefWindowProc(h, m, wp, lp);
                                 });
    return s.window;
}

void Schedule()
{
    State& s = state();
    if (!s.posted && win::PostMessage(Window(), kRunMessage, 0, 0))
        s.posted = true;
}

void Retry(unsigned ms) { win::SetTimer(Window(), kRetryTimer, ms); }

void RunWaiting()
{
    State& s = state();
    while (!s.waiting.empty()) {
        if (InModalLoop()) {
            // A counted loop schedules us again when it ends; the probe's loops are polled.
            if (s.depth == 0)
                Retry(s.retryMs);
            return;
        }
        auto action = std::move(s.waiting.front());
        s.waiting.pop_front();
        action();
    }
}

} // namespace

ModalLoopScope::ModalLoopScope() { ++state().depth; }

ModalLoopScope::~ModalLoopScope()
{
    State& s = state();
    if (--s.depth == 0 && !s.waiting.empty())
        Schedule();
}

bool InModalLoop()
{
    const State& s = state();
    return s.depth > 0 || (s.probe && s.probe());
}

void SetModalProbe(std::function<bool()> probe, unsigned retryMs)
{
    state().probe = std::move(probe);
    state().retryMs = retryMs;
}

void PostWhenNotModal(std::function<void()> action)
{
    State& s = state();
    s.waiting.push_back(std::move(action));
    Window(); // made now, on the thread whose outer loop runs the work
    if (s.depth == 0)
        Schedule();
}

std::size_t PendingWhenNotModal() { return state().waiting.size(); }

} // namespace afx
