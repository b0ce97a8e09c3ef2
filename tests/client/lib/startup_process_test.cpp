// Server start-up against a stand-in server program in other processes of one session: what the
// started program sees (arguments, show mode, working folder), the probe of a running server, and
// whether the component's shutdown closes it. The real clock runs: a started program is waited
// for 20 x 200 ms.

#include "client/lib/baserver.h"
#include "platform/vcl/statusbar.h"
#include "platform/win/message.h"
#include "platform/win/process.h"
#include "platform/win/session.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"
#include "tests/client/lib/startuprig.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace client;

namespace {

using namespace startuprig;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir, "qbstartproc"));

class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives every SetUp its own record file, also when a test calls SetUp again.
        // The name of the network file contains a space, so a path with one is covered.
        static int run = 0;
        record = g_dir + "/record-" + std::to_string(++run);
        netFile = g_dir + "/plant " + std::to_string(run) + ".net";
        ::setenv("QB_TEST_RECORD", record.c_str(), 1);
        ::setenv("QB_TEST_TOPICS", "Net(B),Net(A),Net(C)", 1);
        ::setenv("QB_TEST_OPEN", netFile.c_str(), 1);
        std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
            << "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\n@=\"" << QB_STARTUP_PEER << "\"\n";
    }

    void TearDown() override
    {
        server.reset();
        Pump();
        if (win::HWND w = win::FindWindow("Quorbus Server")) {
            win::PostMessage(w, win::WM_CLOSE, 0, 0);
            EXPECT_TRUE(PumpUntil([&] { return Has("closed"); })) << "the stand-in did not end";
        }
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        // The file is read afresh on each call because the other process keeps adding to it.
        // Before it exists the result is simply empty.
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    bool Has(const std::string& line) const
    {
        auto l = Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    void MakeServer(TBRunMode mode = TBRunMode::Minimized)
    {
        owner.connected = 0;
        server = std::make_unique<TBAServer>();
        server->StatusPanel().SetStatusBar(&bar);
        server->SetRunMode(mode);
        server->SetOnServerConnected(TServerEvent(&owner, &Owner::Connected));
    }

    std::string record;
    std::string netFile;
    vcltest::ScriptedDialogs dialogs;
    Bar bar;
    Owner owner;
    std::unique_ptr<TBAServer> server;
};

} // namespace

TEST_F(StartupProcess, StartsTheRegisteredProgramAndClosesItAsItsLastUser)
{
    // Each mode is paired with the show value the program should receive, and with the number of
    // topics still held when the server object is destroyed: one, all three and none.
    struct Case {
        TBRunMode mode;
        const char* show;
        int topicsHeld;
    } cases[] = {{TBRunMode::Minimized, "2", 1}, {TBRunMode::Hidden, "0", 3}, {TBRunMode::Normal, "1", 0}};
    const std::string folder = std::filesystem::path(QB_STARTUP_PEER).parent_path().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show);
        // The framework has already called this once; calling it per row starts a new record.
        // Otherwise the "closed" line of the row before would satisfy the wait at the end at once.
        SetUp();
        ASSERT_EQ(win::FindWindow("Quorbus Server"), 0u);
        MakeServer(c.mode);
        vcl::TStringList files;
        files.Add(netFile);
        // The files are set before there is a conversation, so they have to be kept until one
        // exists. The open command is looked for in the record further down.
        server->SetNetworkDefFiles(files); // nothing to send to yet
        server->SetServerName(kName);
        EXPECT_EQ(owner.connected, 0) << "a started program is waited for";
        ASSERT_TRUE(PumpUntil([&] { return owner.connected == 1; }));
        EXPECT_FALSE(server->Module().FoundRunning());
        EXPECT_TRUE(server->ShellConversation().Connected());
        EXPECT_TRUE(server->SystemConversation().Connected());

        auto lines = Lines();
        ASSERT_GE(lines.size(), 4u);
        // The count includes the program's own name, so 1 means that no arguments were passed.
        EXPECT_EQ(lines[0], "cmdline 1") << "no arguments";
        EXPECT_EQ(lines[1], "cwd " + folder);
        EXPECT_EQ(lines[2], std::string("show ") + c.show);
        EXPECT_TRUE(PumpUntil([&] { return Has("open [open(\"" + netFile + "\")]"); }));

        vcl::TStringList topics;
        server->GetControlTopics(topics);
        EXPECT_EQ(topics.Items(), (std::vector<std::string>{"Net(B)", "Net(A)", "Net(C)"}));

        Device devices[3];
        const char* names[] = {"Net(A)", "Net(B)", "Net(C)"};
        for (int i = 0; i < c.topicsHeld; ++i) {
            server->ConnectTopic(names[i], TConnectedEvent(&devices[i], &Device::Connected), &devices[i]);
            // The callback has delivered the conversation by the time ConnectTopic returns, so no
            // messages are run before this check.
            ASSERT_NE(devices[i].last, nullptr);
        }
        // Topics connected through this server object do not count as other users, so the program
        // must close even with all three held.
        server.reset();
        EXPECT_TRUE(PumpUntil([&] { return Has("closed"); })) << "the server it started stays up";
        EXPECT_TRUE(PumpUntil([&] { return win::FindWindow("Quorbus Server") == 0; }));
    }
}

TEST_F(StartupProcess, AServerWithAnotherClientStaysUp)
{
    MakeServer();
    server->SetServerName(kName);
    ASSERT_TRUE(PumpUntil([&] { return owner.connected == 1; }));
    Device device;
    server->ConnectTopic("Net(A)", TConnectedEvent(&device, &Device::Connected), &device);
    ASSERT_NE(device.last, nullptr);
    TBADdeClientConv other;
    // This conversation is made outside the server object, so it counts as another client and must
    // keep the program up after the reset.
    ASSERT_TRUE(other.Connect(kName, "Net(C)"));
    server.reset();
    // The condition never holds, which makes this a fixed wait of 300 rounds, long enough for a
    // wrong close to reach the record.
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(Has("closed"));
    EXPECT_NE(win::FindWindow("Quorbus Server"), 0u);
}

TEST_F(StartupProcess, ARunningServerAnswersTheProbeAndIsNeverClosed)
{
    win::PROCESS_INFORMATION info;
    std::string error;
    ASSERT_TRUE(win::CreateProcess(QB_STARTUP_PEER, {}, g_dir, &info, &error)) << error;
    // The probe finds only a program that is already serving, so the test waits for its "ready"
    // line before it creates the component.
    ASSERT_TRUE(PumpUntil([&] { return Has("ready"); }));
    MakeServer();
    server->SetServerName(kName);
    EXPECT_EQ(owner.connected, 1) << "the callback comes within the start";
    EXPECT_TRUE(server->Module().FoundRunning());
    EXPECT_EQ(server->Module().ProcessId(), 0u) << "nothing was started";
    EXPECT_TRUE(server->SystemConversation().Connected());
    server.reset();
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(Has("closed"));
    EXPECT_NE(win::FindWindow("Quorbus Server"), 0u);
    // This gives up the handle and does not end the process; TearDown closes that through its
    // window.
    win::CloseHandle(info.hProcess);
}

TEST_F(StartupProcess, AProgramPathWithoutAFolderRunsInTheClientsFolder)
{
    const auto peer = std::filesystem::path(QB_STARTUP_PEER);
    const auto before = std::filesystem::current_path();
    // The registry holds a bare file name here, so the current folder is moved to where the
    // program lies.
    std::filesystem::current_path(peer.parent_path());
    std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
        << "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\n@=\"" << peer.filename().string() << "\"\n";
    MakeServer();
    server->SetServerName(kName);
    bool ready = PumpUntil([&] { return owner.connected == 1; });
    // The old folder is restored before the first ASSERT, which is why the result of the wait is
    // kept in a variable: a failure must not leave later tests in the wrong folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(ready);
    auto lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "cwd " + peer.parent_path().string());
}
