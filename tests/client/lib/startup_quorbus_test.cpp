// Server start-up against the real server program in another process of one session: started
// from the registry, found running, and closed by the component's shutdown only when it started
// it and was its last user. The real clock runs: a started program is waited for 20 x 200 ms.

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
#include <iterator>
#include <sstream>
#include <thread>

using namespace client;

namespace {

using namespace startuprig;

// Checks the same start, use and shutdown with the actual server, which keeps no record for the
// tests. What it was given is read from its /proc entries instead, and whether it runs is judged
// by its main window. Each test must therefore begin with no such window and wait for it to vanish
// at the end. One test lets the component start the program, the other starts it beforehand.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir, "qbstartqb"));

// Reads the bytes unchanged, embedded nulls included, because /proc separates arguments and
// environment entries with them. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RealServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
            << "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\n@=\"" << QB_QUORBUS << "\"\n";
        // A server left over would be found by the probe, and nothing would be started from the
        // registry.
        ASSERT_EQ(win::FindWindow("Quorbus Server"), 0u) << "a server is still running";
    }
    void TearDown() override
    {
        // The component is released first so that it can close what it started. Only a server that
        // is still up after that is closed through its window.
        server.reset();
        Pump();
        if (win::HWND w = win::FindWindow("Quorbus Server")) {
            win::PostMessage(w, win::WM_CLOSE, 0, 0);
            EXPECT_TRUE(PumpUntil([] { return win::FindWindow("Quorbus Server") == 0; })) << "quorbus did not end";
        }
    }
    void MakeServer()
    {
        owner.connected = 0;
        server = std::make_unique<TBAServer>();
        server->StatusPanel().SetStatusBar(&bar);
        server->SetOnServerConnected(TServerEvent(&owner, &Owner::Connected));
    }

    vcltest::ScriptedDialogs dialogs;
    Bar bar;
    Owner owner;
    std::unique_ptr<TBAServer> server;
};

} // namespace

TEST_F(RealServer, StartedHereItEndsWithItsLastUser)
{
    MakeServer();
    server->SetServerName(kName);
    EXPECT_EQ(owner.connected, 0) << "a started program is waited for";
    ASSERT_TRUE(PumpUntil([&] { return owner.connected == 1; }));
    EXPECT_FALSE(server->Module().FoundRunning());
    EXPECT_TRUE(server->ShellConversation().Connected());
    EXPECT_TRUE(server->SystemConversation().Connected());
    EXPECT_NE(win::FindWindow("Quorbus Server"), 0u);

    // What the started program got, as /proc shows it.
    const std::string proc = "/proc/" + std::to_string(server->Module().ProcessId());
    // Each argument in cmdline ends with a null, so the path followed by exactly one null means
    // there was nothing after the program name.
    EXPECT_EQ(ReadAll(proc + "/cmdline"), std::string(QB_QUORBUS) + '\0') << "no arguments";
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), std::filesystem::path(QB_QUORBUS).parent_path());
    std::vector<std::string> environment;
    std::stringstream all(ReadAll(proc + "/environ"));
    // Splitting at nulls keeps entries whole even when a value contains a line break.
    for (std::string entry; std::getline(all, entry, '\0');) {
        environment.push_back(entry);
    }
    // The count must be exactly 1: the entry is there, and no second one with the same value came
    // along with it.
    EXPECT_EQ(std::count(environment.begin(), environment.end(), "QB_SHOWWINDOW=2"), 1) << "minimized";

    vcl::TStringList topics;
    server->GetTopics(topics);
    ASSERT_GE(topics.Count(), 1);
    EXPECT_EQ(topics[0], "System");
    // The list still holds the topics read above, "System" among them. A count of 0 shows that the
    // call replaces the contents and that "System" is not taken for a control.
    server->GetControlTopics(topics);
    EXPECT_EQ(topics.Count(), 0) << "no network is open";
    server.reset();
    EXPECT_TRUE(PumpUntil([] { return win::FindWindow("Quorbus Server") == 0; })) << "quorbus stays up";
}

TEST_F(RealServer, FoundRunningItIsUsedAndNeverClosed)
{
    win::PROCESS_INFORMATION info;
    std::string error;
    ASSERT_TRUE(win::CreateProcess(QB_QUORBUS, {}, g_dir, &info, &error)) << error;
    // The window is the sign that the program is up; without this wait the probe could miss it and
    // a second one would be started.
    ASSERT_TRUE(PumpUntil([] { return win::FindWindow("Quorbus Server") != 0; }));
    MakeServer();
    server->SetServerName(kName);
    EXPECT_EQ(owner.connected, 1) << "the callback comes within the start";
    EXPECT_TRUE(server->Module().FoundRunning());
    EXPECT_TRUE(server->SystemConversation().Connected());
    server.reset();
    // Nothing can signal that a close did not happen, so the loop runs for 300 rounds before the
    // window is looked for.
    PumpUntil([] { return false; }, 300);
    EXPECT_NE(win::FindWindow("Quorbus Server"), 0u);
    win::CloseHandle(info.hProcess);
}
