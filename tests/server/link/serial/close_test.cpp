// Closing the serial device: wherever its worker is, Close ends and joins it, and a close that
// races the worker's own steps never hangs.

#include "platform/comm/portmap.h"
#include "platform/win/win.h"
#include "server/link/core/netexception.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/ptypair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::PtyPair;

constexpr unsigned kPort = 11;

struct Handler {
    std::function<void(std::uint16_t)> hook;
    int events = 0;
    void On(std::uint16_t mask)
    {
        ++events;
        if (hook)
            hook(mask);
    }
};

class SerialCloseTest : public ::testing::Test {
public:
    void SetUp() override { comm::SetComPortPath(kPort, pty->SlavePath()); }
    void TearDown() override { comm::SetComPortPath(kPort, ""); }

    void OpenForInput(WinCommDev& dev)
    {
        dev.Open(ComPort(kPort));
        dev.StopEvents();
        dev.EnableRxChar();
        dev.EnableTxEmpty();
    }
    static bool WaitFor(const std::function<bool()>& pred)
    {
        for (int i = 0; i < 10000 && !pred(); ++i)
            std::this_thread::sleep_for(1ms);
        return pred();
    }
    bool PumpUntil(const std::function<bool()>& pred)
    {
        for (int i = 0; i < 10000 && !pred(); ++i)
            if (win::PumpMessages() == 0)
                win::MsgWaitForMultipleObjects(0, nullptr, false, 1);
        return pred();
    }
    bool CanOpenAgain()
    {
        WinCommDev other;
        try {
            other.Open(ComPort(kPort));
        } catch (const NetException&) {
            return false;
        }
        return true;
    }

    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
    Handler handler;
    WinCommDevEventDispatch<Handler> dispatch{&handler, &Handler::On};
};

TEST_F(SerialCloseTest, CloseJoinsTheWorkerWhereverItWaits)
{
    struct Case {
        const char* where;
        std::function<void(SerialCloseTest&, WinCommDev&)> reach; // brings the worker there
        win::DWORD exit;
    };
    const Case cases[] = {
        {"never started", [](SerialCloseTest&, WinCommDev&) {}, WinCommDev::kWorkerDone},
        {"in the event wait",
         [](SerialCloseTest& t, WinCommDev& dev) {
             dev.StartEvents(&t.dispatch);
             ASSERT_TRUE(WaitFor([&] { return dev.GetLine()->WaitPending(); }));
         },
         WinCommDev::kWorkerDone},
        {"waiting for the hand-shake, closed from the handler",
         [](SerialCloseTest& t, WinCommDev& dev) {
             bool closed = false;
             t.handler.hook = [&](std::uint16_t) {
                 // The next input is in; the worker waits for the hand-shake this handler holds.
                 t.pty->Send({2});
                 EXPECT_TRUE(WaitFor([&] { return !dev.GetLine()->WaitPending() && dev.InputQueued() >= 2; }));
                 dev.Close();
                 closed = true;
             };
             dev.StartEvents(&t.dispatch);
             t.pty->Send({1});
             ASSERT_TRUE(t.PumpUntil([&] { return closed; }));
         },
         WinCommDev::kWorkerDone},
    };
    const std::uint32_t abandonedBefore = WinCommDev::GetAbandonedWorkers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        handler = {};
        {
            WinCommDev dev;
            OpenForInput(dev);
            c.reach(*this, dev);
            dev.Close();
            EXPECT_FALSE(dev.IsOpen());
            EXPECT_EQ(dev.GetLastWorkerExit(), c.exit);
            // The worker's share of the line went with it: the port is free at once.
            EXPECT_TRUE(CanOpenAgain());
        }
        pty->Receive(1 << 16, 0);
    }
    EXPECT_EQ(WinCommDev::GetAbandonedWorkers(), abandonedBefore);
}

TEST_F(SerialCloseTest, WorkerThatLostTheLineEndsWithItsOwnCode)
{
    WinCommDev dev;
    OpenForInput(dev);
    dev.StartEvents(&dispatch);
    ASSERT_TRUE(WaitFor([&] { return dev.GetLine()->WaitPending(); }));
    pty->Close(); // hang-up
    ASSERT_TRUE(WaitFor([&] { return !dev.GetLine()->WaitPending(); }));
    dev.Close();
    EXPECT_EQ(dev.GetLastWorkerExit(), WinCommDev::kWorkerLineLost);
}

TEST_F(SerialCloseTest, WorkerThatDoesNotEndInTimeIsLeftWithItsLineAndCloseReturns)
{
    // Time is driven: the bound passes when the test says so.
    win::ManualTickSource ticks(1000);
    win::ScopedTickSource useTicks(ticks);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stuck{false};
    const std::uint32_t abandonedBefore = WinCommDev::GetAbandonedWorkers();
    {
        WinCommDev dev;
        OpenForInput(dev);
        dev.SetWorkerHook([&stuck, released] {
            stuck = true;
            released.wait();
        });
        dev.StartEvents(&dispatch);
        pty->Send({1});
        ASSERT_TRUE(WaitFor([&] { return stuck.load(); }));
        std::atomic<bool> closed{false};
        std::thread clock([&] {
            for (int i = 0; i < 10000 && !closed; ++i) {
                ticks.Advance(1000);
                std::this_thread::sleep_for(1ms);
            }
        });
        dev.Close();
        closed = true;
        clock.join();
        EXPECT_FALSE(dev.IsOpen());
        EXPECT_EQ(dev.GetLastWorkerExit(), win::STILL_ACTIVE);
        EXPECT_EQ(WinCommDev::GetAbandonedWorkers(), abandonedBefore + 1);
        EXPECT_FALSE(CanOpenAgain()) << "the worker left running still holds the line";
    }
    // The device is gone; the worker goes on with what it kept, ends, and lets the line go.
    release.set_value();
    EXPECT_TRUE(WaitFor([&] { return CanOpenAgain(); }));
}

TEST_F(SerialCloseTest, ManyRoundsOfOpenStartInputAndCloseNeverHang)
{
    // A close lands anywhere in the worker's loop: before its first wait, between its check of
    // the running flag and its event wait, while input is being posted, or with an event queued.
    constexpr int kRounds = 10000;
    int posted = 0;
    for (int round = 0; round < kRounds; ++round) {
        WinCommDev dev;
        OpenForInput(dev);
        handler.events = 0;
        dev.StartEvents(&dispatch);
        switch (round % 4) {
        case 0: break;
        case 1: pty->Send({static_cast<std::uint8_t>(round)}); break;
        case 2:
            pty->Send({static_cast<std::uint8_t>(round)});
            std::this_thread::yield();
            win::PumpMessages();
            break;
        case 3: {
            pty->Send({1, 2, 3});
            std::uint8_t b[3];
            dev.Read(b, sizeof b);
            dev.Write(b, 1); // transmit-empty on its way too
            break;
        }
        }
        dev.Close();
        ASSERT_EQ(dev.GetLastWorkerExit(), WinCommDev::kWorkerDone) << "round " << round;
        posted += handler.events;
        win::PumpMessages(); // messages of a closed device are dropped with its window
        pty->Receive(1 << 16, 0);
    }
    RecordProperty("events", posted);
}

} // namespace
