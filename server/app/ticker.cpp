/*
 * A polling loop on a worker thread turns an auto-reset event into window messages. StartTicker
 * creates the event already set, so the first message needs no RearmTicker; after that a round
 * posts only if the event has been set again. The functions share g_ticker, whose thread handle
 * marks whether a clock exists.
 */
#include "server/app/ticker.h"

#include "platform/win/message.h"
#include "platform/win/sync.h"

#include <atomic>

namespace {

constexpr int kDefaultPeriod = 50;

struct TickerState {
    win::HANDLE thread = 0;
    win::HANDLE event = 0;
    int period = kDefaultPeriod;
    std::atomic<bool> running{false};
    win::UINT message = 0;
    win::HWND window = 0;
    std::atomic<std::uint64_t> rounds{0};
};

TickerState g_ticker;

} // namespace

bool StartTicker(int periodMs, win::HWND window, win::UINT message)
{
    if (g_ticker.thread)
        return false;
    g_ticker.message = message;
    g_ticker.window = window;
    g_ticker.event = win::CreateEvent(false, true);
    // Set before the thread exists, since its loop would end at once on a false flag.
    g_ticker.running = true;
    g_ticker.period = periodMs > 0 ? periodMs : kDefaultPeriod;
    g_ticker.rounds = 0;
    g_ticker.thread = win::CreateThread([] { return TickerThreadProc(); }, false);
    if (!g_ticker.thread) {
        g_ticker.running = false;
        win::CloseHandle(g_ticker.event);
        g_ticker.event = 0;
        return false;
    }
    return true;
}

win::DWORD TickerThreadProc()
{
    while (g_ticker.running) {
        // A zero timeout only polls: with a period of 50, an event set at 60 ms is seen at about
        // 100 ms.
        if (win::WaitForSingleObject(g_ticker.event, 0) == win::WAIT_OBJECT_0)
            win::PostMessage(g_ticker.window, g_ticker.message, 0, 0);
        ++g_ticker.rounds;
        win::Sleep(static_cast<win::DWORD>(g_ticker.period));
    }
    return 0;
}

void RearmTicker()
{
    if (g_ticker.event)
        win::SetEvent(g_ticker.event);
}

void StopTicker()
{
    if (!g_ticker.thread)
        return;
    // The loop sees this only after its current sleep, so the caller may wait about one period.
    g_ticker.running = false;
    // The thread may still be testing the event: it is closed only once the thread has ended.
    win::WaitForSingleObject(g_ticker.thread, win::INFINITE);
    win::CloseHandle(g_ticker.thread);
    g_ticker.thread = 0;
    win::CloseHandle(g_ticker.event);
    g_ticker.event = 0;
}

bool TickerRunning() { return g_ticker.running; }

int TickerPeriod() { return g_ticker.period; }

std::uint64_t TickerRounds() { return g_ticker.rounds; }
