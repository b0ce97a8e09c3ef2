// Configuration save, report and load against a fake control: golden bytes, the report's reals
// in the locale's notation, the questions while loading, and what is left after a failure.

#include "client/app/commands/baquorbusconfig.h"
#include "client/app/commands/bconfigprogress.h"
#include "client/app/commands/ctrlconfiguration.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/progressbar.h"
#include "tests/client/app/commands/fakecontrol.h"
#include "tests/client/app/commands/scriptedfiles.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/tempdir.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

using client::TBAQuorbusConfig;
using client::TBConfigProgress;
using client::TCommandDataType;
using commandtest::FakeControl;

namespace {

// Read in binary so that the golden texts can check each CR LF. A file that cannot be opened reads
// as an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The user's numeric locale for one test.
class LocaleScope {
public:
    // The old value is copied at once, since the pointer from getenv may become invalid when
    // setenv changes the variable.
    explicit LocaleScope(const char* name)
    {
        if (const char* old = std::getenv("LC_ALL"))
            m_previous = old;
        ::setenv("LC_ALL", name, 1);
    }
    // Puts back the earlier value, or removes the variable if there was none. Scopes may be
    // nested: the inner one ends first and restores what the outer one had set.
    ~LocaleScope()
    {
        if (m_previous)
            ::setenv("LC_ALL", m_previous->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    // Without a value, LC_ALL was not set at all, which differs from being set to an empty text.
    std::optional<std::string> m_previous;
};

const char* const kComma = "de_DE.UTF-8";
const char* const kPoint = "C";

// A one-panel status bar that keeps every text it was given. The last entry is what the panel
// shows now, and the whole list shows which messages came and whether the old text was put back.
class RecordingBar : public vcl::TCustomStatusBar {
public:
    using TCustomStatusBar::TCustomStatusBar;
    // Starts with a known text, so that a restored panel appears as another "before" at the end.
    std::vector<std::string> texts{"before"};
    int PanelCount() const override { return 1; }
    std::string PanelText(int index) const override { return index == 0 ? texts.back() : ""; }
    void SetPanelText(int index, const std::string& text) override
    {
        if (index == 0)
            texts.push_back(text);
    }
};

// Counts the progress windows that still exist, by their two titles. Tests expect 0 after success
// and after failure alike.
int ProgressWindows()
{
    // A widget released with deleteLater stays among the top-level widgets until this event is
    // delivered. Without the call, a window already given up would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->windowTitle() == "Configure Progress" || w->windowTitle() == "Creating Report";
    return n;
}

// Runs the configuration object against a fake control with one item of each kind that matters
// here: a real, a string and one that is neither. Tests change the items, run a command and
// compare files, pokes, the log, the boxes and the status texts.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control.mutableItems = {"A.B.C", "CONFIGURATION ID", "PUMP.FLOW.TRIM"};
        control.Item("A.B.C", TCommandDataType::Other, "12");
        control.Item("CONFIGURATION ID", TCommandDataType::String, "CFG-1");
        control.Item("PUMP.FLOW.TRIM", TCommandDataType::Real, "0.25");
    }
    // Builds the object at the first call and returns the same one afterwards. To get one made
    // under another locale or without earlier state, a test calls config.reset() first, and the
    // next call builds it anew with all its connections.
    TBAQuorbusConfig& Config()
    {
        if (!config) {
            config = std::make_unique<TBAQuorbusConfig>();
            config->SetDevice(&control);
            config->StatusPanel().SetStatusBar(&bar);
            // Runs while the progress window is there and copies its texts and maximum, because
            // the window is gone by the time the test checks them.
            config->OnProgress = [this](TBConfigProgress& p) {
                progressLabel = p.FileLabel()->Caption();
                progressMax = p.ProgressBar()->Max();
                progressCaption = p.Caption();
                progress = &p;
            };
        }
        return *config;
    }
    // Lists the writes as "name=value", item by item in the order of control.items. It does not
    // show which item was written first.
    std::vector<std::string> Pokes()
    {
        std::vector<std::string> out;
        for (const auto& [name, item] : control.items)
            for (const auto& p : item->pokes)
                out.push_back(name + "=" + p);
        return out;
    }

    // Declared first, so it is in force before the other members are built and ends after they are
    // gone. It makes the point locale the default, whatever the machine uses.
    LocaleScope locale{kPoint};
    testsupport::TempDir dir;
    // The control, the bar and the boxes are declared before the config, which holds pointers to
    // the first two. Members are destroyed in reverse order, so the config goes first.
    FakeControl control;
    RecordingBar bar{nullptr};
    vcltest::ScriptedDialogs boxes;
    std::unique_ptr<TBAQuorbusConfig> config;
    std::string progressLabel, progressCaption;
    // The -1 differs from any maximum expected here, so a callback that did not run is noticed.
    int progressMax = -1;
    TBConfigProgress* progress = nullptr;
};

// Besides the bytes, this checks the surroundings of a save: the older file is replaced, the label
// shows the name without its folder, the maximum equals the three items, and the window, the
// status text and the use count are all released.
TEST_F(ConfigTest, SaveWritesTheMutableItemsInListOrderWithCrLf)
{
    const std::string path = dir.File("values.cfg");
    dir.Write("values.cfg", "an older file");
    Config().SaveToFile(path);
    EXPECT_EQ(Slurp(path), "A.B.C\t12\r\nCONFIGURATION ID\tCFG-1\r\nPUMP.FLOW.TRIM\t0.25\r\n");
    EXPECT_EQ(Config().FileName(), path);
    EXPECT_EQ(progressLabel, "values.cfg");
    EXPECT_EQ(progressMax, 3);
    EXPECT_EQ(progressCaption, "Configure Progress");
    EXPECT_EQ(bar.texts, (std::vector<std::string>{"before", "Writing configuration values...", "before"}));
    EXPECT_EQ(ProgressWindows(), 0);
    EXPECT_EQ(control.uses, 0);
}

// Only the real is reformatted. Rounding shows in 7.6 with no decimals, which gives 8. With
// 12345678901 the result is 1.23456789E+10: nine significant digits, with the requested single
// decimal having no effect. A text that is no number passes through as it is.
TEST_F(ConfigTest, AReportWritesRealsWithTheDecimalsInTheLocalesNotation)
{
    struct Case {
        const char* name;
        const char* locale;
        std::string text; // the server's text of the real
        int decimals;
        std::string written;
    } cases[] = {
        {"comma locale", kComma, "0,25", 2, "0,25"},
        {"point locale, rounded", kPoint, "3.14159", 2, "3.14"},
        {"the server's exponent form", kPoint, "2.5000000e-001", 3, "0.250"},
        {"no decimals", kPoint, "7.6", 0, "8"},
        {"more than nine integer digits", kPoint, "12345678901", 1, "1.23456789E+10"},
        {"not a number stays as it came", kPoint, "n/a", 2, "n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the config is built, so that the object takes up the separator of this
        // case.
        LocaleScope use(c.locale);
        // Drops the object of the previous case, which was made under that case's locale.
        config.reset();
        control.items["PUMP.FLOW.TRIM"]->value = c.text;
        const std::string path = dir.File("report.txt");
        Config().CreateReport(path, c.decimals);
        EXPECT_EQ(Slurp(path), "A.B.C\t12\r\nCONFIGURATION ID\tCFG-1\r\nPUMP.FLOW.TRIM\t" + c.written + "\r\n");
        EXPECT_EQ(progressCaption, "Creating Report");
        EXPECT_EQ(bar.texts.back(), "before");
    }
    EXPECT_EQ(ProgressWindows(), 0);
}

// The first item reads well and the second fails, so the save breaks off halfway. The old content
// must survive, which rules out writing into the target before the reads are done.
TEST_F(ConfigTest, AFailedReadKeepsTheOldFileAndReleasesEverything)
{
    const std::string path = dir.File("values.cfg");
    dir.Write("values.cfg", "old");
    control.items["CONFIGURATION ID"]->failRead = true;
    EXPECT_THROW(Config().SaveToFile(path), vcl::Exception);
    EXPECT_EQ(Slurp(path), "old");
    EXPECT_EQ(bar.texts.back(), "before");
    EXPECT_EQ(ProgressWindows(), 0);
    EXPECT_EQ(control.uses, 0);
}

// The folder does not exist. The status text was not even changed, so the failure comes before the
// work on the items starts.
TEST_F(ConfigTest, AFileThatCannotBeCreatedFailsBeforeAnyRead)
{
    EXPECT_THROW(Config().SaveToFile(dir.File("no/folder/values.cfg")), vcl::Exception);
    EXPECT_EQ(control.uses, 0);
    EXPECT_EQ(bar.texts, std::vector<std::string>{"before"});
}

// A complete load with an empty line, an empty string value and a decimal comma, none of which
// raises a question. The log holds the commands and not the pokes, so the values are checked
// separately.
TEST_F(ConfigTest, LoadingLocksWritesEveryValueAndSavesValues)
{
    dir.Write("in.cfg", "\r\nA.B.C\t13\r\nCONFIGURATION ID\t\r\nPUMP.FLOW.TRIM\t1,5\r\n");
    Config().LoadFromFile(dir.File("in.cfg"));
    EXPECT_EQ(control.log, (std::vector<std::string>{"Shutdown", "SaveValues"}));
    // The first comma of a real becomes the locale's point; an empty string value is written.
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"A.B.C=13", "CONFIGURATION ID=", "PUMP.FLOW.TRIM=1.5"}));
    EXPECT_EQ(progressMax, 5);
    EXPECT_EQ(progressLabel, "in.cfg");
    // Parsing and configuring are separate phases. Each sets its own text and restores the old one
    // before the next begins.
    EXPECT_EQ(bar.texts, (std::vector<std::string>{"before", "Parsing configuration file...", "before",
                                                   "Configuring control...", "before"}));
    EXPECT_EQ(ProgressWindows(), 0);
    EXPECT_EQ(control.uses, 0);
    EXPECT_TRUE(boxes.log.empty());
}

// The value of 300 characters is cut to 256 and written without a question or an error.
TEST_F(ConfigTest, ALongValueLoadsAsItsFirst256Characters)
{
    dir.Write("in.cfg", "CONFIGURATION ID\t" + std::string(300, 'x') + "\n");
    Config().LoadFromFile(dir.File("in.cfg"));
    EXPECT_EQ(Pokes(), std::vector<std::string>{"CONFIGURATION ID=" + std::string(256, 'x')});
}

TEST_F(ConfigTest, AFileSavedUnderACommaLocaleLoadsUnderAPointLocale)
{
    {
        // Ends with the block, so the save runs under the comma locale and the load below under
        // the point locale again.
        LocaleScope comma(kComma);
        control.items["PUMP.FLOW.TRIM"]->value = "0,25";
        // Makes the next Config() call build an object that knows the comma as its separator.
        config.reset();
        Config().SaveToFile(dir.File("de.cfg"));
    }
    // Needed a second time: the object from the save still belongs to the comma locale. With a new
    // one, the 0,25 in the file is poked as 0.25.
    config.reset();
    control.items["PUMP.FLOW.TRIM"]->value = "0";
    Config().LoadFromFile(dir.File("de.cfg"));
    EXPECT_EQ(control.items["PUMP.FLOW.TRIM"]->pokes, std::vector<std::string>{"0.25"});
}

// Two lines of the file fail for different reasons: GHOST is not an item, and A.B.C is not a
// string and so may not be empty. The two good values come after them, so the pokes show how far
// each load got.
TEST_F(ConfigTest, FailingValuesAskWhetherToGoOn)
{
    const std::string file = "GHOST\t1\r\nA.B.C\t\r\nCONFIGURATION ID\tC2\r\nPUMP.FLOW.TRIM\t2\r\n";
    const auto question = [](const std::string& name) {
        return "Configuration Error: " + name +
               " does not exist or the value being loaded is invalid.  Continue loading?";
    };
    // With Yes to All the second failure is passed over silently, so one question is listed. With
    // Yes each failure asks again. After No the load throws and SaveValues is not sent.
    struct Case {
        const char* name;
        std::vector<int> answers;
        std::vector<std::string> questions;
        std::vector<std::string> pokes;
        bool saved;
    } cases[] = {
        {"Yes to All at the first refusal loads the rest and saves",
         {vcl::mrYesToAll},
         {"GHOST"},
         {"CONFIGURATION ID=C2", "PUMP.FLOW.TRIM=2"},
         true},
        {"Yes goes on and asks again at the empty non-string value",
         {vcl::mrYes, vcl::mrYes},
         {"GHOST", "A.B.C"},
         {"CONFIGURATION ID=C2", "PUMP.FLOW.TRIM=2"},
         true},
        {"No stops before SaveValues", {vcl::mrNo}, {"GHOST"}, {}, false},
        {"No at the second question keeps what was written", {vcl::mrYes, vcl::mrNo}, {"GHOST", "A.B.C"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once for the whole test, so each case renews the items and clears
        // the logs and the config itself. Pokes or boxes of an earlier case would otherwise be
        // counted again.
        SetUp();
        // GHOST has to be absent for the first line of the file to be refused.
        control.items.erase("GHOST");
        control.log.clear();
        boxes.log.clear();
        config.reset();
        dir.Write("in.cfg", file);
        // Answers are used up in the order given, one for each expected question.
        for (int a : c.answers)
            boxes.Answer(a);
        if (c.saved)
            Config().LoadFromFile(dir.File("in.cfg"));
        else
            EXPECT_THROW(Config().LoadFromFile(dir.File("in.cfg")), vcl::Exception);
        std::vector<std::string> asked;
        for (const auto& box : boxes.log) {
            EXPECT_EQ(box.buttons, vcl::mbYesNoYesToAll);
            EXPECT_EQ(box.kind, vcl::TMsgDlgType::mtWarning);
            asked.push_back(box.text);
        }
        std::vector<std::string> expected;
        for (const auto& n : c.questions)
            expected.push_back(question(n));
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(Pokes(), c.pokes);
        // The lock comes before the values, so the log has an entry to look at even when the
        // answer was No.
        EXPECT_EQ(control.log.back() == "SaveValues", c.saved);
        EXPECT_EQ(ProgressWindows(), 0);
        EXPECT_EQ(control.uses, 0);
        EXPECT_EQ(bar.texts.back(), "before");
    }
}

TEST_F(ConfigTest, ASyntaxErrorIsBoxedAndNothingReachesTheControl)
{
    dir.Write("in.cfg", "\r\n\r\nA.B.C 13\r\n");
    boxes.Answer(vcl::mrOk);
    EXPECT_THROW(Config().LoadFromFile(dir.File("in.cfg")), vcl::Exception);
    // Fatal, since the lines below index the first box.
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].kind, vcl::TMsgDlgType::mtError);
    EXPECT_EQ(boxes.log[0].text, "Configuration Error: Syntax error in configuration file " + dir.File("in.cfg") +
                                     "; line 1.\r\nConfiguration is not loaded.");
    EXPECT_TRUE(control.log.empty());
    EXPECT_EQ(bar.texts.back(), "before");
}

// The fake throws EAbort at the lock. That type must come out of the load unchanged, with the
// window and the status text cleaned up on the way.
TEST_F(ConfigTest, AFailedLockStopsTheLoadBeforeAnyWrite)
{
    dir.Write("in.cfg", "A.B.C\t13\r\n");
    control.failures["Shutdown"] = [] { throw vcl::EAbort(); };
    EXPECT_THROW(Config().LoadFromFile(dir.File("in.cfg")), vcl::EAbort);
    EXPECT_TRUE(Pokes().empty());
    EXPECT_EQ(ProgressWindows(), 0);
    EXPECT_EQ(bar.texts.back(), "before");
}

// The close is tried from inside the callback, while the window is up. The flag starts as false,
// so the test also fails if the callback is not called.
TEST_F(ConfigTest, TheProgressWindowRefusesTheUsersClose)
{
    dir.Write("in.cfg", "A.B.C\t13\r\n");
    bool stayed = false;
    // Builds the object first, because config is null until then. The later Config() call finds it
    // present and keeps the callback set here.
    Config();
    config->OnProgress = [&](TBConfigProgress& p) {
        p.Widget()->close();
        stayed = p.Showing();
    };
    Config().LoadFromFile(dir.File("in.cfg"));
    EXPECT_TRUE(stayed);
}

// Comma and point map to each other; any other character is an internal error. The tested values
// include the NUL, which stands for no separator at all.
TEST(ConfigLocale, OnlyCommaAndPointAreSeparators)
{
    EXPECT_EQ(TBAQuorbusConfig::OtherSeparator(','), '.');
    EXPECT_EQ(TBAQuorbusConfig::OtherSeparator('.'), ',');
    for (char separator : {'\'', ';', ' ', '\0'}) {
        // Shown as a number, because the NUL and the blank would be unreadable in a failure
        // message.
        SCOPED_TRACE(int(separator));
        try {
            TBAQuorbusConfig::OtherSeparator(separator);
            ADD_FAILURE() << "accepted";
        } catch (const vcl::Exception& e) {
            EXPECT_EQ(e.Message(), "Internal error: unrecognized DecimalSeparator");
        }
    }
    LocaleScope comma(kComma);
    // The temporary object is made after the scope has begun and therefore reports the comma.
    EXPECT_EQ(TBAQuorbusConfig().DecimalSeparator(), ',');
}

using commandtest::ScriptedFiles;

// The first half leaves the file dialogs without an answer. Each command then returns false and
// the control log stays empty. The second half gives a path and lets the same commands run
// through.
TEST_F(ConfigTest, TheCommandsAskForTheirFilesFirst)
{
    ScriptedFiles files;
    client::TCtrlConfiguration commands;
    EXPECT_FALSE(commands.Save(&control, &bar));
    EXPECT_FALSE(commands.Report(&control, &bar, 2));
    EXPECT_FALSE(commands.Load(&control, &bar));
    // Fatal, because the checks below index all three requests.
    ASSERT_EQ(files.requests.size(), 3u);
    EXPECT_EQ(files.requests[0].filter, "Configuration Files (*.cfg)|*.CFG|All File (*.*)|*.*");
    EXPECT_EQ(files.requests[0].defaultExt, "cfg");
    EXPECT_TRUE(files.requests[0].save);
    // Both saving commands ask before overwriting, while loading insists that the path and the
    // file exist.
    EXPECT_EQ(files.requests[0].options, vcl::ofOverwritePrompt | vcl::ofHideReadOnly);
    EXPECT_EQ(files.requests[1].filter, "Text Files (*.txt)|*.TXT|All File (*.*)|*.*");
    EXPECT_EQ(files.requests[1].defaultExt, "txt");
    EXPECT_TRUE(files.requests[1].save);
    EXPECT_EQ(files.requests[2].filter, "Configuration Files (*.cfg)|*.CFG|All File (*.*)|*.*");
    EXPECT_FALSE(files.requests[2].save);
    EXPECT_EQ(files.requests[2].options, vcl::ofHideReadOnly | vcl::ofPathMustExist | vcl::ofFileMustExist);
    EXPECT_EQ(files.requests[1].options, files.requests[0].options);
    EXPECT_TRUE(control.log.empty());

    // From here on each dialog returns this path, until it is changed for the next command.
    files.answer = dir.File("x.cfg");
    EXPECT_TRUE(commands.Save(&control, &bar));
    EXPECT_EQ(Slurp(dir.File("x.cfg")), "A.B.C\t12\r\nCONFIGURATION ID\tCFG-1\r\nPUMP.FLOW.TRIM\t0.25\r\n");
    files.answer = dir.File("x.txt");
    EXPECT_TRUE(commands.Report(&control, &bar, 3));
    EXPECT_EQ(Slurp(dir.File("x.txt")), "A.B.C\t12\r\nCONFIGURATION ID\tCFG-1\r\nPUMP.FLOW.TRIM\t0.250\r\n");
    files.answer = dir.File("x.cfg");
    // Loads the file that Save wrote above, so the saved form is proved to be readable. The log
    // then holds just the two commands of this load, as saving and reporting add nothing to it.
    EXPECT_TRUE(commands.Load(&control, &bar));
    EXPECT_EQ(control.log, (std::vector<std::string>{"Shutdown", "SaveValues"}));
}

} // namespace
