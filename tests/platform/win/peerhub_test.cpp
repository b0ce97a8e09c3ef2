// The direct sockets between processes, driven by raw connections: a peer that stops reading its
// answers is dropped within the bound, and the others are served on.

#include "platform/session/wire.h"
#include "platform/win/peerhub.h"
#include "platform/win/sync.h"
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
#include <thread>
#include <vector>

using win::detail::PeerHub;

namespace {

struct Recorder : PeerHub::Handler {
    std::atomic<int> posts{0};
    std::atomic<int> sends{0};
    std::atomic<int> gone{0};
    void OnPeerPost(int, const win::MSG&) override { ++posts; }
    void OnPeerSend(int, const win::MSG&, win::UINT, PeerHub::ReplyFn reply) override
    {
        ++sends;
        reply(1, true); // answered at once: the answers pile up at a peer that does not read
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
