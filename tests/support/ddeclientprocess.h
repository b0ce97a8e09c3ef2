#pragma once

#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/application.h"
#include "platform/vcl/timer.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/childprocess.h"
#include "tests/support/ddereplysink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// A fixture base for the client's DDE classes against a program in another process of the session
// (testsupport::SessionEnvironment): the program is started with the fixture; StartClient waits for
// its "ready <window>" line, takes the session's live counts as the baseline and makes the client's
// DDE manager, reporting to `sink`. Each fixture ends the program and checks the counts its own way.
class DdeClientProcessTest : public ::testing::Test {
protected:
    DdeClientProcessTest(const std::string& program, const std::vector<std::string>& args) : child(program, args) {}

    void StartClient(const char* whatDidNotStart)
    {
        ASSERT_TRUE(win::SessionConnected());
        baseline = ddepeer::LiveCounts();
        std::string line;
        ASSERT_TRUE(child.ReadLine(&line)) << whatDidNotStart;
        std::istringstream in(line);
        std::string word;
        in >> word >> window;
        ASSERT_EQ(word, "ready");
        mgr = std::make_unique<client::TBADdeMgr>();
        client::SetDdeManager(mgr.get());
        mgr->SetOnConnectionLost(client::TDdeMgrEvent(&sink, &DdeReplySink::OnLost));
        mgr->SetOnError(client::TDdeErrorEvent(&sink, &DdeReplySink::OnError));
    }

    // Runs the loop until the condition holds (5 s at most).
    bool Until(const std::function<bool()>& done)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
            vcl::Application().ProcessMessages();
        }
        return true;
    }

    // Requests `item` synchronously and kills the program from inside the wait; returns when the
    // request is answered (a 20 s guard ends the wait of a broken build, far below the waiter's ten
    // minutes, and shows as sink.guardFired).
    void RequestWhileTheProgramDies(const std::string& item)
    {
        client::Synchronizer waiter;
        sink.waiter = &waiter;
        vcl::TTimer guard;
        guard.SetInterval(20000);
        guard.SetOnTimer(vcl::Method<void(vcl::TObject*)>(&sink, &DdeReplySink::OnGuard));
        win::HWND killer = win::CreateWindow("QbKiller", "", 0, 0, 0, 0, 0, 0,
                                             [&](win::HWND h, win::UINT m, win::WPARAM w,
                                                 win::LPARAM l) -> win::LRESULT {
                                                 if (m == win::WM_APP) {
                                                     child.Kill();
                                                     return 0;
                                                 }
                                                 return win::DefWindowProc(h, m, w, l);
                                             });
        waiter.BeginTransaction();
        conv->Request(item, sink.Cb());
        win::PostMessage(killer, win::WM_APP, 0, 0);
        waiter.WaitForCompletion();
        win::DestroyWindow(killer);
        sink.waiter = nullptr;
    }

    ChildProcess child;
    win::HWND window = 0; // the program's main window, from its ready line
    bool checkAtoms = true;
    ddepeer::Counts baseline;
    vcltest::ScriptedDialogs dialogs;
    DdeReplySink sink;
    std::unique_ptr<client::TBADdeMgr> mgr;
    std::unique_ptr<client::TBADdeClientConv> conv;
};

} // namespace testsupport
