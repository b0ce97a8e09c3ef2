// The clock: elapsed times handed on, the documents' batching, and the worker's one-tick rule.

#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"
#include "server/app/listwalk.h"
#include "server/app/mainframe.h"
#include "server/app/ticker.h"
#include "tests/support/qtapplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The one widget application of this test program (with the window-message pump).
const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

struct ElapsedCase {
    const char* what;
    std::uint32_t last, now;
    std::uint16_t expected;
};

// Each pair gives the last and the current tick count. A last count of 0xFFFFFFFF stands for no
// tick so far, and a count that went backwards or stood still gives 1, not 0 or the true distance.
// Longer gaps are cut to 16 bits: 70000 - 65536 = 4464.
TEST(ClockElapsed, CountsAsTheFrameHandsItOn)
{
    const ElapsedCase cases[] = {
        {"first tick", 0xFFFFFFFF, 123456, 1}, {"same millisecond", 5000, 5000, 1},
        {"count wrapped", 0xFFFFFFF0, 20, 1},  {"70 000 ms keeps its low 16 bits", 1000, 71000, 4464},
        {"a normal period", 1000, 1050, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFrame::Elapsed(c.last, c.now), c.expected) << c.what;
}

// Records each call before running the optional hook, so the call is logged even when the hook
// removes the document from the frame.
class LoggingDocument : public FrameDocument {
public:
    void OnClockTick(std::uint32_t ms) override
    {
        ticks.push_back(ms);
        if (onTick)
            onTick();
    }
    void OnControlFailed(Connection* c) override
    {
        failed.push_back(c);
        if (onFailed)
            onFailed();
    }
    std::vector<std::uint32_t> ticks;
    std::vector<Connection*> failed;
    std::function<void()> onTick, onFailed;
};

// The frame adds up elapsed time and hands it on in batches. After four periods the sum is 201 and
// after five 251, which is passed on. Counting then starts from zero: 250 at the tenth tick is
// still held back, and 300 goes out at the eleventh.
TEST(ClockDocuments, TickedOnEverySixthFiftyMillisecondTick)
{
    CMainFrame frame;
    LoggingDocument doc;
    frame.AddDocument(&doc);
    std::uint32_t now = 10000;
    frame.Tick(now); // first tick: 1 ms
    std::vector<int> tickedAt;
    for (int i = 1; i <= 12; ++i) {
        now += 50;
        // A grown log is how the test sees that this tick reached the document.
        std::size_t before = doc.ticks.size();
        frame.Tick(now);
        if (doc.ticks.size() != before)
            tickedAt.push_back(i);
    }
    EXPECT_EQ(tickedAt, (std::vector<int>{5, 11}));
    ASSERT_EQ(doc.ticks.size(), 2u);
    EXPECT_EQ(doc.ticks[0], 251u); // the first tick's 1 ms and five periods
    EXPECT_EQ(doc.ticks[1], 300u);
}

// Document a removes itself, which must not make the walk skip b. Then b removes itself and c, and
// c must not be called although it was in the list when the walk began.
TEST(ClockDocuments, WalksSurviveADocumentLeavingDuringItsOwnCall)
{
    CMainFrame frame;
    LoggingDocument a, b, c;
    frame.AddDocument(&a);
    frame.AddDocument(&b);
    frame.AddDocument(&c);
    a.onFailed = [&] { frame.RemoveDocument(&a); };
    b.onFailed = [&] {
        frame.RemoveDocument(&b);
        frame.RemoveDocument(&c);
    };
    // A made-up address that serves only as an identity; the documents store it and never look
    // behind it.
    auto* connection = reinterpret_cast<Connection*>(0x1234);
    EXPECT_EQ(frame.OnConnectionFailed(connection), 1);
    EXPECT_EQ(a.failed.size(), 1u);
    EXPECT_EQ(b.failed.size(), 1u);
    EXPECT_TRUE(c.failed.empty()); // it left before its turn
    EXPECT_TRUE(frame.GetDocuments().empty());

    frame.RemoveDocument(&a); // absent: ignored
}

// When x erases itself, y moves to the front and must still be visited next. When y appends w, the
// walk must end at z all the same, leaving w in the list for a later walk.
TEST(ListWalk, EntriesLeavingOrJoiningDuringTheWalk)
{
    int x = 1, y = 2, z = 3, w = 4;
    std::vector<int*> list{&x, &y, &z};
    std::vector<int> seen;
    WalkList(list, [&](int* e) {
        seen.push_back(*e);
        if (e == &x)
            list.erase(list.begin()); // itself
        if (e == &y)
            list.push_back(&w); // joins: next walk
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list, (std::vector<int*>{&y, &z, &w}));
}

// Runs the worker against a real window whose messages are not pumped. Ticks stay in the queue,
// where the tests can count them, and re-arming is left to the tests.
class Ticker : public testing::Test {
protected:
    void SetUp() override
    {
        window = win::CreateWindow("STATIC", "ticks", 0, 0, 0, 0, 0, 0,
                                   [this](win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) -> win::LRESULT {
                                       if (m == WM_CLOCK_TICK) {
                                           ++received;
                                           return 0;
                                       }
                                       return win::DefWindowProc(h, m, wp, lp);
                                   });
    }
    void TearDown() override
    {
        // The worker posts to the window, so it is stopped before the window goes.
        StopTicker();
        win::DestroyWindow(window);
    }
    // Waits on the worker's own round counter, not on a guessed time. It needs a running ticker:
    // the counter stands still after a stop and the loop would not end.
    void WaitRounds(std::uint64_t rounds)
    {
        std::uint64_t start = TickerRounds();
        while (TickerRounds() < start + rounds)
            win::Sleep(1);
    }
    // Removes the waiting clock ticks and counts them. They are not dispatched, so the window
    // procedure never sees them.
    int Queued()
    {
        int n = 0;
        win::MSG m;
        while (win::PeekMessage(&m, window, WM_CLOCK_TICK, WM_CLOCK_TICK, win::PM_REMOVE))
            ++n;
        return n;
    }

    win::HWND window = 0;
    int received = 0;
};

// Twenty rounds leave a single message. Taking it out is not enough to get another: the next
// twenty rounds post nothing until RearmTicker is called.
TEST_F(Ticker, NeverQueuesASecondTickBeforeTheFirstIsTaken)
{
    ASSERT_TRUE(StartTicker(1, window, WM_CLOCK_TICK));
    WaitRounds(20);
    EXPECT_EQ(Queued(), 1);
    WaitRounds(20);
    EXPECT_EQ(Queued(), 0); // not re-armed
    RearmTicker();
    WaitRounds(5);
    EXPECT_EQ(Queued(), 1);
}

TEST_F(Ticker, APeriodOfZeroOrBelowRunsAtFiftyMilliseconds)
{
    for (int period : {0, -10}) {
        ASSERT_TRUE(StartTicker(period, window, WM_CLOCK_TICK));
        EXPECT_EQ(TickerPeriod(), 50) << period;
        // Each period needs a fresh start, so the ticker is stopped before the next one is tried.
        StopTicker();
    }
}

TEST_F(Ticker, StopEndsTheThreadBeforeItReturns)
{
    ASSERT_TRUE(StartTicker(1, window, WM_CLOCK_TICK));
    WaitRounds(3);
    StopTicker();
    EXPECT_FALSE(TickerRunning());
    std::uint64_t rounds = TickerRounds();
    // Drops a tick that may have been posted before the stop, so the later count of 0 proves that
    // no new one came.
    Queued();
    // With a period of 1 ms, a thread still alive would have time for several rounds here.
    win::Sleep(20);
    EXPECT_EQ(TickerRounds(), rounds);
    EXPECT_EQ(Queued(), 0);
    RearmTicker(); // after a stop: nothing to set, no fault
    StopTicker();  // twice: harmless
    ASSERT_TRUE(StartTicker(1, window, WM_CLOCK_TICK)) << "a stopped clock starts again";
}

} // namespace
