#pragma once

// Events, threads and waits. Handles are process-local 32-bit numbers, never reused, valid until
// CloseHandle. Every time-out is in milliseconds of GetTickCount (tick.h), so a test that drives the
// tick counter also drives time-outs.

#include "platform/win/types.h"

#include <functional>

namespace win {

// An event: manual-reset stays signalled until ResetEvent; auto-reset releases one waiter and
// resets itself.
HANDLE CreateEvent(bool manualReset, bool initialState);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

// Closes an event or thread handle (a running thread keeps running). False for an unknown handle.
bool CloseHandle(HANDLE handle);

// WAIT_OBJECT_0 when the object is (or becomes) signalled within timeout ms, WAIT_TIMEOUT, or
// WAIT_FAILED for an unknown handle. A thread is signalled once it has ended. Handles no messages.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);

// WAIT_OBJECT_0 + index of the first signalled object (waitAll false) or WAIT_OBJECT_0 when all
// are (waitAll true), WAIT_TIMEOUT, WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs);

// Waits for one of the objects or for a posted message or due timer in the calling thread's
// queue: WAIT_OBJECT_0 + index, WAIT_OBJECT_0 + count when a message is waiting, or WAIT_TIMEOUT.
// Messages sent from other threads are handled while it waits.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs);

// Waits for the object while dispatching the calling thread's messages and timers (and Qt events
// once attached), as a modal loop does. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. A pending
// WM_QUIT is left for the outer loop; the wait goes on.
DWORD PumpingWait(HANDLE handle, DWORD timeoutMs);

// Threads. The procedure's return value is the exit code. Suspended threads start on ResumeThread.
HANDLE CreateThread(std::function<DWORD()> proc, bool suspended, DWORD* threadId = nullptr);
// Starts a suspended thread; returns the previous suspend count (0 if running), or 0xFFFFFFFF.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while it runs.
bool GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Priorities are kept but not applied (threads run at the process's priority).
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
bool SetThreadPriority(HANDLE thread, int priority);
// Holds a thread that has not started yet (previous suspend count). A running thread cannot be
// stopped from outside here: 0xFFFFFFFF, and it runs on.
DWORD SuspendThread(HANDLE thread);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Sleeps for ms of the tick counter without handling messages.
void Sleep(DWORD ms);

} // namespace win
