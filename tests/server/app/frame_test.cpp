// The application and its main frame: the window other processes find, the shell's open
// service, WM_CLOSE, start-up with a command line, and the strings the frame uses.

#include "platform/afx/archive.h"
#include "platform/afx/commandids.h"
#include "platform/afx/document.h"
#include "platform/afx/file.h"
#include "platform/win/dde.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "platform/afxui/mdichildwnd.h"
#include "server/app/mainframe.h"
#include "server/app/quorbusapp.h"
#include "server/app/ticker.h"
#include "server/app/windowclass.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/qtapplication.h"
#include "tests/support/scriptedboxes.h"
#include "tests/support/testdocument.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

using namespace win;

namespace {


// Goes through unsigned char because toupper is undefined for negative values.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives each test its own application slot and a private folder for settings and files. Tests call
// Start themselves, since some must first write a file, change QB_SHOWWINDOW or register the
// window class. The callbacks set in Start capture the fixture, so TearDown ends the application
// while the fixture still exists.
class ServerApp : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Tests in one process reuse the name, which works because TearDown removes the folder.
        m_dir = std::filesystem::temp_directory_path() / ("qb-app-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ::setenv("QB_REGISTRY_USER", (m_dir / "user.reg").c_str(), 1);
        ::setenv("QB_SHOWWINDOW", "1", 1);
        // The log is shared by the tests of a process, so entries of an earlier test would spoil
        // checks on its size and last entry.
        testsupport::Log().clear();
    }
    void TearDown() override
    {
        app.reset();
        std::filesystem::remove_all(m_dir);
    }
    bool Start(std::string commandLine = {})
    {
        app = std::make_unique<CQuorbusApp>();
        // Set before InitInstance, which opens a file from the command line before it returns. The
        // main frame is looked up when a child window is made, not here, where InitInstance has
        // not run yet.
        app->m_makeTemplate = [this] {
            return testsupport::MakeTestTemplate(
                [this] { return std::make_unique<afx::CMDIChildWnd>(*app->GetMainFrame()); });
        };
        app->m_commandLine = std::move(commandLine);
        if (!app->InitInstance())
            return false;
        app->GetMainFrame()->onClosed = [this] { ++closed; };
        return true;
    }
    // Writes through the document's own Serialize, so that the file has the form the application
    // reads back. The archive closes before its file, so that whatever it still buffers can reach
    // the file.
    std::string MakeFile(const std::string& name)
    {
        auto path = m_dir / name;
        auto doc = std::make_unique<testsupport::TestDocument>();
        doc->text = "x";
        afx::CFile file;
        EXPECT_TRUE(file.Open(path.string(), afx::CFile::modeCreate | afx::CFile::modeWrite));
        afx::CArchive ar(&file, afx::CArchive::store);
        doc->Serialize(ar);
        ar.Close();
        file.Close();
        return path.string();
    }
    void Pump()
    {
        // Handling a window message can queue a Qt event and the other way round, so the two
        // queues are served in turn. Five rounds is the limit: a longer chain would be left
        // unfinished.
        for (int i = 0; i < 5; ++i) {
            PumpMessages();
            QApplication::processEvents();
        }
    }
    // Initiates the shell's open service and executes the command; the acknowledgement's status.
    WORD Execute(ddepeer::RawPeer& peer, HWND server, const std::string& command)
    {
        // The conversation must be open already: server is the window that Initiate returned to
        // this peer.
        EXPECT_TRUE(peer.Post(server, WM_DDE_EXECUTE, static_cast<LPARAM>(ddepeer::MakeCommands(command))));
        MSG m{};
        EXPECT_TRUE(peer.WaitFor(WM_DDE_ACK, &m));
        UINT_PTR status = 0, block = 0;
        // The receiver of the acknowledgement frees both the packed lParam and the command block
        // it carries. Unpacking comes first, as the block's handle is lost once the lParam is
        // freed.
        UnpackDDElParam(WM_DDE_ACK, m.lParam, &status, &block);
        FreeDDElParam(WM_DDE_ACK, m.lParam);
        GlobalFree(static_cast<HGLOBAL>(block));
        return static_cast<WORD>(status);
    }

    std::filesystem::path m_dir;
    std::unique_ptr<CQuorbusApp> app;
    testsupport::ScriptedBoxes boxes;
    int closed = 0;
};

TEST_F(ServerApp, StartsWithItsWindowClassAndStringsAndUnregistersOnExit)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->GetWindowClassName(), "Quorbus Server");
    EXPECT_TRUE(IsWindowClassRegistered("quorbus server"));
    HWND found = FindWindow("Quorbus Server");
    EXPECT_EQ(found, app->GetMainFrame()->GetSafeHwnd());
    EXPECT_EQ(app->GetMainFrame()->GetDdeServer().GetServiceName(), "OrmixQuorbus");
    EXPECT_TRUE(TickerRunning());
    EXPECT_EQ(app->LoadString(57345), "For Help, press F1");
    EXPECT_EQ(app->LoadString(61697), "Failed to open document %1.");
    EXPECT_EQ(app->GetMainFrame()->windowTitle().toStdString().rfind("Quorbus I/O Server", 0), 0u);

    // Only the instance ends here; the object lives until TearDown, so its destructor also runs
    // after an explicit ExitInstance.
    app->ExitInstance();
    EXPECT_FALSE(app->IsClassRegistered());
    EXPECT_FALSE(IsWindowClassRegistered("Quorbus Server"));
    EXPECT_FALSE(IsWindow(found));
    EXPECT_FALSE(TickerRunning());
}

TEST_F(ServerApp, ASecondCopyOfTheClassDoesNotStart)
{
    ASSERT_TRUE(RegisterWindowClass("Quorbus Server"));
    CQuorbusApp second;
    EXPECT_FALSE(second.InitInstance());
    // True only if the refused copy left the registration alone. It also frees the name, without
    // which a later Start in this process would fail.
    EXPECT_TRUE(UnregisterWindowClass("Quorbus Server"));
}

TEST_F(ServerApp, CommandLineOpensOneFileAndAMissingOneIsReported)
{
    std::string path = MakeFile("plant one.tst");
    ASSERT_TRUE(Start(path));
    const auto& log = testsupport::Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "open " + path), log.end());
    // Start makes the new object before it lets the old one go, so the first application is ended
    // here to keep the two from overlapping.
    app.reset();

    ASSERT_TRUE(Start((m_dir / "missing.tst").string()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Failed to open document"), std::string::npos);
    EXPECT_TRUE(IsWindow(app->GetMainFrame()->GetSafeHwnd())) << "the program goes on";
}

TEST_F(ServerApp, ShellOpenServiceAcceptsOpenAndRefusesTheRest)
{
    ASSERT_TRUE(Start());
    std::string path = MakeFile("shell.tst");
    ddepeer::RawPeer peer;
    HWND server = peer.Initiate(Upper(app->GetShellOpenService()), "system");
    ASSERT_NE(server, HWND(0));
    EXPECT_EQ(GetWindowText(server), "DDE Server");
    EXPECT_EQ(app->GetMainFrame()->GetFrameWindow().GetShellConversationCount(), 1);
    EXPECT_EQ(peer.Initiate(app->GetShellOpenService(), "Other"), HWND(0));

    struct Case {
        std::string command;
        bool accepted;
    };
    // Refused commands are acknowledged too, with DDE_FACK clear; Execute waits for that answer.
    // Among them are an unknown command, a path without its closing quote and a long path without
    // the closing bracket.
    const Case refused[] = {
        {"[print(\"x\")]", false},
        {"[open(\"" + path + ")]", false},
        {"[open(\"" + std::string(1000, 'a') + "\")", false}, // no closing bracket
        {"", false},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Execute(peer, server, c.command) & DDE_FACK, 0) << c.command;

    // DDE_FACK says only that the command was taken. Pump lets the open itself run before the log
    // is read.
    EXPECT_NE(Execute(peer, server, "[open(\"" + path + "\")]") & DDE_FACK, 0);
    Pump();
    ASSERT_FALSE(testsupport::Log().empty());
    EXPECT_EQ(testsupport::Log().back(), "open " + path);
    EXPECT_EQ(app->GetMainFrame()->GetActiveDocument()->GetPathName(), path);

    // A second open of the same path activates the open document.
    std::size_t logged = testsupport::Log().size();
    EXPECT_NE(Execute(peer, server, "[open(\"" + path + "\")]") & DDE_FACK, 0);
    Pump();
    EXPECT_EQ(testsupport::Log().size(), logged);

    // An empty or missing file: acknowledged, then reported; the program goes on.
    boxes.texts.clear();
    WORD empty = Execute(peer, server, "[open(\"\")]");
    EXPECT_NE(Execute(peer, server, "[open(\"" + (m_dir / "gone.tst").string() + "\")]") & DDE_FACK, 0);
    EXPECT_NE(Execute(peer, server, "[open(\"" + (m_dir / std::string(1000, 'b')).string() + "\")]") & DDE_FACK, 0);
    Pump();
    // Either answer to the first command is allowed, but it must agree with the boxes. The missing
    // file and the 1000-character name give one box each, 2 in all; if the first command was
    // acknowledged as well, it adds a third.
    EXPECT_EQ(boxes.texts.size(), (empty & DDE_FACK) ? 3u : 2u);
    for (const auto& text : boxes.texts)
        EXPECT_EQ(text.rfind("Failed to open document", 0), 0u) << text;
    EXPECT_EQ(app->GetMainFrame()->GetFrameWindow().GetShellConversationCount(), 1);

    PostMessage(server, WM_DDE_TERMINATE, peer.hwnd(), 0);
    MSG m{};
    EXPECT_TRUE(peer.WaitFor(WM_DDE_TERMINATE, &m));
    Pump();
    EXPECT_EQ(app->GetMainFrame()->GetFrameWindow().GetShellConversationCount(), 0);
}

TEST_F(ServerApp, OnlyTheMainFrameActsOnClose)
{
    ASSERT_TRUE(Start());
    HWND frame = app->GetMainFrame()->GetSafeHwnd();
    ddepeer::RawPeer peer;
    // Opening a conversation adds its window to the DDE service's own, so at least two windows
    // besides the frame get a WM_CLOSE.
    ASSERT_NE(peer.Initiate("OrmixQuorbus", "System"), HWND(0));
    std::vector<HWND> others;
    EnumThreadWindows(GetCurrentThreadId(), [&](HWND h) {
        if (h != frame && h != peer.hwnd())
            others.push_back(h);
        return true;
    });
    ASSERT_GE(others.size(), 2u) << "the DDE service and its conversation";
    std::vector<std::string> names;
    for (HWND h : others) {
        names.push_back(GetClassName(h) + " " + GetWindowText(h));
        PostMessage(h, WM_CLOSE, 0, 0);
    }
    Pump();
    EXPECT_EQ(closed, 0);
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_TRUE(IsWindow(others[i])) << names[i];

    PostMessage(frame, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(closed, 1);
    app->ExitInstance();
    MSG m{};
    EXPECT_TRUE(peer.WaitFor(WM_DDE_TERMINATE, &m)) << "conversations end with the server";
}

TEST_F(ServerApp, StartUpShowState)
{
    struct Case {
        const char* value;
        bool visible, minimized;
    };
    // The value must be set before Start, so each case needs an application of its own. 0 keeps
    // the frame hidden, 2 shows it minimized, and 7 gives the same plain visible frame as 1.
    const Case cases[] = {{"0", false, false}, {"1", true, false}, {"2", true, true}, {"7", true, false}};
    for (const auto& c : cases) {
        ::setenv("QB_SHOWWINDOW", c.value, 1);
        ASSERT_TRUE(Start());
        EXPECT_EQ(app->GetMainFrame()->isVisible(), c.visible) << c.value;
        EXPECT_EQ(app->GetMainFrame()->isMinimized(), c.minimized) << c.value;
        app.reset();
    }
}

TEST_F(ServerApp, CloseAndShellOpenInsideAModalBoxWaitForItsEnd)
{
    ASSERT_TRUE(Start());
    std::string path = MakeFile("later.tst");
    ddepeer::RawPeer peer;
    HWND server = peer.Initiate(app->GetShellOpenService(), "System");
    ASSERT_NE(server, HWND(0));
    HWND frame = app->GetMainFrame()->GetSafeHwnd();
    std::size_t loggedInBox = 0;
    // Runs while the box of DoMessageBox is up. The command is acknowledged, yet neither the open
    // nor the close may take effect, even though Pump serves both queues in here.
    boxes.during = [&] {
        EXPECT_NE(Execute(peer, server, "[open(\"" + path + "\")]") & DDE_FACK, 0);
        PostMessage(frame, WM_CLOSE, 0, 0);
        Pump();
        loggedInBox = testsupport::Log().size();
        EXPECT_EQ(closed, 0) << "closed under the box";
    };
    std::size_t before = testsupport::Log().size();
    app->DoMessageBox("question", 0);
    // The lambda refers to locals and would run again for a later box.
    boxes.during = nullptr;
    EXPECT_EQ(loggedInBox, before) << "opened under the box";
    Pump();
    const auto& log = testsupport::Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "open " + path), log.end());
    EXPECT_EQ(closed, 1);
}

TEST_F(ServerApp, AboutShowsDialog100Modally)
{
    ASSERT_TRUE(Start());
    QString shown;
    // RunCommand does not return while the dialog is up, so the timer set beforehand acts from
    // inside the dialog's loop. Return closes it; if no modal widget is found, shown stays empty
    // and the last check fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = w->objectName();
            QTest::keyClick(w, Qt::Key_Return);
        }
    });
    EXPECT_TRUE(app->GetMainFrame()->RunCommand(afx::ID_APP_ABOUT));
    EXPECT_EQ(shown, "dialog100");
}

} // namespace
