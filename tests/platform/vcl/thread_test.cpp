// Component-library threads: the completion runs on the creating thread, and destroying a thread
// object stops, joins and silences it.

#include "platform/vcl/thread.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

class Worker : public vcl::TThread {
public:
    enum Mode { Returns, Throws, RunsUntilTold };
    // The base is created suspended in both cases, so m_mode is set before Execute can read it. A
    // worker that should run at once is started here, after the members are ready.
    Worker(Mode mode, bool suspended) : vcl::TThread(true), m_mode(mode)
    {
        if (!suspended) {
            Start();
        }
    }
    // The thread has to end here, while the members that Execute uses still exist. Leaving the
    // wait to the base destructor would let Execute run on a partly destroyed object.
    ~Worker() override
    {
        Terminate();
        WaitFor();
    }
    // Runs from the message pump on the creating thread, so its counters need no locking.
    void Done(vcl::TObject*)
    {
        ++completions;
        if (sink) {
            ++*sink;
        }
        completedOn = win::GetCurrentThreadId();
    }
    // These two are written by the worker thread while the test reads them, hence the atomics.
    std::atomic<bool> ran{false};
    std::atomic<win::DWORD> ranOn{0};
    int completions = 0;
    int* sink = nullptr; // outlives the worker
    win::DWORD completedOn = 0;

protected:
    void Execute() override
    {
        ran = true;
        ranOn = win::GetCurrentThreadId();
        if (m_mode == Throws) {
            throw std::runtime_error("worker failed");
        }
        // Returns skips this loop and ends at once; RunsUntilTold stays in it until Terminate is
        // called.
        while (m_mode == RunsUntilTold && !Terminated()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    Mode m_mode;
};

// Completions arrive as messages, so waiting has to pump. It gives up after 5000 rounds with a
// sleep of 1 ms in each, at least five seconds.
bool PumpUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 5000; ++i) {
        win::PumpMessages();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(Thread, CompletionRunsOnTheCreatingThreadOnce)
{
    for (auto mode : {Worker::Returns, Worker::Throws}) {
        Worker w(mode, true);
        w.SetOnTerminate(vcl::Method<void(vcl::TObject*)>(&w, &Worker::Done));
        EXPECT_FALSE(w.ran) << "created suspended";
        w.Start();
        // A second Start must not run the thread again or bring a second completion.
        w.Start();
        ASSERT_TRUE(PumpUntil([&] { return w.completions > 0; }));
        // Pumps on after the first completion, so a repeated one would show in the count.
        for (int i = 0; i < 20; ++i) {
            win::PumpMessages();
        }
        EXPECT_EQ(w.completions, 1);
        EXPECT_EQ(w.completedOn, win::GetCurrentThreadId());
        EXPECT_NE(w.ranOn.load(), win::GetCurrentThreadId());
        // An exception in Execute ends the thread and is kept for the owner; the completion still
        // comes.
        EXPECT_EQ(w.FatalException() != nullptr, mode == Worker::Throws);
    }
}

TEST(Thread, DestroyingStopsAndJoinsWithoutACompletion)
{
    int completions = 0;
    {
        auto w = std::make_unique<Worker>(Worker::RunsUntilTold, false);
        w->SetOnTerminate(vcl::Method<void(vcl::TObject*)>(w.get(), &Worker::Done));
        // The worker's own counter dies with it, so completions are also counted in a local that
        // can be read after the reset.
        w->sink = &completions;
        ASSERT_TRUE(PumpUntil([&] { return w->ran.load(); }));
        w.reset();
    }
    win::PumpMessages();
    EXPECT_EQ(completions, 0);

    // Ended but its completion not dispatched yet: freeing drops it.
    auto w = std::make_unique<Worker>(Worker::Returns, false);
    // WaitFor joins without the test pumping, so the thread is finished while its completion may
    // still be queued.
    w->WaitFor();
    EXPECT_TRUE(w->Finished());
    w.reset();
    win::PumpMessages(); // a completion left behind would reach a freed object here

    Worker never(Worker::Returns, true); // never started: freeing must not wait
}

} // namespace
