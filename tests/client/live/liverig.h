#pragma once

// The rig of the live client tests: per test, the simulated control (values.sym) on a new
// pseudo-terminal mapped as COM7, the real server program registered in this binary's own
// registry and started by the server object, which is handed the network definition file that
// qbnet wrote (once per test program) by the scripted open dialog. Everything runs on the real
// clock and is waited for by bounded pumping; the test's thread is the user-interface thread.

#include "client/lib/baquorbuscontrol.h"
#include "client/lib/server.h"
#include "platform/vcl/dialogs.h"
#include "tests/client/lib/textstatusbar.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace liverig {

// The session folder of this test program.
extern std::string g_dir;

// Pumps window messages and Qt's events until the condition holds or ms pass; the bound is a
// safety net against a hang, never what a test measures.
bool PumpUntil(const std::function<bool()>& condition, int ms = 30000);
// Whether a server window is still up in the session.
bool QuorbusRunning();

// The open dialog: records each request and answers with the file it is given (cancel without).
class FileDialogs : public vcl::FileDialogService {
public:
    FileDialogs();
    ~FileDialogs() override;
    bool Run(vcl::FileDialogRequest& request) override;
    std::string answer;
    std::vector<vcl::FileDialogRequest> requests;

private:
    vcl::FileDialogService* m_previous = nullptr;
};

// The main window's callbacks.
class MainWindow : public vcl::TObject {
public:
    void AllReady(client::TServer*) { ++completions; }
    void Terminate(client::TServer*) { ++terminations; }
    void Error(const std::string& text) { errors.push_back(text); }
    void ResetDone(client::TBAQuorbusControl* control, client::TResetOutcome outcome)
    {
        outcomes.push_back(outcome);
        statesAtDone.push_back(control->State());
    }
    void Value(vcl::TObject*) { ++values; }
    void OtherValue(vcl::TObject*) { ++otherValues; }
    int completions = 0;
    int terminations = 0;
    int values = 0;
    int otherValues = 0;
    std::vector<std::string> errors;
    std::vector<client::TResetOutcome> outcomes;
    std::vector<client::TBAQuorbusControl::TControlState> statesAtDone;
};

class QuorbusLive : public ::testing::Test {
protected:
    static constexpr unsigned kPort = 7;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Options of the simulated control beyond its symbol file.
    virtual sim::Args SimulatorOptions() const { return {}; }
    // A new simulated control on the port (the one before ends first) and a new server object
    // that starts the server and opens the network; true once every control is online.
    bool Connect(const sim::Args& extra);
    // Ends the server object (and with it the server it started) and the simulated control.
    void Disconnect();
    // The texts of the boxes shown so far.
    std::vector<std::string> Boxes() const;
    // The value of an item as the server reads it now.
    std::string ServerValue(const std::string& item);

    static std::string NetworkFile();

    vcltest::ScriptedDialogs dialogs;
    FileDialogs files;
    clientrig::TextStatusBar bar;
    MainWindow main;
    std::unique_ptr<testsupport::SimctlProcess> sim;
    std::unique_ptr<client::TServer> object;
    client::TBAQuorbusControl* control = nullptr;

private:
    static std::unique_ptr<testsupport::TempDir> s_net;
};

} // namespace liverig
