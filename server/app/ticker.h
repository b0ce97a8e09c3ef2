#pragma once

// The server's clock: one worker thread per process that posts a message to a window every
// period, but only after the previous one has been taken (the handler calls RearmTicker first),
// so never more than one tick waits in the window's queue and a slow handler stretches the
// period. The state is written only before the thread starts and after StopTicker has ended it.
// StartTicker/StopTicker on the user-interface thread; RearmTicker from the tick handler.

#include "platform/win/types.h"

#include <cstdint>

// A period of 0 or below counts as 50 ms: a zero period would spin the thread.
bool StartTicker(int periodMs, win::HWND window, win::UINT message);
// The thread body: test-and-reset the event, post when it was set, sleep for the period.
win::DWORD TickerThreadProc();
void RearmTicker();
// Ends the thread and waits for it without limit; then closes the event. Harmless when stopped.
void StopTicker();

bool TickerRunning();
// The period the running clock uses.
int TickerPeriod();
// Rounds the thread has run since the last start (for tests that bound by rounds).
std::uint64_t TickerRounds();
