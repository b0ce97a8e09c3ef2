/*
 * Supplies the millisecond tick from the monotonic clock or an installed source, and wakes every
 * registered thread queue when either the source or its driven value changes.
 */
#include "platform/win/tick.h"

#include "platform/win/threadqueue.h"

#include <time.h>

namespace win {

namespace {

std::atomic<TickSource*> g_source{nullptr};

DWORD MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967301 ms becomes tick 5.
    return static_cast<DWORD>(ms);
}

} // namespace

DWORD GetTickCount()
{
    TickSource* s = g_source.load(std::memory_order_acquire);
    return s ? s->Now() : MonotonicMs();
}

void ManualTickSource::Set(DWORD tick)
{
    // Stored before the wake, so woken threads check their time-outs against the new value.
    m_now.store(tick);
    if (g_source.load() == this) {
        detail::WakeAllThreads();
    }
}

void SetTickSource(TickSource* source)
{
    g_source.store(source, std::memory_order_release);
    detail::WakeAllThreads();
}

namespace detail {

bool TickIsDriven()
{
    TickSource* s = g_source.load(std::memory_order_acquire);
    return s && s->IsDriven();
}

} // namespace detail

} // namespace win
