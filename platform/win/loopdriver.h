#pragma once

// How a foreign event loop (Qt's, platform/win/qt) takes over a thread's waiting. Without a driver
// a thread blocks on its own condition variable.

#include "platform/win/types.h"

namespace win {

class LoopDriver {
public:
    virtual ~LoopDriver() = default;
    // Any thread: something arrived for the driven thread (message, send, event, tick change).
    // Must be cheap and must not call back into this layer.
    virtual void Wake() = 0;
    // Driven thread only: wait for up to timeoutMs real milliseconds (INFINITE: no limit), handling
    // the foreign loop's own events, and return early after Wake.
    virtual void Block(DWORD timeoutMs) = 0;
};

// Installs (or with nullptr removes) the driver of the calling thread. The driver must outlive its
// installation.
void SetLoopDriver(LoopDriver* driver);

// Called by a driver from the driven thread's loop: handles sent messages, at most maxPosted posted
// messages and the due timers; returns true when more work is left. A pending WM_QUIT is reported
// through *quitCode (when not null) and cleared, so the driver can end its loop.
bool DispatchPending(int maxPosted, bool* quit, int* quitCode);

// Milliseconds (real time) until the calling thread's next timer is due; INFINITE when none or when
// the tick counter is driven.
DWORD NextTimerDelay();

// Number of GetMessage/PumpingWait loops running on the calling thread.
int ActiveWinLoops();

} // namespace win
