// Timers, events, threads and waits under a driven tick counter.

#include "platform/win/win.h"
#include "tests/support/casename.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace win;

namespace {

// Gives each test a window that records its WM_TIMER ids and a tick count that moves only when the
// test advances it. Due times are therefore exact and do not depend on the speed of the machine.
class DrivenTicks : public ::testing::Test {
protected:
    // Just below the wrap, so every test also crosses it.
    ManualTickSource ticks{0xFFFFFF00u};
    // Declared after ticks, so it is destroyed first and the source outlives its use.
    ScopedTickSource use{ticks};

    // Must stay above hwnd: the window procedure writes to it, and members are initialised in the
    // order of declaration.
    std::vector<UINT_PTR> fired;
    HWND hwnd = CreateWindow("QbTimerWindow", "", 0, 0, 0, 0, 0, 0,
                             [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                 if (m == WM_TIMER) {
                                     fired.push_back(w);
                                     return 0;
                                 }
                                 return DefWindowProc(h, m, w, l);
                             });
    ~DrivenTicks() override { DestroyWindow(hwnd); }

    // Returns only the timer ids dispatched during this call, because the record is cleared first.
    std::vector<UINT_PTR> Pump()
    {
        fired.clear();
        PumpMessages();
        return fired;
    }

    // Advances the tick until the thread has ended (waits follow the driven ticks only).
    void DriveUntilEnded(HANDLE thread, DWORD step)
    {
        // A time-out of 0 polls without blocking. A real wait here would hang, as this loop is
        // what moves the ticks.
        while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
            ticks.Advance(step);
            std::this_thread::yield();
        }
    }
};

using V = std::vector<UINT_PTR>;

} // namespace

TEST(Ticks, WrapsAt32Bits)
{
    ManualTickSource t(0xFFFFFFF0u);
    ScopedTickSource use(t);
    DWORD before = GetTickCount();
    t.Advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    // Unsigned subtraction stays right across the wrap: 0x10 - 0xFFFFFFF0 is 0x20 in 32 bits.
    // Comparing the two counts directly would give the wrong order.
    EXPECT_EQ(GetTickCount() - before, 0x20u);
}

// The timer is set at 0xFFFFFF00 with a period of 0x150, so it is due at 0x50 after the wrap. At
// 0x4F nothing may fire yet; code that compared raw counts would get this wrong.
TEST_F(DrivenTicks, TimerFiresWhenDueAcrossTheWrapAndOnlyOncePerPeriod)
{
    ASSERT_EQ(SetTimer(hwnd, 5, 0x150, nullptr), 5u);
    EXPECT_EQ(Pump(), V{});
    ticks.Advance(0x14F); // now past the wrap, one ms short
    EXPECT_EQ(Pump(), V{});
    ticks.Advance(1);
    EXPECT_EQ(Pump(), V{5});
    EXPECT_EQ(Pump(), V{}) << "restarted when retrieved";
    ticks.Advance(10 * 0x150); // many periods missed: still one WM_TIMER
    EXPECT_EQ(Pump(), V{5});
    EXPECT_TRUE(KillTimer(hwnd, 5));
    // The first call removed the timer, so the second finds none and reports false.
    EXPECT_FALSE(KillTimer(hwnd, 5));
    ticks.Advance(0x1000);
    EXPECT_EQ(Pump(), V{});
}

// Times from the start: timer 1 is set for 100 and timer 2 for 300. Setting timer 1 again at 60
// moves it to 160, so nothing fires at 120 and only timer 1 fires at 160.
TEST_F(DrivenTicks, TimersComeAfterPostedMessagesAndResettingRestarts)
{
    SetTimer(hwnd, 1, 100, nullptr);
    SetTimer(hwnd, 2, 300, nullptr);
    ticks.Advance(60);
    SetTimer(hwnd, 1, 100, nullptr); // restarts timer 1 from now
    ticks.Advance(60);
    EXPECT_EQ(Pump(), V{});
    ticks.Advance(40);
    EXPECT_EQ(Pump(), V{1});

    PostMessage(hwnd, WM_APP, 0, 0);
    // At 460 both timers are overdue, timer 1 since 260 and timer 2 since 300. The posted message
    // still comes out first, then one WM_TIMER for each timer.
    ticks.Advance(300);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    DispatchMessage(&m);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    DispatchMessage(&m);
    // Retrieving a WM_TIMER restarted its timer, and the ticks have not moved since, so nothing is
    // due.
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    DestroyWindow(hwnd);
    ticks.Advance(1000);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << "timers die with their window";
}

TEST_F(DrivenTicks, ThreadTimerCallsItsProcedure)
{
    std::vector<DWORD> calls;
    // With no window and an id of 0 the system picks the id, which must be kept for KillTimer. The
    // procedure runs inside PumpMessages on this thread, so calls needs no lock.
    UINT_PTR id = SetTimer(0, 0, 50, [&](HWND h, UINT m, UINT_PTR i, DWORD tick) {
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(m, WM_TIMER);
        EXPECT_NE(i, 0u);
        calls.push_back(tick);
    });
    ASSERT_NE(id, 0u);
    ticks.Advance(50);
    PumpMessages();
    ticks.Advance(49);
    PumpMessages();
    ticks.Advance(1);
    PumpMessages();
    // 50 and 100 ms after 0xFFFFFF00. The pump at 99 ms added nothing.
    EXPECT_EQ(calls, (std::vector<DWORD>{0xFFFFFF32u, 0xFFFFFF64u}));
    EXPECT_TRUE(KillTimer(0, id));
}

// The worker owns the window, the timer and the message loop, while this thread only moves the
// ticks. Advancing them must wake a GetMessage that is blocked on the other thread, or the test
// never ends.
TEST_F(DrivenTicks, LoopOnAnotherThreadWakesForTheDrivenTimer)
{
    std::atomic<int> timers{0};
    HANDLE th = CreateThread(
        [&]() -> DWORD {
            HWND w = CreateWindow("QbWorkerTimer", "", 0, 0, 0, 0, 0, 0,
                                  [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
                                      // The count goes up only for WM_TIMER, as the left operand
                                      // is tested first. On the third one the timer is stopped and
                                      // the loop told to quit.
                                      if (m == WM_TIMER && ++timers == 3) {
                                          KillTimer(h, 1);
                                          PostQuitMessage(3);
                                      }
                                      return 0;
                                  });
            SetTimer(w, 1, 100, nullptr);
            MSG m;
            while (GetMessage(&m, 0, 0, 0) > 0) {
                DispatchMessage(&m);
            }
            DestroyWindow(w);
            // WM_QUIT ended the loop, so wParam holds the 3 given to PostQuitMessage, and it
            // becomes the thread's exit code.
            return static_cast<DWORD>(m.wParam);
        },
        false);
    DriveUntilEnded(th, 25);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(th, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(timers.load(), 3);
    CloseHandle(th);
}

namespace {

// One row of the event table. An auto-reset event is consumed by the first wait that succeeds, so
// the second wait times out; a manual-reset event stays set for both.
struct EventCase {
    const char* name;
    bool manual;
    bool initial;
    bool setBeforeWaits;
    // Results of two waits with time-out 0.
    DWORD first;
    DWORD second;
};

class EventStates : public ::testing::TestWithParam<EventCase> {};

} // namespace

TEST_P(EventStates, ZeroTimeOutWaitsSeeTheState)
{
    const auto& c = GetParam();
    HANDLE e = CreateEvent(c.manual, c.initial);
    ASSERT_NE(e, 0u);
    if (c.setBeforeWaits) {
        EXPECT_TRUE(SetEvent(e));
    }
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    // Succeeds for events that are already unset too. The manual ones that were set need it before
    // the next wait can time out.
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
    // A closed handle must give clean failures in waiting, setting and closing.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(e));
    EXPECT_FALSE(CloseHandle(e));
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventStates,
    ::testing::Values(EventCase{"AutoUnset", false, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      EventCase{"AutoInitiallySet", false, true, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      EventCase{"AutoSet", false, false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      EventCase{"ManualUnset", true, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      EventCase{"ManualInitiallySet", true, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
                      EventCase{"ManualSet", true, false, true, WAIT_OBJECT_0, WAIT_OBJECT_0}),
    testsupport::CaseName());

// The event is never set, so only the driven ticks can end the wait. The 3000 ms span crosses the
// wrap, which the unsigned difference absorbs.
TEST_F(DrivenTicks, TimedWaitEndsWhenTheTickPassesItsLimit)
{
    HANDLE e = CreateEvent(false, false);
    std::atomic<DWORD> result{0};
    std::atomic<DWORD> waited{0};
    HANDLE th = CreateThread(
        [&]() -> DWORD {
            DWORD start = GetTickCount();
            result = WaitForSingleObject(e, 3000);
            waited = GetTickCount() - start;
            return 0;
        },
        false);
    DriveUntilEnded(th, 100);
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    // At least, not exactly: the ticks move in steps of 100, and the driver may advance again
    // before the worker reads the count.
    EXPECT_GE(waited.load(), 3000u);
    CloseHandle(th);
    CloseHandle(e);
}

// An auto-reset event remembers only one set. Two sets before a waiter wakes would merge into one
// and leave a thread waiting for good, hence the loop that waits for each release.
TEST(Events, AutoResetReleasesOneWaiterPerSet)
{
    HANDLE e = CreateEvent(false, false);
    std::atomic<int> released{0};
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(CreateThread(
            [&]() -> DWORD {
                WaitForSingleObject(e, INFINITE);
                ++released;
                return 0;
            },
            false));
    }
    for (int i = 1; i <= 3; ++i) {
        SetEvent(e);
        // The next set must wait until the released thread consumed this one.
        while (released.load() < i) {
            std::this_thread::yield();
        }
        EXPECT_EQ(released.load(), i);
    }
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), true, INFINITE),
              WAIT_OBJECT_0);
    for (HANDLE t : threads) {
        CloseHandle(t);
    }
    CloseHandle(e);
}

TEST(Threads, SuspendedThreadStartsOnResumeAndReportsItsExitCode)
{
    std::atomic<bool> ran{false};
    DWORD id = 0;
    HANDLE th = CreateThread(
        [&]() -> DWORD {
            ran = true;
            return 42;
        },
        true, &id);
    ASSERT_NE(th, 0u);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // A suspended thread has not ended, so waiting on it times out and its exit code reads
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(th, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(th, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_FALSE(ran.load());
    // The result is the suspend count before the call: 1 here, 0 once the thread is no longer
    // suspended, and 0xFFFFFFFF on failure.
    EXPECT_EQ(ResumeThread(th), 1u);
    EXPECT_EQ(WaitForSingleObject(th, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(GetExitCodeThread(th, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(th), 0u);
    EXPECT_TRUE(CloseHandle(th));
    EXPECT_EQ(ResumeThread(th), 0xFFFFFFFFu);
}

TEST(Waits, PumpingWaitDispatchesWhileItWaits)
{
    // The serial device's hand-shake: a worker posts with lParam = an event handle, the handler
    // sets it, and the worker (waiting) goes on.
    HANDLE handshake = CreateEvent(false, false);
    // Manual reset, so it stays set whenever the pumping wait gets round to looking at it.
    HANDLE done = CreateEvent(true, false);
    // Needs no lock: the window procedure runs on the thread that created the window, which is
    // this one.
    std::vector<WPARAM> seen;
    HWND w = CreateWindow("BUTTON", "CommEventWindow", WS_DISABLED, 0, 0, 0, 0, GetDesktopWindow(),
                          [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                              if (m == WM_APP) {
                                  seen.push_back(wp);
                                  if (lp != 0) {
                                      SetEvent(static_cast<HANDLE>(lp));
                                  }
                                  return 1;
                              }
                              return DefWindowProc(h, m, wp, lp);
                          });
    ASSERT_NE(w, 0u);
    HANDLE worker = CreateThread(
        [&]() -> DWORD {
            for (WPARAM i = 1; i <= 5; ++i) {
                PostMessage(w, WM_APP, i, static_cast<LPARAM>(handshake));
                if (WaitForSingleObject(handshake, INFINITE) != WAIT_OBJECT_0) {
                    return 1;
                }
            }
            SetEvent(done);
            return 0;
        },
        false);
    // A plain wait would deadlock: the worker waits for the handler, and the handler runs only
    // when this thread dispatches messages.
    EXPECT_EQ(PumpingWait(done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3, 4, 5}));
    // The worker sets done before it returns, so it may still be running here. Its end is awaited
    // before the handles are closed.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    CloseHandle(done);
    CloseHandle(handshake);
    DestroyWindow(w);
}

// The quit message is posted before the wait begins, so the wait meets it while the timer is not
// yet due. It must keep pumping until the timer sets the event, and must not swallow the quit.
TEST_F(DrivenTicks, PumpingWaitRunsTimersAndLeavesQuitPending)
{
    // Manual reset matters: the driver polls this event too, and with auto reset its poll could
    // consume the set that the pumping wait needs.
    HANDLE e = CreateEvent(true, false);
    UINT_PTR id = SetTimer(0, 0, 10, [&](HWND, UINT, UINT_PTR, DWORD) { SetEvent(e); });
    PostQuitMessage(1);
    std::thread driver([&] {
        while (WaitForSingleObject(e, 0) == WAIT_TIMEOUT) {
            ticks.Advance(5);
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(PumpingWait(e, INFINITE), WAIT_OBJECT_0);
    // The driver uses e and ticks, so it must end before the handle is closed.
    driver.join();
    MSG m;
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), 0) << "WM_QUIT must still be pending";
    KillTimer(0, id);
    CloseHandle(e);
}

TEST(Waits, MsgWaitReturnsForAPostedMessageAndForAnObject)
{
    HANDLE e = CreateEvent(true, false);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, false, 0), WAIT_TIMEOUT);
    PostMessage(0, WM_APP, 0, 0);
    // One past the last object index means that a message arrived; with one object that is
    // WAIT_OBJECT_0 + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, false, INFINITE), WAIT_OBJECT_0 + 1);
    MSG m;
    // Takes the message out, so that only the event can end the next wait.
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP);
    std::thread setter([e] { SetEvent(e); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, false, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(e);
}
