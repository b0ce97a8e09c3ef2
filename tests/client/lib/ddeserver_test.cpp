// The DDE client library against the server's own DDE service in another process, through the
// session broker.

#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/application.h"
#include "platform/vcl/timer.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "platform/win/window.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/ddeclientprocess.h"
#include "tests/support/ddereplysink.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

using namespace client;

namespace {

std::string g_dir;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

constexpr const char* kService = "OrmixQuorbus";
constexpr const char* kTopic = "Net(Ctrl)";

using Sink = testsupport::DdeReplySink;

class RealServer : public testsupport::DdeClientProcessTest {
protected:
    RealServer() : DdeClientProcessTest(QB_SERVER_PEER, {g_dir}) {}

    void SetUp() override
    {
        StartClient("the server did not start");
        if (HasFatalFailure())
            return;
        conv = std::make_unique<TBADdeClientConv>();
        ASSERT_TRUE(conv->Connect(kService, kTopic));
    }

    void TearDown() override
    {
        conv.reset();
        Settle(checkAtoms);
        mgr.reset();
        if (win::IsWindow(control)) {
            win::PostMessage(control, win::WM_CLOSE, 0, 0);
        }
        child.Wait();
        Settle(checkAtoms);
        auto now = ddepeer::LiveCounts();
        EXPECT_EQ(now.blocks, baseline.blocks) << "blocks left";
        if (checkAtoms) {
            EXPECT_EQ(now.atoms, baseline.atoms) << "atoms left";
        }
    }

    // Runs the loop until the session's counts are back (2 s at most).
    void Settle(bool atoms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            auto now = ddepeer::LiveCounts();
            if (now.blocks == baseline.blocks && (!atoms || now.atoms == baseline.atoms)) {
                return;
            }
            win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
            vcl::Application().ProcessMessages();
        }
    }

    win::HWND& control = window;
    // checkAtoms: a killed server never deletes the atoms it was handed.
};

} // namespace

TEST_F(RealServer, ConnectsReadsTopicsAndDisconnects)
{
    TBADdeClientConv system;
    ASSERT_TRUE(system.Connect(kService, "System"));
    EXPECT_EQ(mgr->ConversationCount(), 2);
    system.Request("Topics", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 1; }));
    ASSERT_TRUE(sink.texts[0].has_value());
    EXPECT_NE(sink.texts[0]->find(kTopic), std::string::npos) << *sink.texts[0];
    system.Disconnect();
    EXPECT_FALSE(system.Connected());
    EXPECT_EQ(mgr->ConversationCount(), 1);
    EXPECT_FALSE(TBADdeClientConv().Connect(kService, "No Such Topic"));
}

TEST_F(RealServer, EveryTransactionKind)
{
    conv->RequestBinary("Temp.Ctrl.Gain", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 1; }));
    EXPECT_EQ(sink.sizes[0], 300u) << "n bytes, then a NUL";
    EXPECT_EQ(sink.texts[0], std::string(300, 'd'));

    std::int32_t key = conv->StartAdvise("TEMP.CTRL.GAIN", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 2; })) << "no first value";
    EXPECT_EQ(sink.texts[1], "0");
    conv->Execute("Bump", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 4; }));
    EXPECT_NE(std::find(sink.texts.begin(), sink.texts.end(), std::optional<std::string>("1")), sink.texts.end());
    conv->Poke("Temp.Ctrl.Gain", "5", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 6; }));
    EXPECT_NE(std::find(sink.texts.begin(), sink.texts.end(), std::optional<std::string>("5")), sink.texts.end());
    conv->PokeSync("Temp.Ctrl.Gain", "9");
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 7; }));
    EXPECT_EQ(sink.texts[6], "9");
    conv->Execute("Reset", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 8; }));
    conv->StopAdvise(key);
    EXPECT_EQ(std::count(sink.errors.begin(), sink.errors.end(), std::string()), 8);
    EXPECT_TRUE(sink.kinds.empty());
    conv->Request("Temp.Ctrl.Gain", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 9; }));
    EXPECT_EQ(sink.texts[8], "9");
}

TEST_F(RealServer, RefusalsReachOnErrorTheCallbackAndTheBox)
{
    conv->Request("X", sink.Cb());
    conv->Execute("Nonsense", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.errors.size() == 2; }));
    EXPECT_EQ(sink.kinds, (std::vector<std::string>{"Request|Net(Ctrl)|X", "Execute|Net(Ctrl)|"}));
    EXPECT_FALSE(sink.errors[0].empty());
    EXPECT_FALSE(sink.errors[1].empty());
    EXPECT_THROW(conv->PokeSync("X", "1"), EDdeError);

    mgr->SetOnError(TDdeErrorEvent());
    dialogs.Answer(vcl::mrOk);
    conv->Request("X", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.errors.size() == 3; }));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "DDE Error: Request on Net(Ctrl): X failed; verify item name.");
}

TEST_F(RealServer, DestroyingAConversationWithTwoRequestsOutCallsNeither)
{
    conv->Request("Silent", sink.Cb());
    conv->Request("Silent", sink.Cb());
    conv->Request("Temp.Ctrl.Gain"); // held behind them by the server
    Settle(true);                    // bounded: the server keeps the held requests' atoms
    conv.reset();
    Settle(true);
    EXPECT_TRUE(sink.texts.empty()) << "a held request was called";
    EXPECT_EQ(sink.lost, 0);
    EXPECT_EQ(mgr->ConversationCount(), 0);
}

TEST_F(RealServer, AServerKilledDuringASynchronousRequestEndsTheWaitAtOnce)
{
    checkAtoms = false;
    RequestWhileTheProgramDies("Silent");
    EXPECT_FALSE(sink.guardFired);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "Server died.");
    EXPECT_EQ(sink.lost, 1);
    vcl::Application().ProcessMessages();
    EXPECT_EQ(sink.lost, 1) << "once";
    EXPECT_EQ(mgr->ConversationCount(), 0);
    child.Wait();
}
