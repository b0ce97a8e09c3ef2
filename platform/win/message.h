#pragma once

// Message queues: one per thread, created on the thread's first use of this layer.
//
// Posted messages are FIFO per thread and are dispatched by the owning thread's loop: a GetMessage
// loop, a pumping wait, or Qt's event loop once the thread is attached (platform/win/qt). Messages
// sent from another thread are handled whenever the owning thread retrieves messages or waits in a
// pumping wait or in a SendMessage of its own, before posted messages. WM_TIMER is generated only
// when no posted message is waiting, at most one per timer, and follows GetTickCount.

#include "platform/win/types.h"

namespace win {

// Queues a message for the window's thread. False (and nothing queued) when the window does not
// exist. hwnd 0 queues a thread message for the calling thread.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues a thread message (MSG::hwnd = 0). False when the thread has no queue.
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the window procedure and returns its result. On the window's own thread this is a direct
// call; otherwise the caller blocks until the owning thread has handled it, still handling messages
// sent to the caller meanwhile. 0 when the window does not exist or is destroyed before handling.
// HWND_BROADCAST sends to every top-level window in turn and returns 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// As SendMessage, but gives up after timeout ms (the message may still be handled later). True
// with the answer in *result when handled in time; false on time-out or when the window does not
// exist. With HWND_BROADCAST each window gets the time-out.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, DWORD_PTR* result);

// Waits for a posted message (handling sent messages and timers meanwhile). Returns 1 with the
// message in *msg, or 0 when WM_QUIT was retrieved. Filters: hwnd 0 = any; min = max = 0 = any.
int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);

// Like GetMessage without waiting: false when nothing matches. PM_NOREMOVE leaves it queued.
bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);

// Calls the procedure of msg->hwnd (or the timer procedure of a WM_TIMER); 0 for a dead window or a
// thread message.
LRESULT DispatchMessage(const MSG* msg);

// Makes the calling thread's next GetMessage return 0 once no posted message is left before it.
void PostQuitMessage(int exitCode);

// True while the calling thread is inside a SendMessage handler called from another thread.
bool InSendMessage();

// Timers. With hwnd, the id is the caller's and WM_TIMER goes to the window (setting an existing id
// restarts it); with hwnd 0 a fresh id is returned and the timer posts a thread WM_TIMER. With a
// procedure, DispatchMessage calls it instead of the window procedure. Returns 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);

// Runs the calling thread's loop until nothing is left to do right now: sent and posted messages and
// due timers. WM_QUIT stays pending. Returns the number of messages dispatched.
int PumpMessages();

} // namespace win
