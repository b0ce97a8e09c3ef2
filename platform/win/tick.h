#pragma once

// The millisecond tick counter. 32 bits, wraps after about 49.7 days; compare ticks by unsigned
// difference (now - then), never by <. Tests install a ManualTickSource to drive it: timers and
// time-outs of waits then follow the driven value only.

#include "platform/win/types.h"

#include <atomic>

namespace win {

DWORD GetTickCount();

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual DWORD Now() const = 0;
    // True when time moves only when told (waits then sleep until the next change).
    virtual bool IsDriven() const = 0;
};

// A tick counter that moves only when told. Every change wakes all waiting threads so that their
// timers and time-outs are checked against the new value.
class ManualTickSource final : public TickSource {
public:
    explicit ManualTickSource(DWORD start = 0) : m_now(start) {}
    DWORD Now() const override { return m_now.load(); }
    bool IsDriven() const override { return true; }
    void Set(DWORD tick);
    void Advance(DWORD ms) { Set(m_now.load() + ms); }

private:
    std::atomic<DWORD> m_now;
};

// Installs a tick source for the whole process (nullptr: the monotonic clock). The source must
// outlive its use; tests install it before creating timers and remove it at the end.
void SetTickSource(TickSource* source);

// RAII helper for tests.
class ScopedTickSource {
public:
    explicit ScopedTickSource(TickSource& source) { SetTickSource(&source); }
    ~ScopedTickSource() { SetTickSource(nullptr); }
    ScopedTickSource(const ScopedTickSource&) = delete;
    ScopedTickSource& operator=(const ScopedTickSource&) = delete;
};

} // namespace win
