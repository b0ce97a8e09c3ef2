/*
 * Runs the live tests' world: a simulated control, a server process that talks to it, and the
 * client objects that use the server. The suite set-up scans a simulated control once to produce
 * the network file, and each test then connects a new control and server object to it. Waiting
 * goes through one pump that serves window messages and Qt events on the test's thread. Ending
 * follows a fixed order: the server object first, then a wait for the server's window to go, then
 * the simulated control.
 */
#include "tests/client/live/liverig.h"

#include "platform/win/message.h"
#include "platform/win/peerhub.h"
#include "platform/win/window.h"
#include "tests/support/childprocess.h"
#include "tests/support/qtapplication.h"
#include "tests/support/sessionenvironment.h"
#include "tests/support/simvalues.h"

#include <QCoreApplication>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace liverig {

std::string g_dir;

namespace {

// Registered during static initialization, before the tests start. gtest owns both environments,
// sets them up in this order and tears them down in reverse, so Qt is there before the session and
// after it.
const auto* const g_qt = ::testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));
const auto* const g_session = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir, "qblive"));

// Rewrites the whole registry file with one key whose default value is the path of the server
// program. What the file held before is lost.
void Register(const std::string& program)
{
    std::ofstream(g_dir + "/machine.reg", std::ios::trunc)
        << "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\n@=\"" << program << "\"\n";
}

} // namespace

// The condition is tested after each round of pumping and not once more at the deadline. With ms
// at 0 it is never called and the result is false.
bool PumpUntil(const std::function<bool()>& condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // At most 200 rounds, so that a steady stream of messages cannot keep the condition and
        // the deadline from being looked at.
        for (int i = 0; i < 200 && win::PumpMessages() > 0; ++i) {
        }
        QCoreApplication::processEvents();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool QuorbusRunning() { return win::FindWindow("Quorbus Server") != 0; }

// Installs itself as the current service and keeps the one before for the destructor to restore,
// so nested instances have to end in reverse order.
FileDialogs::FileDialogs() { m_previous = vcl::FileDialogService::SetCurrent(this); }
FileDialogs::~FileDialogs() { vcl::FileDialogService::SetCurrent(m_previous); }

bool FileDialogs::Run(vcl::FileDialogRequest& request)
{
    // Copied before the file name is filled in, so a test sees the request as the caller made it.
    requests.push_back(request);
    if (answer.empty())
        return false;
    request.fileName = answer;
    return true;
}

std::unique_ptr<testsupport::TempDir> QuorbusLive::s_net;

std::string QuorbusLive::NetworkFile() { return s_net->File("plant.net"); }

void QuorbusLive::SetUpTestSuite()
{
    s_net = std::make_unique<testsupport::TempDir>("qblivenet");
    // This simulated control serves just the scan. It is declared before qbnet and so outlives it.
    testsupport::SimctlProcess scanned(sim::Values(QB_SIM_VALUES));
    ::setenv("QB_COMPORTS", scanned.ComPortsEntry(kPort).c_str(), 1);
    testsupport::ChildProcess qbnet(QB_QBNET, {"--port", std::to_string(kPort), "--baud", "9600", NetworkFile()});
    std::vector<std::string> output;
    std::string line;
    while (qbnet.ReadLine(&line, 60000))
        output.push_back(line);
    const int status = qbnet.Wait(10000);
    // The wait macros mean something only for a real status, hence the test for a negative result
    // first.
    ASSERT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "qbnet failed";
    ASSERT_EQ(output, std::vector<std::string>{NetworkFile() + ": PUMP"});
}

void QuorbusLive::TearDownTestSuite() { s_net.reset(); }

void QuorbusLive::SetUp()
{
    ASSERT_FALSE(QuorbusRunning()) << "a server is still running";
    // Both the registry entry and the dialog's answer have to be in place before Connect, which
    // starts the server and has the network file asked for.
    Register(QB_QUORBUS);
    files.answer = NetworkFile();
    ASSERT_TRUE(Connect(SimulatorOptions()));
}

bool QuorbusLive::Connect(const sim::Args& extra)
{
    // The pointer belongs to the server object and is cleared before that goes. The old simulated
    // control is kept until the server has left, so the server does not lose its port while it is
    // ending.
    control = nullptr;
    object.reset();
    if (!PumpUntil([] { return !QuorbusRunning(); }))
        return false;
    sim.reset();
    // No settings of an earlier run (a last network to reopen).
    std::ofstream(g_dir + "/user.reg", std::ios::trunc);
    sim = std::make_unique<testsupport::SimctlProcess>(sim::Values(QB_SIM_VALUES) + extra);
    // For the server this process starts.
    ::setenv("QB_COMPORTS", sim->ComPortsEntry(kPort).c_str(), 1);
    // Without this, a second Connect in a test would take the completion of the first for its own.
    main.completions = 0;
    object = std::make_unique<client::TServer>();
    object->SetOnError(client::TServerErrorEvent(&main, &MainWindow::Error));
    object->SetOnTerminate(client::TServerObjectEvent(&main, &MainWindow::Terminate));
    if (!object->Connect(client::TServerObjectEvent(&main, &MainWindow::AllReady)))
        return false;
    if (!PumpUntil([&] { return main.completions > 0; }, 60000))
        return false;
    if (object->ControlCount() < 1)
        return false;
    control = object->Control(0);
    control->StatusPanel().SetStatusBar(&bar);
    return true;
}

// Takes no notice if the server stays up. TearDown waits again and reports it, and finds nothing
// left to free if all has ended here.
void QuorbusLive::Disconnect()
{
    control = nullptr;
    object.reset();
    PumpUntil([] { return !QuorbusRunning(); });
    sim.reset();
}

void QuorbusLive::TearDown()
{
    control = nullptr;
    object.reset();
    if (!PumpUntil([] { return !QuorbusRunning(); })) {
        ADD_FAILURE() << "the server started here outlived its last user";
        // Asks the leftover server to close, as the SetUp of the next test fails while one is
        // running.
        win::PostMessage(win::FindWindow("Quorbus Server"), win::WM_CLOSE, 0, 0);
        PumpUntil([] { return !QuorbusRunning(); });
    }
    sim.reset();
}

std::vector<std::string> QuorbusLive::Boxes() const
{
    std::vector<std::string> texts;
    for (const auto& r : dialogs.log)
        texts.push_back(r.text);
    return texts;
}

// Needs a connected control: the pointer is null before Connect succeeds and after Disconnect.
std::string QuorbusLive::ServerValue(const std::string& item) { return control->Request(item); }

} // namespace liverig
