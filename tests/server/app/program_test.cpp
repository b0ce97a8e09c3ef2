// The quorbus program in a second process, reached through a session broker of the test's own:
// found by its window class, its two DDE services, and its end on WM_CLOSE.

#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"
#include "tests/support/childprocess.h"
#include "tests/support/sessionenvironment.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

using namespace win;

namespace {

std::string g_dir;

// The started program has no display.
[[maybe_unused]] const bool g_offscreen = ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir, "qbapp"));

// A raw client that leaves other clients' broadcast initiates out of its inbox.
class Client : public ddepeer::RawPeer {
public:
    Client() : RawPeer("QbAppClient")
    {
        onMessage = [](const MSG& m, LRESULT*) { return m.message == WM_DDE_INITIATE; };
    }
};

HWND WaitForServer()
{
    for (int round = 0; round < 400; ++round) {
        if (HWND h = FindWindow("Quorbus Server"))
            return h;
        Sleep(25);
    }
    return 0;
}

// The frame's window is found before the program has offered its services (the shell-open one
// comes last in its start-up), so a client tries again, as the client program does.
HWND InitiateSoon(Client& client, const char* service, const char* topic)
{
    for (int round = 0; round < 400; ++round) {
        if (HWND h = client.Initiate(service, topic))
            return h;
        Sleep(25);
    }
    return 0;
}

std::string RequestText(Client& client, HWND conversation, const char* item)
{
    client.Post(conversation, WM_DDE_REQUEST, MAKELPARAM(static_cast<WORD>(CF_TEXT), GlobalAddAtom(item)));
    MSG m{};
    if (!client.WaitFor(WM_DDE_DATA, &m))
        return "<no data>";
    UINT_PTR block = 0, atom = 0;
    UnpackDDElParam(WM_DDE_DATA, m.lParam, &block, &atom);
    FreeDDElParam(WM_DDE_DATA, m.lParam);
    auto handle = static_cast<HGLOBAL>(block);
    std::string bytes;
    if (const auto* p = static_cast<const char*>(GlobalLock(handle))) {
        std::size_t size = GlobalSize(handle);
        if (size >= 6)
            bytes.assign(p + 4, size - 6);
        GlobalUnlock(handle);
    }
    ddepeer::Block b;
    if (ddepeer::ReadData(handle, &b) && b.release)
        GlobalFree(handle);
    GlobalDeleteAtom(static_cast<ATOM>(atom));
    return bytes;
}

WORD ExecuteStatus(Client& client, HWND conversation, const std::string& command)
{
    client.Post(conversation, WM_DDE_EXECUTE, static_cast<LPARAM>(ddepeer::MakeCommands(command)));
    MSG m{};
    if (!client.WaitFor(WM_DDE_ACK, &m))
        return 0xFFFF;
    UINT_PTR status = 0, block = 0;
    UnpackDDElParam(WM_DDE_ACK, m.lParam, &status, &block);
    FreeDDElParam(WM_DDE_ACK, m.lParam);
    GlobalFree(static_cast<HGLOBAL>(block));
    return static_cast<WORD>(status);
}

TEST(QuorbusProgram, FoundByItsClassServesBothServicesAndEndsOnClose)
{
    testsupport::ChildProcess server(QB_TEST_PROGRAM, {});
    HWND frame = WaitForServer();
    ASSERT_NE(frame, HWND(0)) << "the server did not start";
    EXPECT_EQ(GetClassName(frame), "Quorbus Server");

    Client values;
    HWND system = InitiateSoon(values, "OrmixQuorbus", "System");
    ASSERT_NE(system, HWND(0));
    EXPECT_EQ(RequestText(values, system, "Topics"), std::string("System\0", 7));

    Client shell;
    HWND open = InitiateSoon(shell, "Quorbus", "System");
    ASSERT_NE(open, HWND(0)) << "the shell-open service, matched without case";
    EXPECT_EQ(ExecuteStatus(shell, open, "[print(\"x\")]") & DDE_FACK, 0);
    EXPECT_EQ(ExecuteStatus(shell, open, "[open(\"\")") & DDE_FACK, 0);

    PostMessage(frame, WM_CLOSE, 0, 0);
    MSG m{};
    EXPECT_TRUE(values.WaitFor(WM_DDE_TERMINATE, &m)) << "the service's conversation ends";
    EXPECT_TRUE(shell.WaitFor(WM_DDE_TERMINATE, &m)) << "the shell conversation ends";
    int status = server.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FindWindow("Quorbus Server"), HWND(0));
}

} // namespace
