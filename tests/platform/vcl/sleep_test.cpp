// Sleep blocks without dispatching anything, follows real time rather than a driven clock, and
// can be taken over by a test.

#include "platform/vcl/sysutils.h"
#include "platform/vcl/timer.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Sleep, DispatchesNothingWhileItBlocks)
{
    win::ManualTickSource clock(1000);
    win::ScopedTickSource scope(clock);
    int posted = 0;
    int ticks = 0;
    win::HWND w = win::CreateWindow("QbSleepTest", "", 0, 0, 0, 0, 0, 0,
                                    [&](win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) -> win::LRESULT {
                                        if (m == win::WM_APP) {
                                            ++posted;
                                            return 0;
                                        }
                                        return win::DefWindowProc(h, m, wp, lp);
                                    });
    vcl::TTimer timer;
    timer.SetInterval(10);
    struct Counter : vcl::TObject {
        int* n;
        void On(vcl::TObject*) { ++*n; }
    } counter;
    counter.n = &ticks;
    timer.SetOnTimer(vcl::Method<void(vcl::TObject*)>(&counter, &Counter::On));
    timer.SetEnabled(true);
    clock.Advance(50); // the timer is due
    ASSERT_TRUE(win::PostMessage(w, win::WM_APP, 0, 0));

    vcl::Sleep(5); // a driven clock does not hold it: it returns after real time

    EXPECT_EQ(posted, 0);
    EXPECT_EQ(ticks, 0);
    for (int i = 0; i < 10 && win::PumpMessages() > 0; ++i) {
    }
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(ticks, 1);
    timer.SetEnabled(false);
    win::DestroyWindow(w);
}

TEST(Sleep, AHandlerTakesTheSleeps)
{
    std::vector<unsigned> taken;
    vcl::TSleepHandler previous = vcl::SetSleepHandler([&](unsigned ms) { taken.push_back(ms); });
    EXPECT_FALSE(previous);
    vcl::Sleep(1000);
    vcl::Sleep(0);
    EXPECT_EQ(taken, (std::vector<unsigned>{1000, 0}));
    EXPECT_TRUE(vcl::SetSleepHandler(nullptr));
    vcl::Sleep(1);
    EXPECT_EQ(taken.size(), 2u);
}

} // namespace
