// qbnet run as a program against the simulated control: the file it writes is opened again by the
// server's loader and verified against the same control; a run that cannot finish writes nothing
// and leaves an old file as it was; the command line.

#include "platform/afx/winapp.h"
#include "platform/comm/portmap.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/link/serial/wincommdev.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbpointtopointnetwork.h"
#include "server/model/values/value.h"
#include "tests/support/childprocess.h"
#include "tests/support/qtapplication.h"
#include "tests/support/quietloop.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/tempdir.h"
#include "tools/qbnet/qbnetoptions.h"
#include "tools/simctl/values_state.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Registration has to happen before the tests run, so it is done in the initializer of a
// namespace-scope variable. gtest takes ownership of the environment and deletes it, so nothing
// here may.
const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

constexpr unsigned kPort = 3;

// Binary mode keeps the bytes as they are for comparing. A file that cannot be opened gives an
// empty string, the same as an empty file, so callers that care about existence check it
// separately.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ToolRun {
    int status = -1;                 // exit status, -1 when it had to be killed
    std::vector<std::string> output; // its standard output (with its errors when merged)
};

// The settings file and the port list reach the program through environment variables, which the
// child process inherits. They are set in the test process itself, so code run here after
// `RunQbnet` sees the same values.
class Qbnet : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QB_REGISTRY_USER", m_dir.File("user.reg").c_str(), 1);
        WriteUserStore("[Software\\Brenmar\\Quorbus Server\\Default Settings]\n\"BaudRate\"=dword:00000003\n");
    }
    // The user's settings, which a run reads and never changes.
    void WriteUserStore(const std::string& text) { m_dir.Write("user.reg", text); }
    // The variables belong to the whole process. Left set, they would point later tests at a
    // settings file in a folder that is gone.
    void TearDown() override
    {
        ::unsetenv("QB_REGISTRY_USER");
        ::unsetenv("QB_COMPORTS");
    }

    // Sets the port list, starts the program, collects its lines until no more come, then reaps
    // it. The settings file is read before and after, so each run also checks that the program
    // left it alone.
    ToolRun RunQbnet(const std::vector<std::string>& args, const std::string& comPorts, bool withErrors = false)
    {
        ::setenv("QB_COMPORTS", comPorts.c_str(), 1);
        const std::string store = ReadText(m_dir.File("user.reg"));
        // After `-c` and its script, the next argument becomes `$0`, here the program's path, and
        // the rest become `$@`. The quotes keep arguments with spaces whole. `exec` replaces the
        // shell, so the status reaped below is the program's own.
        std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", QB_TEST_QBNET};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        testsupport::ChildProcess child(withErrors ? "/bin/sh" : QB_TEST_QBNET, withErrors ? shellArgs : args);
        ToolRun run;
        std::string line;
        // Output is drained before the wait. A child that filled the pipe would otherwise block in
        // its write and not reach its exit.
        while (child.ReadLine(&line, 120000))
            run.output.push_back(line);
        const int status = child.Wait(10000);
        // The exit code means something only when `WIFEXITED` holds. A failed wait and death by a
        // signal both become -1, which no expected status equals.
        run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_EQ(ReadText(m_dir.File("user.reg")), store) << "the user's settings changed";
        return run;
    }

    testsupport::TempDir m_dir{"qbnet"};
};

// The loaded document's verification runs on the document's clock, moved only while the line is
// quiet so a reply is never overtaken by its time-out.
bool RunUntil(CQuorbusDoc& doc, const std::function<bool()>& done)
{
    return testsupport::RunQuietWaits(
        done, [&] { doc.OnClockTick(1500); }, 30000);
}

TEST_F(Qbnet, WritesAFileTheServerOpensAgainWithTheSameControl)
{
    std::string error;
    // The same file feeds the simulator and this list, so the expected variables at the end of the
    // test are not counted or named by hand.
    const auto symbols = simctl::LoadValues(QB_DEMO_VALUES, &error);
    ASSERT_TRUE(symbols) << error;

    testsupport::SimctlProcess sim(sim::Values(QB_DEMO_VALUES));
    const std::string path = m_dir.File("demo.net");
    const ToolRun run = RunQbnet({"--port", std::to_string(kPort), "--baud", "9600", path}, sim.ComPortsEntry(kPort));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::vector<std::string>{path + ": DEMO"});
    ASSERT_TRUE(std::filesystem::exists(path));

    // The server's loader, in this process, on the same line.
    afx::CWinApp app("Quorbus Server");
    // Application name and registry key together lead to the "Software\Brenmar\Quorbus Server"
    // branch that the fixture wrote, so the loader works with the settings the program had.
    app.SetRegistryKey("Brenmar");
    ScriptedMsgBoxPresenter screen;
    // The program learned its port from QB_COMPORTS. This process maps the same number to the
    // simulator's terminal, and does so before the document opens the port.
    sim.MapComPort(kPort);
    auto doc = std::make_unique<CQuorbusDoc>();
    // The `unique_ptr` owns the document. With auto-delete on, `OnCloseDocument` would delete it
    // as well. Being declared last, the document is also destroyed before the presenter, the
    // application and the simulator.
    doc->m_bAutoDelete = false;
    ASSERT_TRUE(doc->OnOpenDocument(path));
    ASSERT_NE(dynamic_cast<QBPointToPointNetwork*>(doc->GetNetwork()), nullptr);
    EXPECT_EQ(doc->GetMode(), 0u);
    ASSERT_NE(doc->GetDevice(), nullptr);
    EXPECT_EQ(doc->GetDevice()->GetPort().GetNumber(), static_cast<int>(kPort));
    CNetworkMap* map = doc->GetNetworkMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetCount(), 1u);
    EXPECT_EQ(map->GetControlID("DEMO"), "DEMO");
    ASSERT_TRUE(RunUntil(*doc, [&] {
        return map->GetEntries().begin()->second->GetStep() == CControlProperties::Step::Ready || map->GetCount() == 0;
    }));
    ASSERT_EQ(map->GetCount(), 1u) << "the stored identifiers are the control's";
    EXPECT_TRUE(screen.History().empty());

    // Every variable of the symbol file, under its name as the file spells it.
    QBControl* control = map->GetControl("DEMO");
    ASSERT_NE(control, nullptr);
    // Equal counts together with the lookups below rule out both missing and surplus variables.
    ASSERT_EQ(control->GetValueSet().GetCount(), symbols->symbols.size());
    for (const simctl::SimSymbol& symbol : symbols->symbols)
        EXPECT_NE(control->GetValueSet().Find(symbol.name), nullptr) << symbol.name;
    // These two names are spelled out here, so the expected form of a name does not rest on the
    // symbol loader alone.
    for (const char* name : {"Service: Drive.Speed", "Configure: Drive.Limit"})
        EXPECT_NE(control->GetValueSet().Find(name), nullptr) << name;
    doc->OnCloseDocument();
}

struct Refused {
    const char* name;
    const char* userStore;         // null: the fixture's
    sim::Args simulator;           // none: no simulator on the port
    std::vector<std::string> args; // before the file
    const char* reason;            // in its error line
};

// gtest finds this by argument-dependent lookup and prints the case's name in failures instead of
// the raw bytes of the struct.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class QbnetRefused : public Qbnet, public testing::WithParamInterface<Refused> {};

// Whatever stops the run, the old file is left as it was and the status says so.
TEST_P(QbnetRefused, WritesNothingAndFails)
{
    const Refused& c = GetParam();
    const std::string path = m_dir.File("plant.net");
    {
        std::ofstream old(path, std::ios::binary);
        old << "an older file";
    }
    // This has to come before `RunQbnet`, which takes the file's text as its baseline for
    // "unchanged".
    if (c.userStore)
        WriteUserStore(c.userStore);
    std::unique_ptr<testsupport::SimctlProcess> sim;
    // The port has an entry, but it leads to a file that does not exist, so opening it fails. A
    // case with a simulator replaces the entry.
    std::string comPorts = std::to_string(kPort) + "=" + m_dir.File("no-such-tty");
    if (!c.simulator.empty()) {
        sim = std::make_unique<testsupport::SimctlProcess>(c.simulator);
        comPorts = sim->ComPortsEntry(kPort);
    }
    // The case's own arguments go between the common ones and the file, giving for example `--port
    // 3 --timeout 20 --baud 12345 <path>`.
    std::vector<std::string> args = {"--port", std::to_string(kPort), "--timeout", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    const ToolRun run = RunQbnet(args, comPorts, true);
    EXPECT_EQ(run.status, 1);
    // An error line starts with "qbnet: " and then the path, a success line with the path itself.
    // The two prefixes cannot match the same line, so the search here and the `none_of` below do
    // not disturb each other.
    const std::string failed = "qbnet: " + path + ": ";
    const auto line = std::ranges::find_if(run.output, [&](const std::string& l) { return l.starts_with(failed); });
    ASSERT_NE(line, run.output.end()) << "no error line";
    EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
    EXPECT_TRUE(std::ranges::none_of(run.output, [&](const std::string& l) { return l.starts_with(path + ": "); }))
        << "no control reported as written";
    EXPECT_EQ(ReadText(path), "an older file");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        files.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order, so they are sorted before the
    // comparison.
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"plant.net", "user.reg"})) << "no temporary file left";
}

// A mute control and one that falls silent later give different reasons, which shows that the
// second run got past finding the control. The case names become part of the test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Runs, QbnetRefused,
    testing::Values(
        Refused{"PortThatCannotOpen", nullptr, {}, {}, "COM3 cannot be opened"},
        // The user's settings list COM1 and COM2 only.
        Refused{"PortBeyondTheUsersPortList",
                "[Software\\Brenmar\\Quorbus Server\\Default Settings]\n"
                "\"MaxComPortNumber\"=dword:00000002\n",
                sim::Values(QB_DEMO_VALUES),
                {},
                "COM3 cannot be opened"},
        Refused{"NoControlAnswers", nullptr, sim::Mute(), {}, "Could not locate any controls"},
        Refused{"ControlFallsSilentWhileRead",
                nullptr,
                sim::Values(QB_DEMO_VALUES) + sim::SilentFrom(4),
                {},
                "The control did not reply"},
        Refused{"RateNotOffered", nullptr, sim::Values(QB_DEMO_VALUES), {"--baud", "12345"}, "no baud rate 12345"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// The port and baud are compared for accepted lines only; the zeros in refused rows are fillers.
// The first row pins the defaults, port 1 and baud 0, and the rows with 0 and 256 lie just outside
// the accepted port range.
struct CommandLine {
    std::vector<const char*> args;
    bool accepted;
    const char* error; // its start, when refused
    unsigned port;
    unsigned baud;
};

TEST(QbnetOptions, CommandLines)
{
    const CommandLine cases[] = {
        {{"out.net"}, true, "", 1, 0},
        {{"--port", "12", "--baud", "9600", "a b.net"}, true, "", 12, 9600},
        {{}, false, "no file", 0, 0},
        {{"a.net", "b.net"}, false, "one file", 0, 0},
        {{"--port", "0", "a.net"}, false, "--port: expected 1-255", 0, 0},
        {{"--port", "256", "a.net"}, false, "--port: expected 1-255", 0, 0},
        {{"--port", "2x", "a.net"}, false, "--port: expected a number", 0, 0},
        {{"--port"}, false, "--port: expected a number", 0, 0},
        {{"--baud", "0", "a.net"}, false, "--baud", 0, 0},
        {{"--timeout", "0", "a.net"}, false, "--timeout", 0, 0},
        {{"--multidrop", "a.net"}, false, "unknown option --multidrop", 0, 0},
        {{"--help"}, false, "", 0, 0},
    };
    for (const CommandLine& c : cases) {
        std::vector<const char*> argv = {"qbnet"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The starting text shows whether the parser really clears the error. For `--help` the
        // expected start is empty, which matches anything, so the separate check for an empty
        // error is the one that counts.
        std::string error = "untouched";
        const auto options = qbnet::ParseQbnetOptions(static_cast<int>(argv.size()), argv.data(), &error);
        ASSERT_EQ(options.has_value(), c.accepted) << (c.args.empty() ? "(none)" : c.args.front());
        if (options) {
            EXPECT_EQ(options->port, c.port);
            EXPECT_EQ(options->baud, c.baud);
            EXPECT_EQ(options->output, c.args.back());
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            if (std::string(c.error).empty()) {
                EXPECT_TRUE(error.empty()) << "--help asks for the usage text only";
            }
        }
    }
}

} // namespace
