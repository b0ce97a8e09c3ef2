// A session whose broker stops answering or dies: every wait on it is bounded, every conversation
// with another process ends as if that process had died, and the process's own windows go on. Posts
// to a window the broker said is gone no longer need the broker.

#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/childprocess.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace win;
using namespace ddepeer;
using testsupport::ChildProcess;

namespace {

struct Loss {
    const char* what;
    int signal;
};

// A session of the test's own, with a short bound on every wait for its broker; the broker is
// killed at the end, stopped or not, even when an assertion ends the test.
class OwnSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QB_SESSION_BROKER", QB_TEST_BROKER, 1);
        ::setenv("QB_SESSION_TIMEOUT_MS", "300", 1);
        std::string error;
        ASSERT_TRUE(ConnectSession(dir, &error)) << error;
        std::ifstream(dir + "/broker.lock") >> broker;
        ASSERT_GT(broker, 0) << "the broker names itself in its lock file";
    }
    void TearDown() override
    {
        if (broker > 0) {
            ::kill(broker, SIGKILL);
        }
        DisconnectSession();
        ::unsetenv("QB_SESSION_TIMEOUT_MS");
    }

    testsupport::TempDir temp{"qblost"};
    const std::string dir = temp.Path();
    pid_t broker = 0;
};

class LostBroker : public OwnSession, public ::testing::WithParamInterface<Loss> {};

class DeadPartner : public OwnSession {};

} // namespace

TEST_P(LostBroker, BoundsEveryWaitAndEndsEveryConversation)
{
    {
        ChildProcess peer(QB_TEST_PEER, {dir, "QbLost"});
        std::string line;
        ASSERT_TRUE(peer.ReadLine(&line));
        RawPeer me("QbLostClient");
        HWND server = me.Initiate("QbLost", "Data");
        ASSERT_NE(server, 0u);

        ASSERT_EQ(::kill(broker, GetParam().signal), 0);
        EXPECT_FALSE(IsWindow(0x00FFFFF0u)) << "a question to the broker that cannot be answered";
        MSG m;
        ASSERT_TRUE(me.WaitFor(WM_DDE_TERMINATE, &m, 5000)) << "the conversation did not end";
        EXPECT_EQ(static_cast<HWND>(m.wParam), server);
        EXPECT_TRUE(me.NothingFor(WM_DDE_TERMINATE, 100)) << "ended once";
        EXPECT_FALSE(PostMessage(server, WM_DDE_TERMINATE, me.hwnd(), 0));
        EXPECT_FALSE(IsWindow(server));

        // This process's own windows still work.
        RawPeer local("QbStillHere");
        ASSERT_NE(local.hwnd(), 0u);
        ASSERT_TRUE(PostMessage(local.hwnd(), WM_APP + 1, 5, 0));
        ASSERT_TRUE(local.WaitFor(WM_APP + 1, &m));
        EXPECT_EQ(m.wParam, 5u);
    }
}

TEST_F(DeadPartner, PostsToItsWindowAskTheBrokerNoMore)
{
    // Once the broker said a partner's window is gone, posts to it fail here at once: a poster
    // that goes on posting to a dead partner is not held up by the broker, nor by a slow one.
    {
        ChildProcess victim(QB_TEST_PEER, {dir, "QbVictim"});
        ChildProcess survivor(QB_TEST_PEER, {dir, "QbSurvivor"});
        PeerReady victimReady, survivorReady;
        ASSERT_TRUE(ReadPeerReady(victim, &victimReady));
        ASSERT_TRUE(ReadPeerReady(survivor, &survivorReady));
        const HWND dead = victimReady.main;
        const HWND alive = survivorReady.main;
        ASSERT_NE(dead, 0u);
        ASSERT_NE(alive, 0u);
        RawPeer me("QbDeadPoster");
        MSG m;
        ASSERT_TRUE(PostMessage(dead, WM_APP + 9, 0, 0));
        ASSERT_TRUE(PostMessage(alive, WM_APP + 10, me.hwnd(), 0)); // the way back is known before the stop
        ASSERT_TRUE(me.WaitFor(WM_APP + 11, &m, 5000));

        victim.Kill();
        victim.Wait();
        for (int i = 0; i < 500 && IsWindow(dead); ++i) {
            ::usleep(10000);
        }
        ASSERT_FALSE(IsWindow(dead));
        ASSERT_EQ(::kill(broker, SIGSTOP), 0);
        constexpr WPARAM kPosts = 1000;
        WPARAM refused = 0;
        for (WPARAM i = 0; i < kPosts; ++i) {
            ASSERT_TRUE(PostMessage(alive, WM_APP + 9, i, 0)) << "the session was lost at post " << i;
            refused += PostMessage(dead, WM_APP + 9, i, 0) ? 0 : 1;
        }
        ASSERT_TRUE(PostMessage(alive, WM_APP + 10, me.hwnd(), 0));
        const bool answered = me.WaitFor(WM_APP + 11, &m, 5000);
        ::kill(broker, SIGCONT);
        EXPECT_EQ(refused, kPosts);
        ASSERT_TRUE(answered) << "the survivor's direct path went with the stopped broker";
        EXPECT_EQ(m.wParam, kPosts);
        EXPECT_EQ(m.lParam, 0);
        PostMessage(alive, WM_CLOSE, 0, 0);
        survivor.Wait();
    }
}

INSTANTIATE_TEST_SUITE_P(Session, LostBroker, ::testing::Values(Loss{"Stopped", SIGSTOP}, Loss{"Killed", SIGKILL}),
                         [](const auto& i) { return std::string(i.param.what); });
