// The direct sockets between processes, driven by raw connections: a peer that stops reading its
// answers is dropped within the bound, and the others are served on; the thread that receives a
// connection's messages reads it while it waits, and the hub takes over while it is busy.

#include "platform/session/wire.h"
#include "platform/win/peerhub.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/threadqueue.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using win::detail::PeerHub;

namespace {

struct Recorder : PeerHub::Handler {
    std::atomic<int> posts{0};
    std::atomic<int> sends{0};
    std::atomic<int> gone{0};
    std::shared_ptr<win::detail::ThreadQueue> OnPeerPost(int, const win::MSG&) override
    {
        ++posts;
        return nullptr;
    }
    std::shared_ptr<win::detail::ThreadQueue> OnPeerSend(int, const win::MSG&, win::UINT,
                                                         PeerHub::ReplyFn reply) override
    {
        ++sends;
        reply(1, true); // answered at once: the answers pile up at a peer that does not read
        return nullptr;
    }
    void OnPeerGone(int) override { ++gone; }
};

int Dial(const std::string& dir)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = PeerHub::SocketPathFor(dir, static_cast<int>(::getpid()));
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

template <class Pred>
bool Eventually(Pred pred)
{
    for (int i = 0; i < 5000 && !pred(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

} // namespace

TEST(PeerHub, APeerThatStopsReadingIsDroppedAndOthersAreServed)
{
    testsupport::TempDir temp("qbhub");
    const std::string& dir = temp.Path();
    Recorder handler;
    PeerHub hub(dir, &handler, 4096);
    std::string error;
    ASSERT_TRUE(hub.Start(&error)) << error;

    int deaf = Dial(dir);
    ASSERT_GE(deaf, 0);
    session::Writer w(session::Op::DeliverSend, 0);
    const auto frame = w.U32(1).U32(0x10001).U32(0x8001).U64(0).I64(0).U32(0).Frame();
    // Sends whose answers are never read: the hub's queue for this peer fills and it is dropped.
    int written = 0;
    for (; written < 1000000; ++written) {
        if (::send(deaf, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
            break;
        }
        if (handler.gone.load() != 0) {
            break;
        }
    }
    EXPECT_TRUE(Eventually([&] { return handler.gone.load() == 1; })) << written << " sends and still served";
    EXPECT_LT(written, 1000000);

    int good = Dial(dir);
    ASSERT_GE(good, 0);
    session::Writer p(session::Op::DeliverPost, 0);
    const auto& post = p.U32(0x10001).U32(0x8002).U64(0).I64(0).Frame();
    ASSERT_EQ(::send(good, post.data(), post.size(), MSG_NOSIGNAL), static_cast<ssize_t>(post.size()));
    EXPECT_TRUE(Eventually([&] { return handler.posts.load() == 1; }));
    hub.Stop();
    ::close(deaf);
    ::close(good);
}

TEST(PeerHub, PostsMadeWhileHandlingGoOutTogetherWhenTheHandlingEnds)
{
    testsupport::TempDir temp("qbhub");
    const std::string& dir = temp.Path();
    Recorder handler;
    PeerHub hub(dir, &handler);
    std::string error;
    ASSERT_TRUE(hub.Start(&error)) << error;
    int peer = Dial(dir);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(Eventually([&] { return hub.PeerCount() == 1; }));
    const int self = static_cast<int>(::getpid());
    auto arrived = [&](int waitMs) {
        std::vector<std::uint8_t> in;
        pollfd p{peer, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            std::uint8_t buf[65536];
            ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            in.insert(in.end(), buf, buf + n);
            waitMs = 50;
        }
        return in.size();
    };
    constexpr std::size_t kFrame = 33;
    {
        win::detail::PostBatch handling;
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(hub.Post(self, win::MSG{0x10001, 0x8002, static_cast<win::WPARAM>(i), 0, 0}));
        }
        EXPECT_EQ(arrived(0), 0u) << "held while the handler runs";
        {
            win::detail::PostBatch nested; // a nested handling does not write the outer batch
        }
        EXPECT_EQ(arrived(0), 0u);
    }
    EXPECT_EQ(arrived(1000), 100 * kFrame) << "written as the handling ended";
    // Outside any handling a post goes at once; a wait writes what a handler holds.
    ASSERT_TRUE(hub.Post(self, win::MSG{0x10001, 0x8002, 0, 0, 0}));
    EXPECT_EQ(arrived(1000), kFrame);
    {
        win::detail::PostBatch handling;
        ASSERT_TRUE(hub.Post(self, win::MSG{0x10001, 0x8002, 0, 0, 0}));
        win::Sleep(0);
        EXPECT_EQ(arrived(1000), kFrame) << "a thread that waits holds nothing back";
    }
    hub.Stop();
    ::close(peer);
}

namespace {

// Delivers every post to the queue of one of the receiving threads (by message: kFirst goes to
// the first queue, kSecond to the second), as the session's router does.
constexpr win::UINT kFirst = 0x8010;
constexpr win::UINT kSecond = 0x8011;

struct ToQueues : PeerHub::Handler {
    std::shared_ptr<win::detail::ThreadQueue> first;
    std::shared_ptr<win::detail::ThreadQueue> second;
    std::atomic<int> gone{0};
    std::atomic<int> delivered{0};
    std::shared_ptr<win::detail::ThreadQueue> OnPeerPost(int, const win::MSG& m) override
    {
        ++delivered;
        auto q = m.message == kSecond ? second : first;
        if (q) {
            q->Post(m);
        }
        return q;
    }
    std::shared_ptr<win::detail::ThreadQueue> OnPeerSend(int, const win::MSG&, win::UINT,
                                                         PeerHub::ReplyFn reply) override
    {
        reply(0, false);
        return nullptr;
    }
    void OnPeerGone(int) override { ++gone; }
};

// Thread messages (no window) numbered in wParam, written one frame per call.
void WritePosts(int fd, win::UINT msg, win::WPARAM from, win::WPARAM to)
{
    for (win::WPARAM i = from; i < to; ++i) {
        session::Writer w(session::Op::DeliverPost, 0);
        const auto& f = w.U32(0).U32(msg).U64(i).I64(0).Frame();
        ASSERT_EQ(::send(fd, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
    }
}

// Takes what the calling thread's queue holds now, checking the numbers follow on.
int TakeInOrder(win::WPARAM* next)
{
    int taken = 0;
    win::MSG m;
    while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
        EXPECT_EQ(m.wParam, *next) << "out of order";
        *next = m.wParam + 1;
        ++taken;
    }
    return taken;
}

// Waits as a message loop does (the thread reads its sources meanwhile) until count arrived.
bool WaitUntil(win::WPARAM* next, win::WPARAM count)
{
    for (int i = 0; i < 2000 && *next < count; ++i) {
        win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
        TakeInOrder(next);
    }
    return *next >= count;
}

// One short wait: the owner takes its connections over from the hub as it starts to wait.
void WaitOnce() { win::MsgWaitForMultipleObjects(0, nullptr, false, 1); }

// The owner takes its socket back at a wait that blocks; on a loaded machine the first may find
// a message still on its way and return at once, so a few are allowed.
bool WaitsUntilTheOwnerReads(PeerHub& hub)
{
    for (int i = 0; i < 200; ++i) {
        WaitOnce();
        if (hub.OwnerReadCount() == 1) {
            return true;
        }
    }
    return false;
}

// A hub with one raw peer connected, whose posts go to the calling thread.
struct HubWithPeer {
    ~HubWithPeer()
    {
        hub.Stop();
        if (peer >= 0) {
            ::close(peer);
        }
    }
    void Connect()
    {
        handler.first = win::detail::CurrentQueue();
        std::string error;
        ASSERT_TRUE(hub.Start(&error)) << error;
        peer = Dial(temp.Path());
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(Eventually([&] { return hub.PeerCount() == 1; }));
    }
    // The first ten posts; the wait after them leaves the socket with this thread.
    void OwnerTakesThePeer(win::WPARAM* next)
    {
        WritePosts(peer, kFirst, 0, 10);
        ASSERT_TRUE(WaitUntil(next, 10));
        ASSERT_TRUE(WaitsUntilTheOwnerReads(hub));
    }

    testsupport::TempDir temp{"qbhub"};
    ToQueues handler;
    PeerHub hub{temp.Path(), &handler};
    int peer = -1;
};

class OwnerReads : public ::testing::Test, protected HubWithPeer {
protected:
    void SetUp() override { Connect(); }
};

} // namespace

TEST_F(OwnerReads, OrderHoldsWhileTheOwnerStartsAndStopsReading)
{
    // Rounds of: the owner waits and reads the socket itself; then it is busy past the take-over
    // time while the peer goes on writing (more than the socket holds), so the hub reads
    // meanwhile; then it waits again.
    constexpr win::WPARAM kHalf = 3000;
    constexpr int kRounds = 4;
    win::WPARAM next = 0;
    for (int round = 0; round < kRounds; ++round) {
        const win::WPARAM from = static_cast<win::WPARAM>(round) * 2 * kHalf;
        {
            std::jthread writer([&] { WritePosts(peer, kFirst, from, from + kHalf); });
            ASSERT_TRUE(WaitUntil(&next, from + kHalf)) << "round " << round;
        }
        EXPECT_TRUE(WaitsUntilTheOwnerReads(hub)) << "the waiting owner does not read its connection";
        std::jthread writer([&] { WritePosts(peer, kFirst, from + kHalf, from + 2 * kHalf); });
        // Busy: no wait of the window layer for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * PeerHub::kTakeOverMs));
        if (!Eventually([&] { return hub.OwnerReadCount() == 0; })) {
            ::shutdown(peer, SHUT_RDWR); // lets the writer go
            FAIL() << "the hub did not take over from the busy owner";
        }
        writer.join(); // more than the socket holds: the hub read it
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TakeInOrder(&next);
        EXPECT_GT(next, from + kHalf) << "nothing was read while the owner was busy";
        ASSERT_TRUE(WaitUntil(&next, from + 2 * kHalf)) << "round " << round;
    }
    EXPECT_EQ(next, 2 * kHalf * kRounds);
    EXPECT_EQ(handler.gone.load(), 0);
}

TEST_F(OwnerReads, AConnectionForTwoThreadsIsReadByTheHub)
{
    std::atomic<bool> stop{false};
    std::atomic<win::WPARAM> secondNext{0};
    std::promise<std::shared_ptr<win::detail::ThreadQueue>> made;
    std::jthread second([&] {
        made.set_value(win::detail::CurrentQueue());
        win::WPARAM n = 0;
        while (!stop) {
            win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
            TakeInOrder(&n);
            secondNext = n;
        }
    });
    struct Stopper {
        std::atomic<bool>& stop;
        ~Stopper() { stop = true; } // before the thread is joined, also on a failed assertion
    } stopper{stop};
    handler.second = made.get_future().get();
    win::WPARAM next = 0;
    WritePosts(peer, kFirst, 0, 100);
    ASSERT_TRUE(WaitUntil(&next, 100));
    EXPECT_TRUE(WaitsUntilTheOwnerReads(hub));
    // From the first message for the other thread on, neither thread reads it alone.
    for (win::WPARAM i = 0; i < 10; ++i) {
        WritePosts(peer, kSecond, i * 100, i * 100 + 100);
        WritePosts(peer, kFirst, 100 + i * 100, 200 + i * 100);
    }
    ASSERT_TRUE(WaitUntil(&next, 1100));
    EXPECT_TRUE(Eventually([&] { return secondNext.load() == 1000; })) << secondNext.load();
    EXPECT_EQ(hub.OwnerReadCount(), 0u);
}

TEST_F(OwnerReads, APeerClosingWhileTheOwnerReadsIsGoneOnceAfterItsLastFrames)
{
    win::WPARAM next = 0;
    ASSERT_NO_FATAL_FAILURE(OwnerTakesThePeer(&next));
    // Frames written just before the end still arrive, and the end is noticed once, whether the
    // owner or the hub reads it.
    WritePosts(peer, kFirst, 10, 500);
    ::close(peer);
    peer = -1;
    EXPECT_TRUE(WaitUntil(&next, 500));
    EXPECT_TRUE(Eventually([&] { return hub.PeerCount() == 0; }));
    for (int i = 0; i < 5; ++i) {
        win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
    }
    EXPECT_EQ(handler.gone.load(), 1);
    EXPECT_EQ(hub.OwnerReadCount(), 0u);
}

TEST_F(OwnerReads, APeerClosingWhileTheOwnerIsBusyIsNoticedByTheHub)
{
    win::WPARAM next = 0;
    ASSERT_NO_FATAL_FAILURE(OwnerTakesThePeer(&next));
    ::close(peer); // the owner does not wait now: the hub must see it
    peer = -1;
    EXPECT_TRUE(Eventually([&] { return handler.gone.load() == 1; }));
    EXPECT_EQ(hub.PeerCount(), 0u);
}

TEST_F(OwnerReads, AFloodIsReadByTheHubBesideTheOwnerUntilItWaitsAgain)
{
    win::WPARAM next = 0;
    ASSERT_NO_FATAL_FAILURE(OwnerTakesThePeer(&next));
    // A thousand messages in one write: the owner finds a flood in its first read.
    std::vector<std::uint8_t> burst;
    for (win::WPARAM i = 10; i < 1010; ++i) {
        session::Writer w(session::Op::DeliverPost, 0);
        const auto& f = w.U32(0).U32(kFirst).U64(i).I64(0).Frame();
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_EQ(::send(peer, burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
    for (int i = 0; i < 2000 && next == 10; ++i) {
        WaitOnce();
        TakeInOrder(&next);
    }
    EXPECT_EQ(hub.OwnerReadCount(), 0u) << "the hub does not read beside the flooded owner";
    ASSERT_TRUE(WaitUntil(&next, 1010));
    EXPECT_TRUE(WaitsUntilTheOwnerReads(hub)) << "the owner did not take its connection back";
}

TEST(OwnerReadsAtStop, AnOwnerFindingItsPeersEndWhileTheHubStopsLeavesThePollSetFirst)
{
    // The session's end stops the hub from the broker's reader while the owner may be losing a
    // connection: the owner's last use of the poll set must come before the set is closed (a
    // race ThreadSanitizer names). Rounds give both orders.
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HubWithPeer h;
        ASSERT_NO_FATAL_FAILURE(h.Connect());
        win::WPARAM next = 0;
        ASSERT_NO_FATAL_FAILURE(h.OwnerTakesThePeer(&next));
        // The owner is waiting on the socket when its end comes; the hub stops at once after.
        std::atomic<bool> stopped{false};
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ::close(std::exchange(h.peer, -1));
            h.hub.Stop();
            stopped = true;
        });
        while (!stopped) {
            WaitOnce();
        }
        stopper.join();
        EXPECT_EQ(h.hub.PeerCount(), 0u);
        EXPECT_LE(h.handler.gone.load(), 1);
    }
}

TEST(OwnerReadsWithoutWaits, ALoopThatOnlyPeeksOrPumpsStillGetsItsPeersMessages)
{
    // The hub never takes over here: what the loop gets it read itself.
    struct Loop {
        const char* name;
        std::function<void(win::WPARAM*)> once;
    };
    const Loop loops[] = {
        {"PeekMessage", [](win::WPARAM* next) { TakeInOrder(next); }},
        {"PumpMessages", [](win::WPARAM*) { win::PumpMessages(); }}, // drops the thread messages it reads
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        testsupport::TempDir temp("qbhub");
        ToQueues handler;
        handler.first = win::detail::CurrentQueue();
        PeerHub hub(temp.Path(), &handler, PeerHub::kMaxBacklog, 3600 * 1000);
        std::string error;
        ASSERT_TRUE(hub.Start(&error)) << error;
        int peer = Dial(temp.Path());
        ASSERT_GE(peer, 0);
        win::WPARAM next = 0;
        WritePosts(peer, kFirst, 0, 10);
        ASSERT_TRUE(WaitUntil(&next, 10));
        ASSERT_TRUE(WaitsUntilTheOwnerReads(hub));
        WritePosts(peer, kFirst, 10, 20);
        for (int i = 0; i < 2000 && handler.delivered.load() < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // busy: no wait of the window layer
            loop.once(&next);
        }
        EXPECT_EQ(handler.delivered.load(), 20) << "the loop never got what the peer sent";
        win::PumpMessages();
        EXPECT_EQ(hub.OwnerReadCount(), 1u) << "the hub took over";
        hub.Stop();
        ::close(peer);
    }
}
