#pragma once

// The numbered timers of one dialog (SetTimer/KillTimer by the dialog's own ids) on the thread's
// window timers, so they follow the process's tick source: a driven one in tests. A timer repeats
// until killed; OnTimer handlers kill theirs. Destroying the set kills every timer, and a timer
// that is already due then reaches nobody. User-interface thread only.

#include "platform/win/types.h"

#include <functional>
#include <map>
#include <memory>

class CDialogTimers {
public:
    explicit CDialogTimers(std::function<void(unsigned)> onTimer);
    ~CDialogTimers();
    CDialogTimers(const CDialogTimers&) = delete;
    CDialogTimers& operator=(const CDialogTimers&) = delete;

    // Starts (or restarts) timer `id`; false when the system refuses.
    bool Set(unsigned id, unsigned elapseMs);
    void Kill(unsigned id);
    bool IsSet(unsigned id) const { return m_timers.count(id) != 0; }

private:
    std::function<void(unsigned)> m_onTimer;
    std::map<unsigned, win::UINT_PTR> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
