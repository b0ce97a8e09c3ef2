// Posting, sending, retrieval order, window lifetime and the WM_QUIT rule of the window layer.

#include "platform/win/loopdriver.h"
#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace win;

namespace {

// Drives the window layer's message calls from one or more threads of a single process and checks
// what came out against what a window procedure saw. The recording window notes each message with
// the thread it ran on before answering it, so a test can act first and compare order, content and
// thread afterwards. Tests that need a second thread either use the loop thread, which serves its
// window until WM_QUIT, or start a thread that deliberately blocks on an event. Those events fix
// the order of steps between threads: a window handle is read after its creator has signalled, and
// a blocked owner handles nothing until it is released.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
    bool operator==(const Seen&) const = default;
};

// A hidden window that records every message it gets (WM_CREATE etc. included).
class Recorder {
public:
    explicit Recorder(std::string_view cls = "QbTestWindow", std::string_view title = "recorder", HWND parent = 0,
                      DWORD style = 0)
    {
        // The procedure already runs for WM_CREATE inside this call, before hwnd is assigned. That
        // works because the call sits in the constructor body, when mutex, seen and handler are
        // already constructed. The lambda holds this, so the object must stay where it is for as
        // long as the window lives.
        hwnd = CreateWindow(cls, title, style, 0, 0, 0, 0, parent,
                            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                {
                                    // The lock ends with this inner block, before the handler
                                    // runs. A handler may send on to other windows and get
                                    // messages back meanwhile, and holding a non-recursive mutex
                                    // across that could block the thread on itself.
                                    std::lock_guard lock(mutex);
                                    seen.push_back({h, m, w, l, GetCurrentThreadId()});
                                }
                                if (handler) {
                                    return handler(h, m, w, l);
                                }
                                return DefWindowProc(h, m, w, l);
                            });
    }
    // The members are still alive in the destructor body, so the messages of the destruction are
    // recorded too. When a test has already destroyed the window, the call just returns false.
    ~Recorder() { DestroyWindow(hwnd); }

    // Both ends of the range are included. It returns a copy made under the lock, so a test can
    // look at it while the owning thread goes on recording.
    std::vector<Seen> Only(UINT lo, UINT hi)
    {
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (auto& s : seen) {
            if (s.msg >= lo && s.msg <= hi) {
                out.push_back(s);
            }
        }
        return out;
    }

    HWND hwnd = 0;
    std::mutex mutex;
    std::vector<Seen> seen;
    // When set, it replaces DefWindowProc for every message, so it must answer those it has no
    // interest in as well. It is empty during construction, so WM_CREATE takes the default path.
    // The mutex does not cover it: assign it before sending the message that needs it.
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
};

} // namespace

TEST(Messages, PostedMessagesArriveInOrderAndQuitComesAfterThem)
{
    Recorder r;
    ASSERT_NE(r.hwnd, 0u);
    for (WPARAM i = 0; i < 100; ++i) {
        // Three message numbers alternate so that a queue grouped by number would fail. Post 7,
        // for example, is WM_APP + 1 with wParam 7 and lParam -7; the negative value also shows
        // that the sign survives.
        ASSERT_TRUE(PostMessage(r.hwnd, WM_APP + static_cast<UINT>(i % 3), i, -static_cast<LPARAM>(i)));
    }
    PostQuitMessage(7);
    MSG m;
    int dispatched = 0;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        DispatchMessage(&m);
        ++dispatched;
    }
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    // Exactly the 100 posts were dispatched: WM_CREATE reached the procedure directly, not through
    // the queue, and WM_QUIT ended the loop without being counted.
    EXPECT_EQ(dispatched, 100);
    auto got = r.Only(WM_APP, WM_APP + 2);
    ASSERT_EQ(got.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i].msg, WM_APP + i % 3);
        EXPECT_EQ(got[i].wParam, i);
        EXPECT_EQ(got[i].lParam, -static_cast<LPARAM>(i));
    }
}

TEST(Messages, PeekFiltersAndNoRemove)
{
    Recorder a, b;
    PostMessage(a.hwnd, WM_USER + 1, 1, 0);
    PostMessage(b.hwnd, WM_USER + 2, 2, 0);
    PostMessage(a.hwnd, WM_APP, 3, 0);
    MSG m;
    // The window filter passes over the older message for a, and PM_NOREMOVE leaves this one
    // queued, which is why wParam 2 turns up again as the last message below.
    ASSERT_TRUE(PeekMessage(&m, b.hwnd, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    // Takes the third post from behind two older ones. The unfiltered calls that follow must then
    // give 1 and 2, still in posting order.
    ASSERT_TRUE(PeekMessage(&m, 0, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST(Messages, DestroyedWindowDropsQueuedAndRefusesNewMessages)
{
    auto r = std::make_unique<Recorder>();
    HWND h = r->hwnd;
    PostMessage(h, WM_APP, 1, 0);
    r.reset(); // destroys the window
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_APP, 2, 0));
    EXPECT_EQ(SendMessage(h, WM_APP, 3, 0), 0);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << "message for a dead window was retrieved";

    // Created straight after the other window went, when a freed handle would be the readiest to
    // be reused.
    Recorder again;
    EXPECT_NE(again.hwnd, h) << "a handle was given out twice";
}

TEST(Messages, CreateAndDestroyNotifyTheProcedureAndTakeChildrenAlong)
{
    Recorder parent;
    Recorder child("QbChild", "child", parent.hwnd, WS_CHILD);
    ASSERT_NE(child.hwnd, 0u);
    EXPECT_EQ(parent.seen.front().msg, WM_CREATE);
    EXPECT_EQ(GetParent(child.hwnd), parent.hwnd);

    ASSERT_TRUE(DestroyWindow(parent.hwnd));
    EXPECT_FALSE(IsWindow(child.hwnd));
    // The count is exact: WM_CREATE, then the two messages of the destruction, which the child
    // gets although only its parent was named.
    ASSERT_EQ(child.seen.size(), 3u);
    EXPECT_EQ(child.seen[1].msg, WM_DESTROY);
    EXPECT_EQ(child.seen[2].msg, WM_NCDESTROY);
    EXPECT_EQ(parent.seen.back().msg, WM_NCDESTROY);
    EXPECT_FALSE(DestroyWindow(parent.hwnd));

    // An answer of -1 to WM_CREATE refuses the window, so the caller gets 0 instead of a handle.
    HWND refused = CreateWindow("QbRefuse", "", 0, 0, 0, 0, 0, 0, [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_CREATE ? -1 : DefWindowProc(h, m, w, l);
    });
    EXPECT_EQ(refused, 0u);
}

TEST(Messages, WmCloseByDefaultDestroysTheWindow)
{
    Recorder r;
    HWND h = r.hwnd;
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST(Messages, SendToOwnThreadIsADirectCall)
{
    Recorder r;
    r.handler = [](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_APP ? static_cast<LRESULT>(w) + l : 0;
    };
    PostMessage(r.hwnd, WM_APP + 1, 0, 0); // must not be dispatched by the send
    EXPECT_EQ(SendMessage(r.hwnd, WM_APP, 40, 2), 42);
    // A count of 1 is the sent WM_APP alone. Had the send run the queue, the earlier WM_APP + 1
    // would be here as well.
    EXPECT_EQ(r.Only(WM_APP, WM_APP + 1).size(), 1u);
    EXPECT_FALSE(InSendMessage());
    PumpMessages();
}

TEST(Messages, CrossThreadPostsKeepEachSendersOrder)
{
    Recorder r;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // wParam names the sender and lParam is its running number, which lets the check
                // below separate the streams again.
                PostMessage(r.hwnd, WM_APP, static_cast<WPARAM>(t), i);
            }
        });
    }
    for (auto& p : posters) {
        p.join();
    }
    // Comes after the joins, so all 2000 posts are queued before the quit and the loop ends only
    // when they have been handled.
    PostQuitMessage(0);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
        DispatchMessage(&m);
    }
    std::vector<LPARAM> next(kThreads, 0);
    auto got = r.Only(WM_APP, WM_APP);
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
    for (auto& s : got) {
        // One counter per sender: the first message from sender 2 must carry 0, its next 1, and so
        // on. How the senders interleave is left open.
        EXPECT_EQ(s.lParam, next[s.wParam]++);
        EXPECT_EQ(s.thread, GetCurrentThreadId());
    }
}

namespace {

// A thread that owns a window and runs a GetMessage loop until WM_QUIT.
class LoopThread {
public:
    // Returns only after the new thread has set rec and threadId, so a test can use both at once.
    // The wait on ready also orders those writes before the test's reads.
    LoopThread()
    {
        HANDLE ready = CreateEvent(true, false);
        thread = std::thread([this, ready] {
            // Made on the new thread because a window belongs to the thread that creates it, and
            // this thread's loop has to serve it.
            rec = std::make_unique<Recorder>("QbLoopWindow", "loop");
            threadId = GetCurrentThreadId();
            SetEvent(ready);
            MSG m;
            while (GetMessage(&m, 0, 0, 0) > 0) {
                DispatchMessage(&m);
            }
            // Reset here rather than in the destructor of the members, so that DestroyWindow runs
            // on the window's own thread.
            rec.reset();
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~LoopThread()
    {
        // The quit must be posted before Stop, which merely joins: without it the loop would go on
        // and the join would never return.
        PostThreadMessage(threadId, WM_QUIT, 0, 0);
        Stop();
    }
    // A thread message WM_QUIT ends GetMessage like PostQuitMessage does.
    void Stop()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

    std::unique_ptr<Recorder> rec;
    DWORD threadId = 0;
    std::thread thread;
};

} // namespace

TEST(Messages, CrossThreadSendRunsOnTheOwnerAndReturnsItsResult)
{
    LoopThread other;
    other.rec->handler = [](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        return m == WM_USER ? static_cast<LRESULT>(w * 2) : 0;
    };
    // The handler doubles 21 to 42 on the other thread while this one waits; the recorded thread
    // id below shows where it ran.
    EXPECT_EQ(SendMessage(other.rec->hwnd, WM_USER, 21, 0), 42);
    auto got = other.rec->Only(WM_USER, WM_USER);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, other.threadId);
    EXPECT_EQ(GetWindowThreadProcessId(other.rec->hwnd), other.threadId);

    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeout(other.rec->hwnd, WM_USER, 5, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 10u);
}

TEST(Messages, ASendAnsweredByASendBackDoesNotDeadlock)
{
    Recorder mine;
    mine.handler = [](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        return m == WM_USER + 1 ? static_cast<LRESULT>(w + 1) : 0;
    };
    LoopThread other;
    HWND back = mine.hwnd;
    std::atomic<bool> inSend{false};
    other.rec->handler = [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m != WM_USER) {
            return 0;
        }
        inSend = InSendMessage();
        // Sent back to the blocked sender, which must handle it while it waits.
        return SendMessage(back, WM_USER + 1, w, 0) * 10;
    };
    // The value passes through both threads: 4 goes out, comes back to this thread's window, which
    // answers 5, and the other handler returns 5 * 10 = 50. This thread runs no message loop, so
    // the inner send can only be handled inside the waiting outer one.
    EXPECT_EQ(SendMessage(other.rec->hwnd, WM_USER, 4, 0), 50);
    EXPECT_TRUE(inSend.load());
    auto got = mine.Only(WM_USER + 1, WM_USER + 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, GetCurrentThreadId());
}

TEST(Messages, SendTimeoutGivesUpOnAThreadThatDoesNotPump)
{
    HANDLE release = CreateEvent(true, false);
    HANDLE created = CreateEvent(true, false);
    HWND target = 0;
    std::thread t([&] {
        target = CreateWindow("QbDeaf", "", 0, 0, 0, 0, 0, 0, nullptr);
        SetEvent(created);
        WaitForSingleObject(release, INFINITE); // no messages handled meanwhile
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
        }
        DestroyWindow(target);
    });
    WaitForSingleObject(created, INFINITE);
    DWORD_PTR result = 99;
    // The owner is held in WaitForSingleObject until release is set further down, so the 20 ms
    // must run out and the call must report failure.
    EXPECT_FALSE(SendMessageTimeout(target, WM_USER, 0, 0, SMTO_NORMAL, 20, &result));
    SetEvent(release);
    t.join();
    CloseHandle(release);
    CloseHandle(created);
}

TEST(Messages, AThreadThatEndsTakesItsWindowsAndAnswersPendingSends)
{
    HANDLE created = CreateEvent(true, false);
    HANDLE go = CreateEvent(true, false);
    HWND target = 0;
    std::thread t([&] {
        target = CreateWindow("QbShortLived", "", 0, 0, 0, 0, 0, 0, nullptr);
        SetEvent(created);
        WaitForSingleObject(go, INFINITE);
        // ends without destroying its window or handling the send waiting for it
    });
    WaitForSingleObject(created, INFINITE);
    std::thread sender([&] { SendMessage(target, WM_USER, 0, 0); });
    // Whether the send is queued before the owner ends or finds it gone, it must end.
    SetEvent(go);
    t.join();
    // A send left unanswered by the ending thread would show up here as a join that never returns.
    sender.join();
    EXPECT_FALSE(IsWindow(target));
    EXPECT_EQ(SendMessage(target, WM_USER, 0, 0), 0);
    CloseHandle(created);
    CloseHandle(go);
}

TEST(Messages, FindAndEnumerateTopLevelWindows)
{
    Recorder a("QbFindMe", "First");
    Recorder b("qbfindme", "Second");
    Recorder child("QbFindMe", "Child", a.hwnd, WS_CHILD);
    // Both a and b match this class name, as case is ignored; the one created first is found. The
    // child has the same class but is not top-level, so neither the search by its title nor the
    // enumeration below gives it.
    EXPECT_EQ(FindWindow("QBFINDME"), a.hwnd);
    EXPECT_EQ(FindWindow("QbFindMe", "second"), b.hwnd);
    EXPECT_EQ(FindWindow("QbFindMe", "Child"), 0u);
    EXPECT_EQ(FindWindow("QbNoSuchClass"), 0u);
    std::vector<HWND> mine;
    EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), [&](HWND h) {
        mine.push_back(h);
        return true;
    }));
    EXPECT_EQ(mine, (std::vector<HWND>{a.hwnd, b.hwnd}));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(a.hwnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(GetClassName(b.hwnd), "qbfindme");
    EXPECT_EQ(GetWindowText(a.hwnd), "First");
}

TEST(Messages, ABusyThreadCostsABroadcastOneTimeOutAndAHungOneIsNotWaitedFor)
{
    ManualTickSource ticks(1000);
    ScopedTickSource use(ticks);
    HANDLE release = CreateEvent(true, false);
    HANDLE created = CreateEvent(true, false);
    std::atomic<int> handled{0};
    std::vector<HWND> windows(4);
    std::thread busy([&] {
        for (auto& w : windows) {
            w = CreateWindow("QbBusy", "", 0, 0, 0, 0, 0, 0, [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                handled += m == WM_USER + 7 ? 1 : 0;
                return DefWindowProc(h, m, wp, lp);
            });
        }
        SetEvent(created);
        WaitForSingleObject(release, INFINITE); // busy: nothing handled meanwhile
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
        }
        for (HWND w : windows) {
            DestroyWindow(w);
        }
    });
    WaitForSingleObject(created, INFINITE);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done) {
            // Keeps the manual clock moving while the test thread is blocked in a send. At 20 per
            // step, the time-out of 100 is reached after five steps.
            ticks.Advance(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Four windows of one busy thread: after the first time-out its other windows are skipped.
    DWORD_PTR result = 0;
    SendMessageTimeout(HWND_BROADCAST, WM_USER + 7, 0, 0, SMTO_NORMAL, 100, &result);
    // What waited in its queue for five seconds makes it hung: not even queued for it then.
    ticks.Advance(6000);
    // The limit of 100000 is far beyond what has passed, so the failure has to come from
    // SMTO_ABORTIFHUNG. Had the message been queued all the same, the count at the end would be 2.
    EXPECT_FALSE(SendMessageTimeout(windows[1], WM_USER + 7, 0, 0, SMTO_ABORTIFHUNG, 100000, &result));
    done = true;
    ticker.join();
    SetEvent(release);
    busy.join();
    // The one is the broadcast's first send: its sender gave up, yet the message stayed queued and
    // was handled once the thread drained its queue. Waiting for the windows one by one would have
    // queued four.
    EXPECT_EQ(handled.load(), 1) << "sends queued for the busy thread";
    CloseHandle(release);
    CloseHandle(created);
}

TEST(Messages, ADrivenLoopIsWokenOncePerBatchAndDrainsItAll)
{
    // A driver that only counts its wakes; the driven thread takes its messages when told.
    struct Counting : LoopDriver {
        std::atomic<int> wakes{0};
        void Wake() override { ++wakes; }
        void Block(DWORD) override {}
    } driver;
    HANDLE installed = CreateEvent(true, false);
    HANDLE go = CreateEvent(true, false);
    HANDLE drained = CreateEvent(true, false);
    HANDLE finish = CreateEvent(true, false);
    std::atomic<int> handled{0};
    int leftOver = -1;
    HWND target = 0;
    std::thread driven([&] {
        target = CreateWindow("QbDriven", "", 0, 0, 0, 0, 0, 0, [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            handled += m == WM_USER + 9 ? 1 : 0;
            return DefWindowProc(h, m, wp, lp);
        });
        // Installed by the driven thread for itself, and before installed is set, so that none of
        // the posts can come ahead of the driver.
        SetLoopDriver(&driver);
        SetEvent(installed);
        WaitForSingleObject(go, INFINITE);
        // The bound of 1 << 20 is 1,048,576, well above the 1000 posts waiting. leftOver starts at
        // -1, so 0 also proves that this line ran.
        leftOver = DispatchPending(1 << 20, nullptr, nullptr) ? 1 : 0;
        SetEvent(drained);
        // Keeps the window and the driver in place for the last post, which needs a live target
        // and a queue that nobody is draining.
        WaitForSingleObject(finish, INFINITE);
        SetLoopDriver(nullptr);
        DestroyWindow(target);
    });
    WaitForSingleObject(installed, INFINITE);
    constexpr int kPosts = 1000;
    for (int i = 0; i < kPosts; ++i) {
        ASSERT_TRUE(PostMessage(target, WM_USER + 9, static_cast<WPARAM>(i), 0));
    }
    // The driven thread is held on go during the posts, so its queue turns from empty to non-empty
    // once, at the first of them.
    EXPECT_EQ(driver.wakes.load(), 1) << "one wake for the whole batch";
    SetEvent(go);
    WaitForSingleObject(drained, INFINITE);
    EXPECT_EQ(handled.load(), kPosts);
    EXPECT_EQ(leftOver, 0);
    // Empty again: the next post wakes it again.
    int before = driver.wakes.load();
    ASSERT_TRUE(PostMessage(target, WM_USER + 9, 0, 0));
    EXPECT_EQ(driver.wakes.load(), before + 1);
    SetEvent(finish);
    driven.join();
    CloseHandle(finish);
    CloseHandle(installed);
    CloseHandle(go);
    CloseHandle(drained);
}
