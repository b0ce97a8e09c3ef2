// Two processes through the session broker: windows, posted and sent messages, and a raw DDE
// conversation with every ownership rule checked against the live atom and block counts.

#include "tests/support/childprocess.h"
#include "tests/support/sessionenvironment.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

using namespace win;
using namespace ddepeer;
using testsupport::ChildProcess;

std::string g_sessionDir;

namespace {

std::string& g_dir = g_sessionDir;

// One broker for the whole binary, in a folder of its own.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

constexpr const char* kService = "QbPeerService";

class Peer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SessionConnected());
        baseline = LiveCounts();
        std::string line;
        ASSERT_TRUE(child.ReadLine(&line)) << "the peer did not start";
        std::istringstream in(line);
        std::string word;
        in >> word >> peerMain >> peerThread;
        ASSERT_EQ(word, "ready");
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
