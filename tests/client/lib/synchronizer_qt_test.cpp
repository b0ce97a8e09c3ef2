// The waiter in a Qt program: completed from a Qt event, and from a window message posted by
// another thread while its step sleeps in Qt's loop.

#include "client/lib/synchronizer.h"
#include "platform/win/win.h"
#include "tests/support/qtcoreloop.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace client;

namespace {

class QtWaiter : public testsupport::QtCoreLoopTest {};

} // namespace

TEST_F(QtWaiter, CompletedByAQtEvent)
{
    Synchronizer waiter;
    waiter.BeginTransaction();
    QTimer::singleShot(1, [&] { waiter.Complete(); });
    waiter.WaitForCompletion();
    EXPECT_TRUE(waiter.IsIdle());
}

TEST_F(QtWaiter, CompletedByAWindowMessageFromAnotherThread)
{
    Synchronizer waiter;
    win::HWND hwnd = win::CreateWindow("QbWaiterQt", "", 0, 0, 0, 0, 0, 0,
                                       [&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                                           if (m == win::WM_APP) {
                                               waiter.Complete();
                                               return 0;
                                           }
                                           return win::DefWindowProc(h, m, w, l);
                                       });
    waiter.BeginTransaction();
    std::thread poster([hwnd] { win::PostMessage(hwnd, win::WM_APP, 0, 0); });
    waiter.WaitForCompletion();
    poster.join();
    EXPECT_TRUE(waiter.IsIdle());
    win::DestroyWindow(hwnd);
}
