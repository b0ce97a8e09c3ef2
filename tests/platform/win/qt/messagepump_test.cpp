// Qt's event loops driving the window layer, and window-layer loops processing Qt events.

#include "platform/win/qt/messagepump.h"
#include "platform/win/win.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace win;

namespace {

class QtPump : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "winqt_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            app_ = new QCoreApplication(argc, argv);
        }
    }

    std::vector<std::pair<UINT, WPARAM>> seen;
    std::function<void(UINT, WPARAM)> onMessage;
    HWND hwnd = CreateWindow("QbQtWindow", "", 0, 0, 0, 0, 0, 0, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m >= WM_TIMER) {
            seen.emplace_back(m, w);
            if (onMessage) {
                onMessage(m, w);
            }
            return static_cast<LRESULT>(w) + 1;
        }
        return DefWindowProc(h, m, w, l);
    });
    win::qt::MessagePump pump;

    ~QtPump() override { DestroyWindow(hwnd); }

    static QCoreApplication* app_;
};

QCoreApplication* QtPump::app_ = nullptr;

using Seen = std::vector<std::pair<UINT, WPARAM>>;

} // namespace

TEST_F(QtPump, NestedEventLoopDispatchesPostedMessagesAndDrivenTimers)
{
    ManualTickSource ticks(0xFFFFFFF0u);
    ScopedTickSource use(ticks);
    QEventLoop nested;
    std::atomic<bool> stop{false};
    std::thread driver;
    onMessage = [&](UINT m, WPARAM w) {
        if (m == WM_APP && w == 1) {
            // Inside a handler run by the outer loop: a nested loop must keep dispatching.
            PostMessage(hwnd, WM_APP, 2, 0);
            SetTimer(hwnd, 7, 100, nullptr);
            driver = std::thread([&] {
                while (!stop) {
                    ticks.Advance(10);
                    std::this_thread::yield();
                }
            });
            nested.exec();
            PostMessage(hwnd, WM_APP, 4, 0);
        } else if (m == WM_TIMER) {
            KillTimer(hwnd, 7);
            PostMessage(hwnd, WM_APP, 3, 0);
        } else if (m == WM_APP && w == 3) {
            nested.quit();
        } else if (m == WM_APP && w == 4) {
            QCoreApplication::exit(0);
        }
    };
    PostMessage(hwnd, WM_APP, 1, 0);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    stop = true;
    driver.join();
    EXPECT_EQ(seen, (Seen{{WM_APP, 1}, {WM_APP, 2}, {WM_TIMER, 7}, {WM_APP, 3}, {WM_APP, 4}}));
}

TEST_F(QtPump, MessagesSentFromAnotherThreadAreHandledByTheQtLoop)
{
    LRESULT answer = 0;
    std::thread sender([&] {
        answer = SendMessage(hwnd, WM_USER, 41, 0);
        PostQuitMessage(0); // the sender's own queue: no effect on the Qt thread
        PostMessage(hwnd, WM_APP, 99, 0);
    });
    onMessage = [&](UINT m, WPARAM w) {
        if (m == WM_APP && w == 99) {
            PostQuitMessage(5); // ends the Qt loop: no GetMessage loop runs here
        }
    };
    EXPECT_EQ(QCoreApplication::exec(), 5);
    sender.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(seen, (Seen{{WM_USER, 41}, {WM_APP, 99}}));
}

TEST_F(QtPump, GetMessageLoopProcessesQtEvents)
{
    // A Qt timer (a Qt event) posts the window message that ends the window-layer loop.
    QTimer::singleShot(0, [&] { PostMessage(hwnd, WM_APP, 1, 0); });
    QTimer::singleShot(1, [&] { PostQuitMessage(8); });
    MSG m;
    int n = 0;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        DispatchMessage(&m);
        ++n;
    }
    EXPECT_EQ(m.wParam, 8u);
    EXPECT_EQ(seen, (Seen{{WM_APP, 1}}));
}

TEST_F(QtPump, PumpingWaitProcessesQtEvents)
{
    HANDLE e = CreateEvent(true, false);
    QTimer::singleShot(0, [e] { SetEvent(e); });
    EXPECT_EQ(PumpingWait(e, INFINITE), WAIT_OBJECT_0);
    CloseHandle(e);
}
