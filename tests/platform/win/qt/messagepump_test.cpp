// Qt's event loops driving the window layer, and window-layer loops processing Qt events; a
// sleeping Qt loop reads the sockets of other processes that deliver to its thread.

#include "platform/session/wire.h"
#include "platform/win/peerhub.h"
#include "platform/win/qt/messagepump.h"
#include "platform/win/threadqueue.h"
#include "platform/win/win.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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

namespace {

// Hands posts from a raw socket to the queue of the Qt thread, as the session's router does.
struct ToQtThread : detail::PeerHub::Handler {
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    std::shared_ptr<detail::ThreadQueue> OnPeerPost(int, const MSG& m) override
    {
        queue->Post(m);
        return queue;
    }
    std::shared_ptr<detail::ThreadQueue> OnPeerSend(int, const MSG&, UINT, detail::PeerHub::ReplyFn reply) override
    {
        reply(0, false);
        return nullptr;
    }
    void OnPeerGone(int) override {}
};

int DialHub(const std::string& dir)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = detail::PeerHub::SocketPathFor(dir, static_cast<int>(::getpid()));
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST_F(QtPump, TheQtLoopReadsTheSocketOfAPeerWhoseMessagesAreAllForItsThread)
{
    testsupport::TempDir temp("qbqthub");
    ToQtThread handler;
    detail::PeerHub hub(temp.Path(), &handler);
    std::string error;
    ASSERT_TRUE(hub.Start(&error)) << error;
    int peer = DialHub(temp.Path());
    ASSERT_GE(peer, 0);
    auto write = [&](WPARAM from, WPARAM to) {
        for (WPARAM i = from; i < to; ++i) {
            session::Writer w(session::Op::DeliverPost, 0);
            const auto& f = w.U32(hwnd).U32(WM_APP + 1).U64(i).I64(0).Frame();
            ASSERT_EQ(::send(peer, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
        }
    };
    // Qt's own waits only: the loop sleeps in Qt's poll, which then holds the peer's socket.
    auto runOnce = [] {
        QTimer bound;
        bound.setSingleShot(true);
        bound.start(10);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    auto runUntil = [&](std::size_t count) {
        for (int i = 0; i < 2000 && seen.size() < count; ++i) {
            runOnce();
        }
        return seen.size() >= count;
    };
    write(0, 10);
    ASSERT_TRUE(runUntil(10));
    runOnce();
    EXPECT_EQ(hub.OwnerReadCount(), 1u) << "the sleeping Qt loop does not read its peer's socket";
    write(10, 2000);
    ASSERT_TRUE(runUntil(2000));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], std::make_pair(static_cast<UINT>(WM_APP + 1), static_cast<WPARAM>(i))) << "out of order";
    }
    // The peer's end: the socket leaves Qt's poll set (no busy loop on it), the hub notices.
    ::close(peer);
    for (int i = 0; i < 2000 && hub.PeerCount() != 0; ++i) {
        runOnce();
    }
    EXPECT_EQ(hub.PeerCount(), 0u);
    EXPECT_EQ(hub.OwnerReadCount(), 0u);
    hub.Stop();
}
