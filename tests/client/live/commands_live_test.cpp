// The download and configuration commands on the control object, against the real server
// program on the simulated control: what reaches the control's memory and values.

#include "client/app/commands/bacontrolappdownload.h"
#include "client/app/commands/baquorbusconfig.h"
#include "client/app/commands/controlproperties.h"
#include "client/app/commands/quorbuscommandcontrol.h"
#include "platform/vcl/ui/containers.h"
#include "tests/client/live/liverig.h"
#include "tests/support/simvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace client;
using namespace liverig;

namespace {

std::string Slurp(const std::string& path)
{
    // Binary mode keeps the CR LF pairs as they are, which the byte comparisons of saved files
    // rely on. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The write announces 4 bytes from 80000000 and spreads them over two lines, 01 02 and 03 FF. The
// range opened by begin is larger, 16 addresses up to 8000000F.
const std::string kScript = "product P-100\r\nbegin 80000000 8000000F\r\nwrite 80000000 4 01 02\r\n03 FF\r\nend\r\n";

class CommandsLive : public QuorbusLive {
protected:
    // The base SetUp calls this when it starts the simulated control. The work folder exists by
    // then, as members are constructed before SetUp runs.
    sim::Args SimulatorOptions() const override { return {"--memory-dump", work.File("memory.txt")}; }
    // Writes the script to the work folder and downloads it through a command adapter that lives
    // just for this call. The result is true when the download reports a change to the control.
    bool Download(const std::string& script)
    {
        work.Write("app.scp", script);
        TQuorbusCommandControl commands(*control);
        TBAControlAppDownload download;
        download.SetDevice(&commands);
        return download.Download(work.File("app.scp"));
    }
    // The value column of the properties window.
    std::vector<std::string> Properties()
    {
        // The dialog is filled and read without being shown. The values come in row order: the
        // five identity texts, then the I/O state, then the status.
        TQuorbusCommandControl commands(*control);
        TControlProperties dialog(nullptr);
        dialog.Fill(commands);
        EXPECT_EQ(dialog.Caption(), control->Identifier() + " Properties");
        std::vector<std::string> values;
        for (int row = 0; row < TControlProperties::kRows; ++row)
            values.push_back(dialog.ValueLabel(row)->Caption());
        return values;
    }
    // The program memory the simulated control held when it ended.
    std::string MemoryAtEnd()
    {
        // The control has to end before the dump is complete. Afterwards the control pointer is
        // null, so a test calls this last and reads server values before it.
        Disconnect();
        return Slurp(work.File("memory.txt"));
    }

    // Outlives TearDown, which ends the simulated control, so the folder is still there when the
    // dump is written.
    testsupport::TempDir work{"qblivecmd"};
};

TEST_F(CommandsLive, ADownloadProgramsTheControlsMemoryAndLeavesItLocked)
{
    // The same five texts are expected before and after the download; just the I/O row changes,
    // from "I/O Active" to "I/O Locked".
    const std::string identity[] = {"SIMCTL 1.0", "APP-7", "CFG-1", "P-100", "QB-2"};
    std::vector<std::string> before(std::begin(identity), std::end(identity));
    before.insert(before.end(), {"I/O Active", "Ok"});
    EXPECT_EQ(Properties(), before);

    dialogs.Answer(vcl::mrYes); // the I/O-lock question
    EXPECT_TRUE(Download(kScript));
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
    EXPECT_EQ(ServerValue("Run Mode"), "1");
    ASSERT_EQ(dialogs.log.size(), 1u) << Boxes().back();
    std::vector<std::string> after(std::begin(identity), std::end(identity));
    after.insert(after.end(), {"I/O Locked", "Ok"});
    EXPECT_EQ(Properties(), after);
    // The dump has one line for each byte written: 80000000 to 80000003. The rest of the opened
    // range, 80000004 to 8000000F, does not appear.
    EXPECT_EQ(MemoryAtEnd(), "80000000 01\n80000001 02\n80000002 03\n80000003 FF\n");
}

TEST_F(CommandsLive, AProductMismatchCancelledWritesNothing)
{
    // The answers are used in the order given: Yes to the I/O-lock question, then Cancel to the
    // product mismatch. Both are queued before the download, which does not return until its boxes
    // are answered.
    dialogs.Answer(vcl::mrYes);
    dialogs.Answer(vcl::mrCancel);
    std::string script = kScript;
    // Changes just the product line of the script; the control reports P-100, so P-200 cannot
    // match.
    script.replace(script.find("P-100"), 5, "P-200");
    EXPECT_FALSE(Download(script)) << "no change reported";
    ASSERT_EQ(dialogs.log.size(), 2u);
    // A search from the right that starts at position 0 can match only there, so this compares the
    // beginning of the text and leaves the rest open.
    EXPECT_EQ(Boxes().back().rfind("The Product ID in the control does not match", 0), 0u) << Boxes().back();
    EXPECT_EQ(MemoryAtEnd(), "");
}

// The saved file of one control loaded into a fresh one gives it the same values: saved from
// there again, the bytes are equal.
TEST_F(CommandsLive, ASavedConfigurationLoadedIntoAnotherControlGivesEqualValues)
{
    // Moves the setpoint away from its start value of 1500, so that the later load has a
    // difference to carry over.
    control->AcquireItem("Pump.Speed.Setpoint")->SetValue(vcl::Variant(std::string("2345")));
    ASSERT_TRUE(PumpUntil([&] { return ServerValue("Pump.Speed.Setpoint") == "2345"; }));
    control->ReleaseItem("Pump.Speed.Setpoint");
    {
        // The block ends the adapter and the configuration object before Connect replaces the
        // control they refer to.
        TQuorbusCommandControl commands(*control);
        TBAQuorbusConfig config;
        config.SetDevice(&commands);
        config.SaveToFile(work.File("a.cfg"));
    }
    const std::string saved = Slurp(work.File("a.cfg"));
    std::vector<std::string> lines;
    std::istringstream in(saved);
    for (std::string line; std::getline(in, line);) {
        // getline takes off the LF but leaves the CR. It is checked here and cut from the line
        // before it is stored, so the comparisons below work on name, tab and value.
        ASSERT_TRUE(line.ends_with("\r")) << line;
        ASSERT_NE(line.find('\t'), std::string::npos) << line;
        lines.push_back(line.substr(0, line.size() - 1));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << "sorted by name";
    // Names are saved in upper case, whatever the spelling they were requested with.
    for (const char* expected : {"PUMP.SPEED.SETPOINT\t2345", "PUMP.LABEL.TEXT\tMain pump"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // The tab after the name limits the search to a whole name followed by its value.
    for (const char* monitor : {"PUMP.SPEED.ACTUAL\t", "PUMP.DRIVE.FAULT\t"})
        EXPECT_EQ(saved.find(monitor), std::string::npos) << "monitor values are not saved: " << monitor;

    // Ends the first server and simulated control and starts new ones. The control pointer is
    // another one from here on, so the adapter is made anew below.
    ASSERT_TRUE(Connect(SimulatorOptions()));
    EXPECT_EQ(ServerValue("Pump.Speed.Setpoint"), "1500") << "a fresh control";
    TQuorbusCommandControl commands(*control);
    TBAQuorbusConfig config;
    config.SetDevice(&commands);
    config.LoadFromFile(work.File("a.cfg"));
    // Read directly after the load without pumping, so LoadFromFile has to have its writes done
    // when it returns.
    EXPECT_EQ(ServerValue("Pump.Speed.Setpoint"), "2345");
    config.SaveToFile(work.File("b.cfg"));
    EXPECT_EQ(Slurp(work.File("b.cfg")), saved);

    // The report rounds reals to the places asked for; a file written with a comma loads too.
    config.CreateReport(work.File("report.txt"), 2);
    const std::string report = Slurp(work.File("report.txt"));
    // Two places leave 0.25 as it is, and the integer 2345 gets no decimals.
    for (const char* expected : {"PUMP.FLOW.GAIN\t0.25\r\n", "PUMP.SPEED.SETPOINT\t2345\r\n"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected;
    work.Write("comma.cfg", "PUMP.FLOW.GAIN\t0,5\r\n");
    config.LoadFromFile(work.File("comma.cfg"));
    // Compared as a number, so the way the server writes the value does not matter. The gain was
    // 0.25 before, so 0.5 has to come from the file.
    EXPECT_EQ(std::stod(ServerValue("Pump.Flow.Gain")), 0.5);
    EXPECT_EQ(Boxes(), std::vector<std::string>{}) << "no refusals";
}

} // namespace
