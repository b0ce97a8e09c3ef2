// The commands on the client's real control object, against a control topic played on the
// server's own DDE objects in this thread with a driven clock: what the server is asked to do,
// in which order, and what is left undone when a command fails.

#include "client/app/commands/bacontrolappdownload.h"
#include "client/app/commands/baquorbusconfig.h"
#include "client/app/commands/bprogressdialog.h"
#include "client/app/commands/controlproperties.h"
#include "client/app/commands/quorbuscommandcontrol.h"
#include "client/lib/baquorbuscontrol.h"
#include "platform/vcl/ui/containers.h"
#include "tests/client/lib/controltopicrig.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace client;
using namespace controlrig;

namespace {

// Binary mode keeps CR LF as two characters, which the comparisons rely on. A file that cannot be
// opened gives an empty string, not an error.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A descriptor in format 0x200: class, type, minimum, NUL, maximum, NUL.
std::string Descriptor(char itemClass, char type, const std::string& min, const std::string& max)
{
    // Braces build a string of the two characters; parentheses would mean a repeat count and a
    // character. The NULs are appended as single characters because a literal would end at them.
    // Descriptor(2, 0x04, "0", "5000") gives 9 bytes: 2 + 1 + 1 + 4 + 1.
    return std::string{itemClass, type} + min + '\0' + max + '\0';
}

// Every test gets its own service, topic, connected control and command object. Tests change the
// topic's items or scripted answers first, run a command, and then compare what the topic
// recorded.
class CommandsTest : public ServiceFixture {
protected:
    // The topic is filled before the server starts, and the control connects after that. The
    // command object comes last because it is built on a control that is already active.
    void SetUp() override
    {
        StartService();
        topic = &Offer("Net(A)");
        topic->Item("Product ID").value = "P-100";
        topic->Item("System ID").value = "SIMCTL 1.0";
        topic->Item("Application ID").value = "APP-7";
        topic->Item("Configuration ID").value = "CFG-1";
        topic->Item("Protocol ID").value = "QB-2";
        topic->Item("Run Mode").value = "0";
        setpoint = &topic->AddValue("Pump.Speed.Setpoint", "1200");
        setpoint->descriptor = Descriptor(2, 0x04, "0", "5000");
        // The exponent form is deliberate data: a saved file must carry it unchanged, while a
        // report turns it into 0.25.
        trim = &topic->AddValue("Pump.Flow.Trim", "2.5000000e-001");
        trim->descriptor = Descriptor(3, 0x21, "-1", "1");
        // By default each command word is accepted and answers "0", which the commands take as
        // success. A test that needs a failure scripts the word again with another answer.
        for (const char* word : kCommandWords)
            topic->Script(word, {true, {"0"}});
        StartServer();
        control = std::make_unique<TBAQuorbusControl>();
        control->SetServer(server.get());
        control->SetIdentifier("Net(A)");
        // The fatal checks matter here: when one fails in SetUp, the test body is not run against
        // a control without a connection.
        ASSERT_TRUE(control->ConnectPolling());
        Ticks(1);
        ASSERT_EQ(control->State(), TBAQuorbusControl::csActive);
        commands = std::make_unique<TQuorbusCommandControl>(*control);
    }
    // Teardown runs against the order of construction. The command object was built on a reference
    // to the control, so it goes first, and the control goes before the fixture takes the service
    // down.
    void TearDown() override
    {
        commands.reset();
        control.reset();
        ServiceFixture::TearDown();
    }
    // Writes the text to app.scp, replacing the previous one, and runs it through a new download
    // object, so one test can call this repeatedly. A failed lock leaves here as an exception,
    // whereas a bad script or a cancelled question gives false.
    bool Download(const std::string& script)
    {
        files.Write("app.scp", script);
        TBAControlAppDownload download;
        download.SetDevice(commands.get());
        return download.Download(files.File("app.scp"));
    }

    testsupport::TempDir files;
    ControlTopic* topic = nullptr;
    TextItem* setpoint = nullptr;
    TextItem* trim = nullptr;
    std::unique_ptr<TBAQuorbusControl> control;
    std::unique_ptr<TQuorbusCommandControl> commands;
};

// The range covers 16 addresses, and the write takes its 4 bytes from two lines. The product
// matches the one the topic reports, so no question about a mismatch comes up.
const std::string kP100 = "product P-100\r\nbegin 80000000 8000000F\r\nwrite 80000000 4 01 02\r\n03 FF\r\nend\r\n";

// The addresses reach the server in decimal, 80000000 as 2147483648 and 8000000F as 2147483663.
// Parameters are separated by semicolons and the bytes within one parameter by tabs. The two
// script lines arrive as a single write.
TEST_F(CommandsTest, ADownloadLocksProgramsAndEndsProgramming)
{
    dialogs.Answer(vcl::mrYes);
    EXPECT_TRUE(Download(kP100));
    EXPECT_EQ(topic->executed,
              (std::vector<std::string>{"Shutdown", "BeginProgrammingMode(2147483648;2147483663)",
                                        "WriteProgramMemory(2147483648;1\t2\t3\t255)", "EndProgrammingMode"}));
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
}

// The first answer allows the download and the second cancels at the product mismatch. That
// question comes after the lock, so Shutdown is on record but BeginProgrammingMode is not.
TEST_F(CommandsTest, AMismatchedProductCancelledSendsNothingButTheLock)
{
    topic->Item("Product ID").value = "P-200";
    dialogs.Answer(vcl::mrYes);
    dialogs.Answer(vcl::mrCancel);
    EXPECT_FALSE(Download(kP100));
    EXPECT_EQ(topic->executed, std::vector<std::string>{"Shutdown"});
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(Boxes().back().rfind("The Product ID in the control does not match", 0), 0u);
}

// The lock can fail in two ways: the server refuses the execute, or it accepts and answers "1".
// Both end in an exception with nothing sent after Shutdown, but the refusal alone brings up a box
// from the control object.
TEST_F(CommandsTest, ALockTheServerRefusesOrFailsStopsTheDownload)
{
    struct Case {
        const char* name;
        CommandScript shutdown;
        std::string box; // shown by the control object; empty: none
    } cases[] = {
        {"refused execute",
         {false, {}},
         "Error occured while attempting to enter configure mode. Server is not responding."},
        {"failure result", {true, {"1"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once for both cases, so the records of the first must be cleared
        // before the second.
        topic->executed.clear();
        dialogs.log.clear();
        topic->Script("Shutdown", c.shutdown);
        dialogs.Answer(vcl::mrYes);
        // A further answer is queued just where a second box is expected, so that none is left
        // over for the next case.
        if (!c.box.empty())
            dialogs.Answer(vcl::mrOk);
        EXPECT_THROW(Download(kP100), vcl::Exception);
        EXPECT_EQ(topic->executed, std::vector<std::string>{"Shutdown"});
        if (!c.box.empty()) {
            EXPECT_EQ(Boxes().back(), c.box);
        }
    }
}

// The names are written in capitals and sorted, so the trim precedes the setpoint although it was
// added second. The identity items are not in the file. With 2 decimals the report changes the
// real 2.5000000e-001 to 0.25 and leaves 1200 alone.
TEST_F(CommandsTest, SaveWritesTheServersTextsOfTheMutableItems)
{
    TBAQuorbusConfig config;
    config.SetDevice(commands.get());
    config.SaveToFile(files.File("a.cfg"));
    EXPECT_EQ(Slurp(files.File("a.cfg")), "PUMP.FLOW.TRIM\t2.5000000e-001\r\nPUMP.SPEED.SETPOINT\t1200\r\n");
    config.CreateReport(files.File("a.txt"), 2);
    EXPECT_EQ(Slurp(files.File("a.txt")), "PUMP.FLOW.TRIM\t0.25\r\nPUMP.SPEED.SETPOINT\t1200\r\n");
}

// The unknown item in the middle is refused and asked about, and Yes to All lets the load reach
// the line after it. The value 0,5 is poked as 0.5. SaveValues follows once the values are
// through.
TEST_F(CommandsTest, LoadPokesEachValueAndEndsWithSaveValues)
{
    files.Write("in.cfg", "PUMP.SPEED.SETPOINT\t1300\r\nGHOST.ITEM\t1\r\nPUMP.FLOW.TRIM\t0,5\r\n");
    dialogs.Answer(vcl::mrYesToAll);
    TBAQuorbusConfig config;
    config.SetDevice(commands.get());
    config.LoadFromFile(files.File("in.cfg"));
    EXPECT_EQ(setpoint->pokes, std::vector<std::string>{"1300"});
    EXPECT_EQ(trim->pokes, std::vector<std::string>{"0.5"});
    EXPECT_EQ(topic->executed, (std::vector<std::string>{"Shutdown", "SaveValues"}));
    EXPECT_EQ(
        Boxes().back(),
        "Configuration Error: GHOST.ITEM does not exist or the value being loaded is invalid.  Continue loading?");
}

// The refused item comes first in the file, so No ends the load before the setpoint is poked. The
// lock has been sent by then and stays on record.
TEST_F(CommandsTest, NoAtARefusedValueStopsBeforeSaveValues)
{
    files.Write("in.cfg", "GHOST.ITEM\t1\r\nPUMP.SPEED.SETPOINT\t1300\r\n");
    dialogs.Answer(vcl::mrNo);
    TBAQuorbusConfig config;
    config.SetDevice(commands.get());
    EXPECT_THROW(config.LoadFromFile(files.File("in.cfg")), vcl::Exception);
    EXPECT_TRUE(setpoint->pokes.empty());
    EXPECT_EQ(topic->executed, std::vector<std::string>{"Shutdown"});
}

// Each script starts with two good lines and fails later. That nothing was executed shows that the
// whole file is read before the lock. The failure is shown in a box and returned as false, not
// thrown.
TEST_F(CommandsTest, BadScriptsSendNothingToTheServer)
{
    const std::string head = "product P-100\nbegin 80000000 8000000F\n";
    for (const std::string& script : {head + "write 80000000 2 01\n", head + "write 8000000G 1 01\n",
                                      head + "write 80000000 0\n", head + "end\nend\n"}) {
        SCOPED_TRACE(script);
        dialogs.Answer(vcl::mrOk);
        EXPECT_FALSE(Download(script));
        EXPECT_EQ(Boxes().back().rfind("Error in file: " + files.File("app.scp") + " on line ", 0), 0u);
        EXPECT_TRUE(topic->executed.empty());
    }
}

// Here the server accepts Shutdown but answers "1". The load must treat that like a refusal and
// poke nothing.
TEST_F(CommandsTest, ALoadWhoseLockFailsWritesNothing)
{
    files.Write("in.cfg", "PUMP.SPEED.SETPOINT\t1300\r\n");
    topic->Script("Shutdown", {true, {"1"}});
    TBAQuorbusConfig config;
    config.SetDevice(commands.get());
    EXPECT_THROW(config.LoadFromFile(files.File("in.cfg")), vcl::Exception);
    EXPECT_TRUE(setpoint->pokes.empty());
    EXPECT_EQ(topic->executed, std::vector<std::string>{"Shutdown"});
}

// Run Mode decides between active and locked, and Control Status decides the communications text.
// The cases vary them separately to show that neither affects the other's row.
TEST_F(CommandsTest, PropertiesShowTheIdentityAndState)
{
    struct Case {
        const char* name;
        const char* runMode;
        const char* status;
        const char* state;
        const char* communications;
    } cases[] = {
        {"active", "0", "1", "I/O Active", "Ok"},
        {"after Shutdown", "1", "1", "I/O Locked", "Ok"},
        {"a control answering 0", "0", "0", "I/O Active", "Not Communicating"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        topic->Item("Run Mode").value = c.runMode;
        topic->Item("Control Status").value = c.status;
        // A new dialog for each case, so no label can keep a text from the case before.
        TControlProperties dialog(nullptr);
        dialog.Fill(*commands);
        EXPECT_EQ(dialog.Caption(), "Net(A) Properties");
        std::vector<std::string> values;
        for (int row = 0; row < TControlProperties::kRows; ++row)
            values.push_back(dialog.ValueLabel(row)->Caption());
        // The order of this list is the order of the rows. Comparing whole vectors also pins the
        // number of rows to 7.
        EXPECT_EQ(values, (std::vector<std::string>{"SIMCTL 1.0", "APP-7", "CFG-1", "P-100", "QB-2", c.state,
                                                    c.communications}));
    }
}

} // namespace
