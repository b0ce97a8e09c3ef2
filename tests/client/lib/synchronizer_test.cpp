// The synchronous waiter: replies before and during the wait, silence, nested waits.

#include "client/lib/synchronizer.h"
#include "platform/vcl/application.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/postedsteps.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace client;

namespace {

class Waiter : public ::testing::Test {
protected:
    // Handles messages a test left queued while the ticks and the posted steps still exist, since
    // gtest destroys the fixture's members after TearDown.
    void TearDown() override { win::PumpMessages(); }

    win::ManualTickSource ticks{0xFFFF0000}; // wraps during the wait
    win::ScopedTickSource use{ticks};
    vcltest::ScriptedDialogs dialogs; // a box now would fail the test
    testsupport::PostedSteps steps;
};

} // namespace

TEST_F(Waiter, AReplyBeforeTheWaitReturnsAtOnce)
{
    Synchronizer s;
    s.BeginTransaction();
    s.Complete(); // the reply came while the transaction was being started
    // This step is a probe: it would run, and count as 1, if the wait turned the loop even once.
    steps.Then([] {});
    s.WaitForCompletion();
    EXPECT_EQ(steps.ran, 0) << "the wait ran no loop step";
    EXPECT_TRUE(s.IsIdle());
}

TEST_F(Waiter, AReplyDuringTheWaitEndsIt)
{
    Synchronizer s;
    s.BeginTransaction();
    // The first step completes nothing, so a count of 2 shows that the wait goes on past a step
    // that brings no reply.
    steps.Then([] {});
    steps.Then([&] { s.Complete(); });
    s.WaitForCompletion();
    EXPECT_EQ(steps.ran, 2);
    EXPECT_TRUE(s.IsIdle());
    s.BeginTransaction(); // usable again
    s.Complete();
}

TEST_F(Waiter, SilenceTimesOutAfterTenMinutesOfTicks)
{
    Synchronizer s;
    s.BeginTransaction();
    bool stillWaiting = false;
    steps.Then([&] {
        // The start value is 65536 ms short of the 32-bit wrap, so 599999 ms on the counter reads
        // 534463. Only an elapsed time taken as an unsigned difference comes out right here.
        ticks.Advance(Synchronizer::kTimeoutMs - 1);
        // Posted from inside the first step, so it runs in a later turn, after the clock has stood
        // at 599999 ms. The last millisecond is added only once TimedOut has been read.
        steps.Then([&] {
            stillWaiting = !s.TimedOut();
            ticks.Advance(1);
        });
    });
    try {
        s.WaitForCompletion();
        FAIL() << "no time-out";
    } catch (const SynchronizerException& e) {
        EXPECT_STREQ(e.what(), "Communications with the server failed.  You need to restart your application");
    }
    EXPECT_TRUE(stillWaiting) << "it ended before 600000 ms";
    // Still busy until the late reply.
    EXPECT_THROW(s.BeginTransaction(), SynchronizerException);
    s.Complete();
    EXPECT_NO_THROW(s.BeginTransaction());
    s.Complete();
}

TEST_F(Waiter, ASecondWaitFromANestedHandlerFailsAndTheFirstGoesOn)
{
    Synchronizer s;
    Synchronizer other;
    s.BeginTransaction();
    std::string refused;
    bool otherDone = false;
    // Runs inside the wait on s, so the BeginTransaction below meets a waiter that is already
    // busy.
    steps.Then([&] {
        try {
            s.BeginTransaction();
        } catch (const SynchronizerException& e) {
            refused = e.what();
        }
        // A wait on another waiter nests freely.
        other.BeginTransaction();
        steps.Then([&] { other.Complete(); });
        other.WaitForCompletion();
        otherDone = true;
        // Posted only after the inner wait has returned; posted earlier, the inner wait's loop
        // could run it and complete s too soon.
        steps.Then([&] { s.Complete(); });
    });
    s.WaitForCompletion();
    EXPECT_EQ(refused, "Reentrancy on a synchronous transaction.");
    EXPECT_TRUE(otherDone);
    EXPECT_TRUE(s.IsIdle());
    EXPECT_FALSE(s.TimedOut());
}

TEST_F(Waiter, AWaiterFreedByAHandlerEndsItsWaitQuietly)
{
    auto* s = new Synchronizer;
    s->BeginTransaction();
    // The waiter is deleted while its own WaitForCompletion is still on the stack, so that call
    // has to return without using its members again.
    steps.Then([&] { delete s; });
    EXPECT_NO_THROW(s->WaitForCompletion());
}
