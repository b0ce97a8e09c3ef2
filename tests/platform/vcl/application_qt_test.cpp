// The application loop in a Qt program: Qt events and window messages in one loop, and a
// sleeping step woken by either.

#include "platform/vcl/application.h"
#include "platform/vcl/exception.h"
#include "platform/win/win.h"
#include "tests/support/qtcoreloop.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vcl;

namespace {

// Gives each test a window whose WM_APP message runs onApp, so that a test can place its own code
// inside message dispatch.
class QtLoop : public testsupport::QtCoreLoopTest {
protected:
    // Messages left over are handled while their window still exists. The terminated flag is
    // cleared because the application object is shared, and a set flag would carry over into the
    // next test.
    void TearDown() override
    {
        Application().ProcessMessages();
        Application().ResetTerminated();
        win::DestroyWindow(hwnd);
    }

    std::function<void()> onApp;
    win::HWND hwnd = win::CreateWindow("QbVclQt", "", 0, 0, 0, 0, 0, 0,
                                       [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                                           if (m == win::WM_APP && onApp) {
                                               onApp();
                                               return 0;
                                           }
                                           return win::DefWindowProc(h, m, w, l);
                                       });
    vcltest::ScriptedDialogs dialogs;
};

} // namespace

TEST_F(QtLoop, OneStepHandlesAQtEventWhenNoMessageWaits)
{
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    // A step may be spent on some other event, so several are allowed, with a limit.
    for (int i = 0; i < 10 && ran == 0; ++i) {
        Application().HandleMessage();
    }
    EXPECT_EQ(ran, 1);
}

// The post may come before the step sleeps or during its sleep; it must be noticed either way.
TEST_F(QtLoop, ASleepingStepWakesForAMessageFromAnotherThread)
{
    bool handled = false;
    onApp = [&] { handled = true; };
    std::thread poster([this] { win::PostMessage(hwnd, win::WM_APP, 0, 0); });
    for (int i = 0; i < 50 && !handled; ++i) {
        Application().HandleMessage(); // sleeps until the post wakes it
    }
    poster.join();
    EXPECT_TRUE(handled);
}

// The timer fires only once Run() is already looping, so the request to stop comes from a Qt
// event, not from a window message.
TEST_F(QtLoop, TerminateFromAQtTimerEndsRun)
{
    QTimer::singleShot(1, [] { Application().Terminate(); });
    Application().Run();
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(QtLoop, AHandlerExceptionBecomesABoxAndNeverReachesQt)
{
    onApp = [] { throw Exception("From a message."); };
    win::PostMessage(hwnd, win::WM_APP, 0, 0);
    // The answer must be ready beforehand, because the box opens and closes inside
    // HandleMessage().
    dialogs.Answer(mrOk);
    EXPECT_NO_THROW(Application().HandleMessage());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "From a message.");
}
