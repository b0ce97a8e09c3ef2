/*
 * Keeps at most one window-layer timer in step with the enabled flag, the interval and the
 * handler. The setters go through Update, which kills the old timer and sets a new one when all
 * three allow it; each tick then runs Tick.
 */
#include "platform/vcl/timer.h"

#include "platform/vcl/application.h"
#include "platform/win/message.h"

namespace vcl {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer()
{
    // With the flag down, Update kills the timer and sets no other.
    m_enabled = false;
    Update();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Update();
    }
}

void TTimer::SetInterval(unsigned ms)
{
    if (ms != m_interval) {
        m_interval = ms;
        Update();
    }
}

void TTimer::SetOnTimer(const Method<void(TObject*)>& handler)
{
    m_onTimer = handler;
    Update();
}

void TTimer::Update()
{
    if (m_id != 0) {
        win::KillTimer(0, m_id);
        m_id = 0;
    }
    if (m_enabled && m_interval != 0 && m_onTimer) {
        // Held weakly, so a callback that outlives the timer does nothing.
        std::weak_ptr<int> life = m_life;
        m_id = win::SetTimer(0, 0, m_interval, [this, life](win::HWND, win::UINT, win::UINT_PTR, win::DWORD) {
            if (!life.expired()) {
                Tick();
            }
        });
    }
}

void TTimer::Tick()
{
    try {
        Method<void(TObject*)> handler = m_onTimer; // the handler may free the timer
        handler(this);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

} // namespace vcl
