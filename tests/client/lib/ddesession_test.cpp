// The DDE client library against a raw DDE server in another process, through the session
// broker: the transaction kinds, refusals, and a server killed while a synchronous request waits.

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
#include "tests/support/childprocess.h"
#include "tests/support/ddeclientprocess.h"
#include "tests/support/ddereplysink.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

using namespace client;
using testsupport::ChildProcess;

namespace {

std::string g_dir;

// Runs the loop until the session's atoms and blocks are back at the counts (2 s at most).
void Settle(const ddepeer::Counts* counts = nullptr)
{
    auto target = counts ? *counts : ddepeer::Counts{};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (counts && ddepeer::LiveCounts() == target) {
            return;
        }
        win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
        win::PumpMessages();
        if (!counts && win::PumpMessages() == 0) {
            return;
        }
    }
}

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

constexpr const char* kService = "QbClientPeer";

using Sink = testsupport::DdeReplySink;

class DdePeerProcess : public testsupport::DdeClientProcessTest {
protected:
    DdePeerProcess() : DdeClientProcessTest(QB_TEST_PEER, {g_dir, kService}) {}

    void SetUp() override { StartClient("the peer did not start"); }

    void TearDown() override
    {
        conv.reset();
        Settle(checkAtoms ? &baseline : nullptr); // the terminate hand-shake ends before the instance goes
        mgr.reset();
        if (win::IsWindow(peerMain)) {
            win::PostMessage(peerMain, win::WM_CLOSE, 0, 0);
        }
        child.Wait();
        // What the other side still has to free arrives by messages.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto settled = [&] {
            auto now = ddepeer::LiveCounts();
            return now.blocks == baseline.blocks && (!checkAtoms || now.atoms == baseline.atoms);
        };
        while (!settled() && std::chrono::steady_clock::now() < until) {
            win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
            win::PumpMessages();
        }
        EXPECT_TRUE(settled()) << "atoms and blocks left";
    }

    win::HWND& peerMain = window;
    // checkAtoms: a killed peer never deletes the item atom of the request it was handed.
};

} // namespace

TEST_F(DdePeerProcess, TransactionsAndRefusalsAcrossProcesses)
{
    conv = std::make_unique<TBADdeClientConv>();
    ASSERT_TRUE(conv->Connect(kService, "Data"));
    conv->Request("Value", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 1; }));
    EXPECT_EQ(sink.texts[0], "0");

    std::int32_t key = conv->StartAdvise("VALUE", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 2; }));
    EXPECT_EQ(sink.texts[1], "0");
    conv->Execute("Bump", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 4; })); // the execute's and the advised value
    EXPECT_TRUE(std::find(sink.texts.begin(), sink.texts.end(), std::optional<std::string>("1")) != sink.texts.end());
    conv->Poke("Value", "5", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 6; }));
    EXPECT_TRUE(std::find(sink.texts.begin(), sink.texts.end(), std::optional<std::string>("5")) != sink.texts.end());
    conv->PokeSync("Value", "9");
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 7; }));
    EXPECT_EQ(sink.texts[6], "9");
    conv->StopAdvise(key);

    sink.texts.clear();
    sink.errors.clear();
    conv->Request("Nope", sink.Cb());
    conv->Execute("Nonsense", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.errors.size() == 2; }));
    EXPECT_EQ(sink.kinds, (std::vector<std::string>{"Request|Data|Nope", "Execute|Data|"}));
    EXPECT_EQ(sink.errors, (std::vector<std::string>{"Message was not processed.", "Message was not processed."}));
    EXPECT_EQ(conv->PendingCount(), 0);
    conv->Disconnect();
    EXPECT_EQ(sink.lost, 0);
}

TEST_F(DdePeerProcess, AServerKilledDuringASynchronousRequestEndsTheWaitAtOnce)
{
    checkAtoms = false;
    conv = std::make_unique<TBADdeClientConv>();
    ASSERT_TRUE(conv->Connect(kService, "Data"));
    // The peer stops answering: its thread sleeps.
    ASSERT_TRUE(win::PostMessage(peerMain, win::WM_APP + 4, 60000, 0));
    RequestWhileTheProgramDies("Value");
    EXPECT_FALSE(sink.guardFired);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "Server died.");
    EXPECT_EQ(sink.lost, 1);
    EXPECT_FALSE(conv->Connected());
    EXPECT_EQ(mgr->ConversationCount(), 0);
    vcl::Application().ProcessMessages();
    EXPECT_EQ(sink.lost, 1) << "once";
    child.Wait();
}

namespace {

// The misbehaving server of tests/client/lib/fakepeer in another process.
class FakePeerProcess : public testsupport::DdeClientProcessTest {
protected:
    static constexpr const char* kFakeService = "QbClientFake";

    FakePeerProcess() : DdeClientProcessTest(QB_FAKE_PEER, {g_dir, kFakeService}) {}

    void SetUp() override
    {
        StartClient("the peer did not start");
        if (HasFatalFailure())
            return;
        conv = std::make_unique<TBADdeClientConv>();
        ASSERT_TRUE(conv->Connect(kFakeService, "Net(Ctrl)"));
    }

    void TearDown() override
    {
        conv.reset();
        Settle(&baseline);
        mgr.reset();
        win::PostMessage(peerWindow, win::WM_CLOSE, 0, 0);
        child.Wait();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ddepeer::LiveCounts() != baseline && std::chrono::steady_clock::now() < until) {
            win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
            win::PumpMessages();
        }
        EXPECT_EQ(ddepeer::LiveCounts(), baseline) << "atoms and blocks left";
    }

    win::HWND& peerWindow = window;
};

} // namespace

TEST_F(FakePeerProcess, BadRepliesAcrossProcessesCrashNothing)
{
    conv->Request("NoNul", sink.Cb());
    conv->RequestBinary("Desc", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 2; }));
    EXPECT_EQ(sink.texts[0], "12.5") << "read within its size";
    EXPECT_EQ(sink.texts[1], std::string(300, 'd')) << "n bytes, then the NUL";

    // An upper-case advise gets the data of the server's spelling; data nobody advised is
    // acknowledged and dropped; a data message without data fails the loop's callback.
    std::int32_t key = conv->StartAdvise("TEMP.CTRL.GAIN", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 3; })) << "no first value";
    EXPECT_EQ(sink.texts[2], "1.5");
    conv->Poke("Temp.Ctrl.Gain", "2.5");
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 4; }));
    EXPECT_EQ(sink.texts[3], "2.5");
    conv->Execute("Stray");
    conv->Execute("Empty");
    ASSERT_TRUE(Until([&] { return sink.texts.size() == 5; }));
    EXPECT_EQ(sink.texts[4], std::nullopt);
    EXPECT_FALSE(sink.errors[4].empty()) << "data that cannot be read";
    EXPECT_EQ(std::count(sink.errors.begin(), sink.errors.end(), std::string()), 4);
    conv->StopAdvise(key);

    // Names over 255 bytes.
    std::string longName(256, 'x');
    EXPECT_THROW(conv->Request(longName, sink.Cb()), EDdeError);
    TBADdeClientConv other;
    EXPECT_FALSE(other.Connect(kFakeService, longName));
    EXPECT_TRUE(sink.kinds.empty());
    EXPECT_EQ(sink.lost, 0);
}

TEST_F(FakePeerProcess, RefusalsBoxesAndADestroyedConversationAcrossProcesses)
{
    conv->Request("Nothing", sink.Cb());
    conv->Execute("Nonsense", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.errors.size() == 2; }));
    EXPECT_EQ(sink.kinds, (std::vector<std::string>{"Request|Net(Ctrl)|Nothing", "Execute|Net(Ctrl)|"}));

    mgr->SetOnError(TDdeErrorEvent());
    dialogs.Answer(vcl::mrOk);
    conv->Request("X", sink.Cb());
    ASSERT_TRUE(Until([&] { return sink.errors.size() == 3; }));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "DDE Error: Request on Net(Ctrl): X failed; verify item name.");

    conv->Request("Silent", sink.Cb());
    conv->Request("Silent", sink.Cb());
    conv->Request("Temp.Ctrl.Gain"); // behind them: once its answer is here, they have arrived
    Settle();
    conv.reset();
    Settle();
    EXPECT_EQ(sink.errors.size(), 3u) << "neither held request was called";
    EXPECT_EQ(sink.lost, 0);
}
