// The server object and the control object against the server's real control topic in another
// process (dde_control_peer: the server's DDE service on the simulated control over a
// pseudo-terminal, values.sym), in one session, on the real clock. This process plays the rest
// of a running server: its main window and the shell-open service. Last, the real server program
// started by the server object, without any network open.

#include "client/lib/baquorbusitem.h"
#include "client/lib/server.h"
#include "platform/vcl/statusbar.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "platform/win/window.h"
#include "tests/client/lib/commandoutcome.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/client/lib/textstatusbar.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/childprocess.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace client;

namespace {

// Must be defined before g_env, whose initialiser passes its address on. Objects in one file are
// initialised in the order they are written.
std::string g_dir;

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

using Bar = clientrig::TextStatusBar;

// Records the events of the server object and the control. Counts and lists are kept instead of
// flags, so a test can tell an event that came once from one that came twice.
class MainWindow : public vcl::TObject {
public:
    void AllReady(TServer*) { ++completions; }
    void Terminate(TServer*) { ++terminations; }
    void Error(const std::string& text) { errors.push_back(text); }
    void ResetDone(TBAQuorbusControl* control, TResetOutcome outcome)
    {
        outcomes.push_back(outcome);
        // The state is read inside the callback, to show that the control is already active when
        // the outcome is reported.
        statesAtDone.push_back(control->State());
    }
    void Value(vcl::TObject*) { ++values; }
    int completions = 0;
    int terminations = 0;
    int values = 0;
    std::vector<std::string> errors;
    std::vector<TResetOutcome> outcomes;
    std::vector<TBAQuorbusControl::TControlState> statesAtDone;
};

// Handles messages until the condition holds, and returns false once ms milliseconds have passed.
// The events awaited here arrive through this thread's messages, so a plain sleep would not let
// them in. The condition is tested after each round of messages.
template <class F>
bool PumpUntil(F condition, int ms = 30000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // At most 200 messages a round, so a steady stream of them cannot keep the condition or
        // the time limit from being looked at.
        for (int i = 0; i < 200 && win::PumpMessages() > 0; ++i) {
        }
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class ControlLive : public ::testing::Test {
protected:
    // The order matters: the registry entry, the control server, the main window and the shell
    // service must all be there before TServer connects, because it looks for a server that is
    // already running.
    void SetUp() override
    {
        ::setenv("QB_REGISTRY_MACHINE", (g_dir + "/machine.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_USER", (g_dir + "/user.reg").c_str(), 1);
        // Registered, but found running: nothing is started.
        std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
            << "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\n@=\"/bin/false\"\n";
        std::string line;
        // The peer prints one line when it is up: the word ready, its window handle and its topic.
        // Waiting for it keeps Connect from running ahead of the peer.
        ASSERT_TRUE(peer.ReadLine(&line, 60000)) << "the control server did not start";
        std::istringstream in(line);
        std::string word;
        in >> word >> peerWindow >> topic;
        ASSERT_EQ(word, "ready") << line;
        // The title marks a server as running: the last test looks for the same one with
        // FindWindow. With this window present, the registered /bin/false is not needed.
        mainWindow = win::CreateWindow("Quorbus Server", "Quorbus Server", 0, 0, 0, 0, 0, 0,
                                       [](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
                                           return win::DefWindowProc(h, m, w, l);
                                       });
        shell = std::make_unique<ddetest::FakeDdeServer>("Quorbus", "System");

        object = std::make_unique<TServer>();
        // Both handlers are set before Connect, so that an error or a termination while connecting
        // is recorded too.
        object->SetOnError(TServerErrorEvent(&main, &MainWindow::Error));
        object->SetOnTerminate(TServerObjectEvent(&main, &MainWindow::Terminate));
        // Success here means that connecting has begun. AllReady comes later, through the messages
        // pumped below.
        ASSERT_TRUE(object->Connect(TServerObjectEvent(&main, &MainWindow::AllReady)));
        ASSERT_EQ(object->ControlCount(), 1);
        control = object->Control(0);
        control->StatusPanel().SetStatusBar(&bar);
        ASSERT_TRUE(PumpUntil([&] { return main.completions > 0; })) << "never online";
    }
    // The server object goes first, while the window, the shell service and the peer it talks to
    // still exist. The peer is then asked to close and given 20 seconds to end. This also runs
    // when an assertion in SetUp fails, so object may still be empty.
    void TearDown() override
    {
        object.reset();
        shell.reset();
        win::DestroyWindow(mainWindow);
        win::PostMessage(peerWindow, win::WM_CLOSE, 0, 0);
        peer.Wait(20000);
    }

    testsupport::ChildProcess peer{QB_CONTROL_PEER, {g_dir, QB_SIM_VALUES}};
    win::HWND peerWindow = 0;
    std::string topic;
    win::HWND mainWindow = 0;
    std::unique_ptr<ddetest::FakeDdeServer> shell;
    vcltest::ScriptedDialogs dialogs;
    // Declared before object, and so destroyed after it if TearDown has not already freed the
    // object. The control holds a pointer to this bar.
    Bar bar;
    MainWindow main;
    std::unique_ptr<TServer> object;
    // Belongs to the server object and must not be used after object is reset.
    TBAQuorbusControl* control = nullptr;
};

TEST_F(ControlLive, IdentityDescriptorsAndCommands)
{
    EXPECT_EQ(main.completions, 1);
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
    EXPECT_EQ(object->FindControl("PLANT.NET(pump)"), control);
    EXPECT_EQ(control->GetProtocolID(), "QB-2");
    EXPECT_EQ(control->GetSystemID(), "SIMCTL 1.0");
    EXPECT_EQ(control->GetApplicationID(), "APP-7");
    EXPECT_EQ(control->GetProductID(), "P-100");
    EXPECT_EQ(control->GetConfigurationID(), "CFG-1");
    EXPECT_TRUE(control->IsOnline());
    EXPECT_FALSE(control->IsIOLocked());

    // A null min or max skips the check, while an empty string is a real expectation:
    // Pump.Speed.Actual must have an empty maximum. An unknown name still yields an item, a string
    // monitor with the limits 0 and 0.
    struct Descriptor {
        const char* item;
        TBAItemClassType classType;
        TBAItemDataType dataType;
        const char* min; // null: not checked
        const char* max;
    } descriptors[] = {
        {"Pump.Speed.Setpoint", vctTunable, vdtInteger, "0", "5000"},
        {"Pump.Flow.Trim", vctConfigure, vdtReal, nullptr, nullptr},
        {"Pump.Speed.Actual", vctMonitor, vdtInteger, nullptr, ""},
        {"Run Mode", vctMonitor, vdtBoolean, nullptr, nullptr},
        {"No.Such.Item", vctMonitor, vdtString, "0", "0"},
    };
    for (const auto& d : descriptors) {
        SCOPED_TRACE(d.item);
        auto* item = static_cast<TBAQuorbusItem*>(control->AcquireItem(d.item));
        EXPECT_EQ(item->ItemClassType(), d.classType);
        EXPECT_EQ(item->DataType(), d.dataType);
        if (d.min) {
            EXPECT_EQ(item->MinValue().AsString(), d.min);
        }
        if (d.max) {
            EXPECT_EQ(item->MaxValue().AsString(), d.max);
        }
        // Gives back what AcquireItem took above, so no item stays held from one row to the next.
        control->ReleaseItem(d.item);
    }

    // Shutdown puts the control into configure mode and locks its I/O. SaveValues then makes it
    // active again, as the status bar shows.
    control->Shutdown();
    EXPECT_EQ(bar.text, "Control is in configure mode.");
    EXPECT_TRUE(control->IsIOLocked());
    control->SaveValues();
    EXPECT_EQ(bar.text, "Active.");

    // Programming: a block erased, a write outside it refused by the control with its code, one
    // inside it taken.
    const std::uint8_t bytes[] = {1, 255};
    // Both refused writes share this beginning: the method's message, a carriage return and the
    // result code text. They differ in the control's own reason.
    const std::string writeFailed = std::string(
                                        "TBAQuorbusControl.WriteProgrammingMemory: WriteProgrammingMemory Failed.") +
                                    '\r' + "Result Code: ";
    // The same write is tried before and after BeginProgrammingMode. First no block is erased.
    // Afterwards the block from 0 to 1023 is, and the address lies outside it, so the reason
    // changes.
    EXPECT_EQ(clientrig::Outcome([&] { control->WriteProgramMemory(0x80000000u, bytes, 2); }),
              writeFailed + "Program memory block not erased");
    EXPECT_EQ(clientrig::Outcome([&] { control->BeginProgrammingMode(0, 1023); }), "");
    EXPECT_EQ(control->State(), TBAQuorbusControl::csProgramming);
    EXPECT_EQ(clientrig::Outcome([&] { control->WriteProgramMemory(0x80000000u, bytes, 2); }),
              writeFailed + "Address outside of program memory block");
    EXPECT_EQ(clientrig::Outcome([&] { control->WriteProgramMemory(0, bytes, 2); }), "");
    EXPECT_EQ(clientrig::Outcome([&] { control->EndProgrammingMode(); }), "");
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
    // The refusals arrive as exceptions, and no message box may appear as well.
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(ControlLive, AResetComesBackAndTheItemsAdviseAgain)
{
    TBAItem* item = control->AcquireItem("Pump.Speed.Setpoint");
    item->Subscribe(TItemEvent(&main, &MainWindow::Value));
    // Waits for a first value, so the advise loop is known to run before the reset stops it.
    ASSERT_TRUE(PumpUntil([&] { return main.values > 0; }));
    control->Shutdown();
    control->ResetAndNotify(TResetDoneEvent(&main, &MainWindow::ResetDone));
    // ResetAndNotify returns while the reset is still going on. The outcome is delivered later,
    // during pumping.
    EXPECT_EQ(control->State(), TBAQuorbusControl::csResetting);
    EXPECT_FALSE(item->IsAdvising());
    ASSERT_TRUE(PumpUntil([&] { return !main.outcomes.empty(); }, 60000));
    // Comparing whole lists checks the number of reports as well as their content.
    EXPECT_EQ(main.outcomes, std::vector<TResetOutcome>{TResetOutcome::Reset});
    EXPECT_EQ(main.statesAtDone, std::vector<TBAQuorbusControl::TControlState>{TBAQuorbusControl::csActive});
    // Set back to zero after the reset, so that a value counted from here on comes from the
    // renewed advise loop.
    main.values = 0;
    ASSERT_TRUE(PumpUntil([&] { return item->IsAdvising() && main.values > 0; })) << "the advise loop is back";
    EXPECT_EQ(main.outcomes.size(), 1u);
    // Coming back from a reset must not be reported as a second completion of Connect.
    EXPECT_EQ(main.completions, 1);
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(ControlLive, AServerThatDiesIsReportedOnce)
{
    // The answer has to be ready before the kill, because the message box comes up while messages
    // are being pumped.
    dialogs.Answer(vcl::mrOk);
    peer.Kill(SIGKILL);
    EXPECT_TRUE(PumpUntil([&] { return main.terminations > 0; }));
    // The condition never holds, so this pumps for the full 500 milliseconds and gives a second
    // report time to show itself.
    PumpUntil([] { return false; }, 500);
    std::vector<std::string> boxes;
    for (const auto& r : dialogs.log) {
        boxes.push_back(r.text);
    }
    EXPECT_EQ(boxes, std::vector<std::string>{"Communications have been lost and the application will be terminated."});
    EXPECT_EQ(main.terminations, 1);
    // Frees the object while its peer is dead, which has to work too. The reset in TearDown then
    // finds nothing to do.
    object.reset();
}

// Takes the place of the file dialog service for its own lifetime and puts the previous one back
// when destroyed. Such objects must therefore be destroyed in the reverse order of their creation.
class FileDialogs : public vcl::FileDialogService {
public:
    FileDialogs() { m_previous = vcl::FileDialogService::SetCurrent(this); }
    ~FileDialogs() override { vcl::FileDialogService::SetCurrent(m_previous); }
    bool Run(vcl::FileDialogRequest& request) override
    {
        requests.push_back(request);
        // False stands for a cancelled dialog. The request was copied before that, so the test can
        // look at it later.
        return false;
    }
    std::vector<vcl::FileDialogRequest> requests;

private:
    vcl::FileDialogService* m_previous = nullptr;
};

TEST(ServerObjectLive, WithoutControlsTheUserIsAskedForANetworkFile)
{
    ::setenv("QB_SESSION_DIR", g_dir.c_str(), 1); // the started program joins this session
    ::setenv("QB_REGISTRY_MACHINE", (g_dir + "/machine.reg").c_str(), 1);
    ::setenv("QB_REGISTRY_USER", (g_dir + "/user.reg").c_str(), 1);
    // Replaces the /bin/false entry of the other tests with the real program, which TServer is to
    // start this time.
    std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
        << "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\n@=\"" << QB_QUORBUS << "\"\n";
    // A window with this title would make TServer take a server as running and start nothing, so
    // the test stops here if there is one.
    ASSERT_EQ(win::FindWindow("Quorbus Server"), 0u) << "a server is still running";
    vcltest::ScriptedDialogs dialogs;
    FileDialogs files;
    MainWindow main;
    auto object = std::make_unique<TServer>();
    ASSERT_TRUE(object->Connect(TServerObjectEvent(&main, &MainWindow::AllReady)));
    // Cancelling the file dialog must still lead to AllReady, just with no controls.
    ASSERT_TRUE(PumpUntil([&] { return main.completions > 0; }));
    EXPECT_EQ(main.completions, 1);
    EXPECT_EQ(object->ControlCount(), 0) << "cancelled: no controls";
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].title, "Open Network Definition File");
    EXPECT_EQ(files.requests[0].initialDir, "../Quorbus Server");
    EXPECT_EQ(files.requests[0].filter, "Network Definition Files (*.net)|*.net|All Files (*.*)|*.*");
    EXPECT_TRUE(dialogs.log.empty());
    object.reset();
    // Once its client is gone the started server has to end by itself. Its window disappearing is
    // taken as the sign, with the default limit of 30 seconds.
    EXPECT_TRUE(PumpUntil([] { return win::FindWindow("Quorbus Server") == 0; })) << "quorbus stays up";
}

} // namespace
