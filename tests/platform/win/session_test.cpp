// Two processes through the session broker: windows, posted and sent messages, and a raw DDE
// conversation with every ownership rule checked against the live atom and block counts.

#include "tests/support/childprocess.h"
#include "tests/support/sessionenvironment.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include "platform/session/wire.h"
#include "platform/win/peerhub.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace win;
using namespace ddepeer;
using testsupport::ChildProcess;

std::string g_sessionDir;

namespace {

std::string& g_dir = g_sessionDir;

// One broker for the whole binary, in a folder of its own.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

constexpr const char* kService = "QbPeerService";

class Peer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SessionConnected());
        baseline = LiveCounts();
        PeerReady ready;
        ASSERT_TRUE(ReadPeerReady(child, &ready)) << "the peer did not start";
        peerMain = ready.main;
        peerThread = ready.thread;
        ASSERT_TRUE(IsWindow(peerMain));
    }

    void TearDown() override
    {
        if (IsWindow(peerMain)) {
            PostMessage(peerMain, WM_CLOSE, 0, 0);
        }
        child.Wait();
    }

    ChildProcess child{QB_TEST_PEER, {g_dir, kService}};
    HWND peerMain = 0;
    DWORD peerThread = 0;
    Counts baseline;
};

// Waits for the DDE acknowledgement of a posted message; returns its status word and cleans up
// its atom (the receiver's duty) unless it carries a block.
WORD ackStatus(RawPeer& me, bool atomInHigh = true, UINT_PTR* high = nullptr)
{
    MSG m;
    EXPECT_TRUE(me.WaitFor(WM_DDE_ACK, &m));
    UINT_PTR status = 0, hi = 0;
    UnpackDDElParam(WM_DDE_ACK, m.lParam, &status, &hi);
    FreeDDElParam(WM_DDE_ACK, m.lParam);
    if (atomInHigh) {
        GlobalDeleteAtom(static_cast<ATOM>(hi));
    }
    if (high) {
        *high = hi;
    }
    return static_cast<WORD>(status);
}

// Waits for WM_DDE_DATA and takes what the receiver owns: the text, the block (freed when fRelease),
// and the atom (deleted, or kept in *atom for an acknowledgement).
Block data(RawPeer& me, ATOM* atom = nullptr)
{
    MSG m;
    Block b;
    EXPECT_TRUE(me.WaitFor(WM_DDE_DATA, &m));
    UINT_PTR block = 0, a = 0;
    UnpackDDElParam(WM_DDE_DATA, m.lParam, &block, &a);
    FreeDDElParam(WM_DDE_DATA, m.lParam);
    EXPECT_TRUE(ReadData(static_cast<HGLOBAL>(block), &b));
    if (b.release) {
        EXPECT_EQ(GlobalFree(static_cast<HGLOBAL>(block)), 0u);
    }
    if (atom) {
        *atom = static_cast<ATOM>(a);
    } else {
        GlobalDeleteAtom(static_cast<ATOM>(a));
    }
    return b;
}

} // namespace

TEST_F(Peer, WindowsOfTheOtherProcessAreFoundAndDescribed)
{
    EXPECT_EQ(FindWindow("qbpeerserver"), peerMain);
    EXPECT_EQ(GetWindowText(peerMain), kService);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(peerMain, &pid), peerThread);
    EXPECT_EQ(pid, static_cast<DWORD>(child.Pid()));
    EXPECT_EQ(peerThread, pid) << "a process's main thread has the process's id";
    std::vector<HWND> windows;
    EXPECT_TRUE(EnumThreadWindows(peerThread, [&](HWND h) {
        windows.push_back(h);
        return true;
    }));
    EXPECT_EQ(windows, std::vector<HWND>{peerMain});
}

TEST_F(Peer, SendAcrossProcessesAnswersAndServicesSendsBack)
{
    EXPECT_EQ(SendMessage(peerMain, WM_APP + 1, 41, 0), 42);

    // The peer, while handling our send, sends to our window: we must answer it while we wait.
    RawPeer me("QbSendBack");
    me.onMessage = [](const MSG& m, LRESULT* r) {
        if (m.message != WM_APP + 3) {
            return false;
        }
        *r = static_cast<LRESULT>(m.wParam) + 100;
        return true;
    };
    EXPECT_EQ(SendMessage(peerMain, WM_APP + 2, me.hwnd(), 5), 210);

    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeout(peerMain, WM_APP + 4, 300, 0, SMTO_NORMAL, 20, &result));
    EXPECT_TRUE(SendMessageTimeout(peerMain, WM_APP + 1, 1, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 2u);
}

TEST_F(Peer, PostsArriveInOrderAndBroadcastSendsReachEveryTopLevelWindow)
{
    RawPeer me("QbCounter");
    int mine = 0;
    me.onMessage = [&](const MSG& m, LRESULT*) {
        mine += m.message == WM_APP + 5;
        return false;
    };
    SendMessage(HWND_BROADCAST, WM_APP + 5, 0, 0); // handled everywhere before it returns
    EXPECT_EQ(mine, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(PostMessage(peerMain, WM_APP + 5, 0, 0));
    }
    // Posted behind the three: the count it reports back includes them all.
    EXPECT_TRUE(PostMessage(peerMain, WM_APP + 7, me.hwnd(), 0));
    MSG m;
    ASSERT_TRUE(me.WaitFor(WM_APP + 8, &m));
    EXPECT_EQ(m.wParam, 4u);
}

TEST_F(Peer, CloseEndsTheOtherProcessAndItsWindowsVanish)
{
    EXPECT_TRUE(PostMessage(peerMain, WM_CLOSE, 0, 0));
    int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The broker has forgotten the windows by the time our next request reaches it.
    EXPECT_FALSE(IsWindow(peerMain));
    EXPECT_FALSE(PostMessage(peerMain, WM_APP, 0, 0));
    EXPECT_EQ(FindWindow("QbPeerServer"), 0u);
}

TEST_F(Peer, RawConversationFollowsTheOwnershipRules)
{
    RawPeer me("QbRawClient");
    EXPECT_EQ(me.Initiate("NoSuchService", "Data"), 0u);
    HWND server = me.Initiate("qbpeerservice", "DATA");
    ASSERT_NE(server, 0u);
    EXPECT_EQ(LiveCounts(), baseline) << "initiate atoms left behind";

    // Request: the answer reuses our atom; we free the block (fRelease) and delete the atom.
    ASSERT_TRUE(me.Post(server, WM_DDE_REQUEST, PackDDElParam(WM_DDE_REQUEST, CF_TEXT, GlobalAddAtom("value"))));
    Block b = data(me);
    EXPECT_TRUE(b.response);
    EXPECT_EQ(b.text, "0");
    EXPECT_EQ(LiveCounts(), baseline);

    // Unknown item: a negative acknowledgement carrying our atom.
    ASSERT_TRUE(me.Post(server, WM_DDE_REQUEST, PackDDElParam(WM_DDE_REQUEST, CF_TEXT, GlobalAddAtom("Nothing"))));
    EXPECT_EQ(ackStatus(me) & DDE_FACK, 0);
    EXPECT_EQ(LiveCounts(), baseline);

    // Advise: the server frees the options after its positive acknowledgement; then data with
    // fAckReq, which we acknowledge with its own atom.
    HGLOBAL opts = MakeAdvise(true, false);
    ASSERT_TRUE(me.Post(server, WM_DDE_ADVISE, PackDDElParam(WM_DDE_ADVISE, opts, GlobalAddAtom("Value"))));
    EXPECT_EQ(ackStatus(me) & DDE_FACK, DDE_FACK);
    ATOM itemAtom = 0;
    b = data(me, &itemAtom);
    EXPECT_FALSE(b.response);
    EXPECT_TRUE(b.ackReq);
    EXPECT_EQ(b.text, "0");
    ASSERT_TRUE(me.Post(server, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, itemAtom)));

    // Poke: the server frees a block with fRelease after its positive acknowledgement; the new
    // value reaches the advise link.
    ASSERT_TRUE(me.Post(server, WM_DDE_POKE, PackDDElParam(WM_DDE_POKE, MakePoke("5", true), GlobalAddAtom("Value"))));
    EXPECT_EQ(ackStatus(me) & DDE_FACK, DDE_FACK);
    b = data(me, &itemAtom);
    EXPECT_EQ(b.text, "5");
    ASSERT_TRUE(me.Post(server, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, itemAtom)));

    // Execute: the acknowledgement hands the command block back; the client frees it.
    HGLOBAL cmd = MakeCommands("Bump");
    ASSERT_TRUE(me.Post(server, WM_DDE_EXECUTE, static_cast<LPARAM>(cmd)));
    UINT_PTR back = 0;
    EXPECT_EQ(ackStatus(me, false, &back) & DDE_FACK, DDE_FACK);
    EXPECT_EQ(back, cmd);
    EXPECT_EQ(GlobalFree(cmd), 0u);
    b = data(me, &itemAtom);
    EXPECT_EQ(b.text, "6");
    ASSERT_TRUE(me.Post(server, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, itemAtom)));

    // Unadvise reuses our atom in the acknowledgement; then terminate, answered in kind.
    ASSERT_TRUE(me.Post(server, WM_DDE_UNADVISE, PackDDElParam(WM_DDE_UNADVISE, CF_TEXT, GlobalAddAtom("Value"))));
    EXPECT_EQ(ackStatus(me) & DDE_FACK, DDE_FACK);
    ASSERT_TRUE(me.Post(server, WM_DDE_TERMINATE, 0));
    MSG m;
    ASSERT_TRUE(me.WaitFor(WM_DDE_TERMINATE, &m));
    EXPECT_EQ(static_cast<HWND>(m.wParam), server);
    EXPECT_EQ(LiveCounts(), baseline);
    EXPECT_EQ(GlobalFree(cmd), cmd) << "a double free must be refused";
}

TEST_F(Peer, AKilledPeerEndsItsConversations)
{
    RawPeer me("QbSurvivor");
    HWND server = me.Initiate(kService, "Data");
    ASSERT_NE(server, 0u);
    HGLOBAL opts = MakeAdvise(true, false);
    ASSERT_TRUE(me.Post(server, WM_DDE_ADVISE, PackDDElParam(WM_DDE_ADVISE, opts, GlobalAddAtom("Value"))));
    EXPECT_EQ(ackStatus(me) & DDE_FACK, DDE_FACK);
    ATOM itemAtom = 0;
    data(me, &itemAtom);
    GlobalDeleteAtom(itemAtom); // left unacknowledged: the peer dies with a link open

    child.Kill();
    MSG m;
    ASSERT_TRUE(me.WaitFor(WM_DDE_TERMINATE, &m, 5000)) << "the survivor was not told";
    EXPECT_EQ(static_cast<HWND>(m.wParam), server);
    EXPECT_FALSE(IsWindow(server));
    EXPECT_FALSE(PostMessage(server, WM_DDE_TERMINATE, me.hwnd(), 0)) << "posting to a dead window must fail";
    EXPECT_EQ(SendMessage(peerMain, WM_APP + 1, 1, 0), 0);
}

TEST_F(Peer, APeerKilledWhileTheWaitingReceiverReadsItsSocketEndsEachConversationOnce)
{
    // Two conversations of this thread with the peer: its connection is read by this thread
    // while it waits, and the hub watches it too; the end must be told once per conversation.
    RawPeer first("QbOnceA");
    RawPeer second("QbOnceB");
    std::vector<std::pair<RawPeer*, HWND>> links;
    for (RawPeer* me : {&first, &second}) {
        HWND server = me->Initiate(kService, "Data");
        ASSERT_NE(server, 0u);
        ASSERT_TRUE(me->Post(server, WM_DDE_ADVISE,
                             PackDDElParam(WM_DDE_ADVISE, MakeAdvise(true, false), GlobalAddAtom("Value"))));
        EXPECT_EQ(ackStatus(*me) & DDE_FACK, DDE_FACK);
        ATOM itemAtom = 0;
        data(*me, &itemAtom);
        GlobalDeleteAtom(itemAtom);
        links.emplace_back(me, server);
    }
    EXPECT_TRUE(first.NothingFor(WM_APP, 5));
    EXPECT_GE(detail::SessionOwnerReads(), 1u) << "the waiting thread does not read the peer's socket";
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        child.Kill();
    });
    for (auto [me, server] : links) {
        MSG m;
        EXPECT_TRUE(me->WaitFor(WM_DDE_TERMINATE, &m, 5000)) << "the conversation was not ended";
        EXPECT_EQ(static_cast<HWND>(m.wParam), server);
    }
    killer.join();
    for (auto [me, server] : links) {
        EXPECT_TRUE(me->NothingFor(WM_DDE_TERMINATE, 200)) << "ended twice";
    }
}

TEST_F(Peer, ASendToAProcessThatDiesWhileHandlingItEnds)
{
    // The peer sits in the handler for 30 s; it is killed meanwhile (before or after the send
    // reaches it, both must end the send).
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        child.Kill();
    });
    DWORD_PTR result = 7;
    EXPECT_FALSE(SendMessageTimeout(peerMain, WM_APP + 4, 30000, 0, SMTO_NORMAL, INFINITE, &result));
    EXPECT_EQ(result, 0u);
    killer.join();
}

TEST_F(Peer, TheSessionRefusesBadHandlesAndNames)
{
    EXPECT_EQ(GlobalAddAtom(std::string(256, 'a')), 0);
    EXPECT_EQ(GlobalDeleteAtom(0xC999), 0xC999);
    EXPECT_EQ(GlobalGetAtomName(0xC999), "");
    EXPECT_EQ(GlobalLock(0x4FFFFFF0u), nullptr);
    EXPECT_EQ(GlobalSize(0x4FFFFFF0u), 0u);
    EXPECT_EQ(GlobalFree(0x4FFFFFF0u), 0x4FFFFFF0u);
    EXPECT_FALSE(IsWindow(0x00FFFFF0u));
    EXPECT_FALSE(PostMessage(0x00FFFFF0u, WM_APP, 0, 0));
    // Blocks are shared: what this process wrote, the session keeps.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 8);
    ASSERT_NE(h, 0u);
    std::memcpy(GlobalLock(h), "shared", 7);
    GlobalUnlock(h);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "shared");
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(LiveCounts(), baseline);
}

namespace {

// A raw connection to this process's own direct socket, as another process would dial it.
int DialSelf(pid_t self = ::getpid())
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = g_dir + "/p-" + std::to_string(self) + ".sock";
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::uint8_t> PostFrame(HWND to, UINT msg, WPARAM wp)
{
    session::Writer w(session::Op::DeliverPost, 0);
    return w.U32(to).U32(msg).U64(wp).I64(0).Frame();
}

// True when the other end closed (within 5 s), without anything sent back.
bool ClosedByPeer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) {
        return false;
    }
    char b;
    return ::recv(fd, &b, 1, 0) <= 0;
}

} // namespace

TEST_F(Peer, PostsFromOneThreadKeepTheirOrderFromTheFirstOne)
{
    // The peer is fresh: the first posts find the way to it, the later ones take it.
    RawPeer me("QbOrder");
    constexpr WPARAM kPosts = 20000;
    for (WPARAM i = 0; i < kPosts; ++i) {
        ASSERT_TRUE(PostMessage(peerMain, WM_APP + 9, i, 0)) << i;
    }
    ASSERT_TRUE(PostMessage(peerMain, WM_APP + 10, me.hwnd(), 0));
    MSG m;
    ASSERT_TRUE(me.WaitFor(WM_APP + 11, &m, 20000));
    EXPECT_EQ(m.wParam, kPosts);
    EXPECT_EQ(m.lParam, 0) << "posts out of order";
}

TEST_F(Peer, APostRacingTheReceiversDeathLosesNothingElse)
{
    ChildProcess other{QB_TEST_PEER, {g_dir, "QbPeerOther"}};
    PeerReady ready;
    ASSERT_TRUE(ReadPeerReady(other, &ready));
    const HWND otherMain = ready.main;
    RawPeer me("QbRace");
    constexpr WPARAM kPosts = 20000;
    for (WPARAM i = 0; i < kPosts; ++i) {
        if (i == kPosts / 4) {
            child.Kill(); // the posts to it race its end from here on
        }
        PostMessage(peerMain, WM_APP + 9, i, 0);
        ASSERT_TRUE(PostMessage(otherMain, WM_APP + 9, i, 0)) << i;
    }
    ASSERT_TRUE(PostMessage(otherMain, WM_APP + 10, me.hwnd(), 0));
    MSG m;
    ASSERT_TRUE(me.WaitFor(WM_APP + 11, &m, 20000));
    EXPECT_EQ(m.wParam, kPosts) << "the survivor lost posts";
    EXPECT_EQ(m.lParam, 0);
    child.Wait();
    EXPECT_FALSE(IsWindow(peerMain));
    EXPECT_FALSE(PostMessage(peerMain, WM_APP + 9, 0, 0));
    PostMessage(otherMain, WM_CLOSE, 0, 0);
    other.Wait();
}

TEST_F(Peer, AClientKilledRightAfterConnectingEndsTheServersConversation)
{
    // This process is the server; the peer connects as a client and is killed at once.
    RawPeer server("QbHereServer");
    RawPeer conv("QbHereConv");
    server.onMessage = [&](const MSG& m, LRESULT*) {
        if (m.message != WM_DDE_INITIATE) {
            return false;
        }
        SendMessage(static_cast<HWND>(m.wParam), WM_DDE_ACK, conv.hwnd(),
                    MAKELPARAM(GlobalAddAtom("QbHere"), GlobalAddAtom("Data")));
        return true;
    };
    ATOM a = GlobalAddAtom("QbHere");
    ATOM t = GlobalAddAtom("Data");
    auto client = static_cast<HWND>(SendMessage(peerMain, WM_APP + 12, server.hwnd(), MAKELPARAM(a, t)));
    GlobalDeleteAtom(a);
    GlobalDeleteAtom(t);
    ASSERT_NE(client, 0u);
    child.Kill();
    MSG m;
    ASSERT_TRUE(conv.WaitFor(WM_DDE_TERMINATE, &m, 5000)) << "the server's conversation was never ended";
    EXPECT_EQ(static_cast<HWND>(m.wParam), client);
}

TEST_F(Peer, ADirectSocketOfAnotherUserIsRefused)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user; skipped";
    }
    RawPeer me("QbGuarded");
    auto frame = PostFrame(me.hwnd(), WM_APP + 20, 1);
    const pid_t self = ::getpid();
    pid_t kid = ::fork();
    if (kid == 0) {
        // Another user's identity for the socket while the folder stays reachable: the
        // process's own check must refuse it.
        if (::setresgid(54321, 54321, 0) != 0 || ::setresuid(54321, 54321, 0) != 0) {
            ::_exit(10);
        }
        ::setfsuid(0);
        int fd = DialSelf(self);
        if (fd < 0) {
            ::_exit(12);
        }
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::_exit(ClosedByPeer(fd) ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no other identity, 12: no direct socket, 13: not refused";
    EXPECT_TRUE(me.NothingFor(WM_APP + 20, 100)) << "a message of another user was delivered";
}

TEST_F(Peer, BadFramesOnADirectSocketAreRefusedAndOthersServed)
{
    RawPeer me("QbBadFrames");
    // A length the stream cannot carry: that connection is closed.
    int huge = DialSelf();
    ASSERT_GE(huge, 0) << "no direct socket";
    std::vector<std::uint8_t> tooLong{0xFF, 0xFF, 0x0F, 0x00, static_cast<std::uint8_t>(session::Op::DeliverPost)};
    ::send(huge, tooLong.data(), tooLong.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedByPeer(huge));
    ::close(huge);

    // A message with its fields cut short, one for no window, one of a kind never sent on this
    // path: skipped; the good one behind them arrives.
    int fd = DialSelf();
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> bytes;
    session::Writer cut(session::Op::DeliverPost, 0);
    const auto& c = cut.U32(me.hwnd()).Frame();
    bytes.insert(bytes.end(), c.begin(), c.end());
    auto nowhere = PostFrame(0x00FFFFF0u, WM_APP + 20, 2);
    bytes.insert(bytes.end(), nowhere.begin(), nowhere.end());
    session::Writer odd(session::Op::AtomAdd, 0);
    const auto& o = odd.Str("x").Frame();
    bytes.insert(bytes.end(), o.begin(), o.end());
    auto good = PostFrame(me.hwnd(), WM_APP + 20, 3);
    bytes.insert(bytes.end(), good.begin(), good.end());
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    MSG m;
    ASSERT_TRUE(me.WaitFor(WM_APP + 20, &m));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_TRUE(me.NothingFor(WM_APP + 20, 50));
    ::close(fd);
    // The peer is still served.
    EXPECT_EQ(SendMessage(peerMain, WM_APP + 1, 1, 0), 2);
}

// Senders on several threads share one direct connection to the peer, and each waiting sender reads
// that connection itself: an answer or a send-back it reads for another thread must reach that
// thread, and only that one.
TEST_F(Peer, SendersOnSeveralThreadsShareTheConnectionAndEachGetsItsOwnAnswers)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    std::atomic<int> wrong{0};
    std::atomic<int> misrouted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            RawPeer me("QbSendThread");
            const DWORD self = GetCurrentThreadId();
            me.onMessage = [&, self](const MSG& m, LRESULT* r) {
                if (m.message != WM_APP + 3) {
                    return false;
                }
                misrouted += GetCurrentThreadId() != self ? 1 : 0;
                *r = static_cast<LRESULT>(m.wParam) + 1;
                return true;
            };
            for (int i = 0; i < kRounds; ++i) {
                const WPARAM v = static_cast<WPARAM>(t * 100000 + i);
                if (i % 3 == 2) {
                    // The peer sends back to this thread's window while this send waits.
                    wrong += SendMessage(peerMain, WM_APP + 2, me.hwnd(), static_cast<LPARAM>(v)) !=
                                     static_cast<LRESULT>(2 * (v + 1))
                                 ? 1
                                 : 0;
                } else {
                    wrong += SendMessage(peerMain, WM_APP + 1, v, 0) != static_cast<LRESULT>(v + 1) ? 1 : 0;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(misrouted.load(), 0);
}

// A sender waiting on its socket is woken by the driven tick counter like any other wait: its
// time-out ends the wait long before the peer answers.
TEST_F(Peer, ASendWaitingOnItsSocketTimesOutOnDrivenTicks)
{
    ASSERT_EQ(SendMessage(peerMain, WM_APP + 1, 1, 0), 2) << "the direct path is open";
    ManualTickSource ticks(0xFFFFFF00u);
    ScopedTickSource use(ticks);
    std::atomic<int> outcome{-1};
    std::thread sender([&] {
        DWORD_PTR result = 0;
        outcome = SendMessageTimeout(peerMain, WM_APP + 4, 1500, 0, SMTO_NORMAL, 100, &result) ? 1 : 0;
    });
    for (int i = 0; i < 1000 && outcome.load() < 0; ++i) {
        ticks.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    EXPECT_EQ(outcome.load(), 0) << "the wait ended by its answer, not by the ticks";
}
