#pragma once

// A component timer on the thread's window-layer timers: while enabled with a non-zero interval
// and a handler, OnTimer runs every Interval ms of the tick counter from whatever loop dispatches
// the thread's timers (the application's loop, a waiter's loop, a box's loop). A driven tick
// source (win::ManualTickSource) drives it. An exception from OnTimer goes to the application's
// exception handler. The handler may free the timer. User-interface thread only.

#include "platform/vcl/component.h"
#include "platform/vcl/method.h"
#include "platform/win/types.h"

#include <memory>

namespace vcl {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return m_interval; }
    // Restarts the count when running.
    void SetInterval(unsigned ms);
    const Method<void(TObject*)>& OnTimer() const { return m_onTimer; }
    void SetOnTimer(const Method<void(TObject*)>& handler);

private:
    void Update();
    void Tick();

    bool m_enabled = true;
    unsigned m_interval = 1000;
    Method<void(TObject*)> m_onTimer;
    win::UINT_PTR m_id = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace vcl
