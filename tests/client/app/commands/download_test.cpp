// Application download against a fake control: the question, the steps of the progress window,
// the product check, the polls after begin, and what reaches the control when something fails.

#include "client/app/commands/bacontrolappdownload.h"
#include "client/app/commands/bprogressdialog.h"
#include "client/app/commands/ctrlapplication.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/progressbar.h"
#include "platform/vcl/ui/statusbar.h"
#include "tests/client/app/commands/fakecontrol.h"
#include "tests/client/app/commands/scriptedfiles.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/tempdir.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using client::TBAControlAppDownload;
using client::TBProgressDialog;
using commandtest::FakeControl;

namespace {

// The first box of a run that gets past the script check must carry exactly this text, because the
// first test compares it character for character.
const char* const kLockQuestion =
    "The I/O on the control must be locked in order to download software. Do you want to continue the download?";

// Addresses are hexadecimal, so 80000000 to 8000000F reaches the control as 2147483648 to
// 2147483663. The write announces four bytes and gives only two on its own line; the reader takes
// 03 and FF from the next line, and the control gets one write of 1 2 3 255.
const std::string kP100 = "product P-100\r\n"
                          "begin 80000000 8000000F\r\n"
                          "write 80000000 4 01 02\r\n"
                          "03 FF\r\n"
                          "end\r\n";

// Records every text a status bar is given.
class RecordingBar : public vcl::TCustomStatusBar {
public:
    using TCustomStatusBar::TCustomStatusBar;
    std::vector<std::string> texts;
    int PanelCount() const override { return 1; }
    std::string PanelText(int index) const override { return index == 0 && !texts.empty() ? texts.back() : ""; }
    // Keeps the whole history instead of the last text, so a test can check the order of the
    // messages. Texts for panels other than 0 are dropped, which matches PanelCount.
    void SetPanelText(int index, const std::string& text) override
    {
        if (index == 0)
            texts.push_back(text);
    }
};

// Each test queues its box answers first, in the order the boxes will come up, then scripts the
// control and calls Download. Afterwards it compares three records: the boxes shown, the calls the
// control logged and the status bar texts.
class DownloadTest : public ::testing::Test {
protected:
    // Runs one complete download and returns its result, which is true when the control may have
    // been changed. A fresh command object is used each time, while control, bar and boxes belong
    // to the fixture and carry their logs over to a second call in the same test.
    bool Download(const std::string& script)
    {
        dir.Write("app.scp", script);
        TBAControlAppDownload download;
        download.SetDevice(&control);
        download.StatusPanel().SetStatusBar(&bar);
        // The hook runs after the window is made and before the script's steps, so a test can use
        // it to plant probes in the control that look at the live window.
        download.OnDialogReady = [this](TBProgressDialog& d) {
            dialog = &d;
            if (onDialog)
                onDialog(d);
        };
        const bool changed = download.Download(dir.File("app.scp"));
        dialog = nullptr;
        return changed;
    }
    // Presses Cancel once the progress window is up.
    void CancelWhenShown()
    {
        // The click has to come from a timer because Download does not return while the window is
        // open. The timer keeps a reference to the window, so use this only with scripts that
        // leave the window waiting; one that closes by itself within 10 ms would be gone when the
        // click is due.
        onDialog = [](TBProgressDialog& d) {
            QTimer::singleShot(10, qApp, [&d] { QTest::mouseClick(d.CancelButton()->Widget(), Qt::LeftButton); });
        };
    }

    testsupport::TempDir dir;
    FakeControl control;
    RecordingBar bar{nullptr};
    vcltest::ScriptedDialogs boxes;
    TBProgressDialog* dialog = nullptr;
    std::function<void(TBProgressDialog&)> onDialog;
};

TEST_F(DownloadTest, AScriptRunsItsFourStepsAfterTheIOLockQuestion)
{
    boxes.Answer(vcl::mrYes);
    std::string bytes, max, position, product;
    // The entry for End does not throw here. The fake runs it as a probe before logging the call,
    // at the last moment when the labels and the bar can still be read, and the texts are copied
    // because the window is gone once Download returns.
    onDialog = [&](TBProgressDialog& d) {
        // Seen at the end statement, before the window closes.
        control.failures["End"] = [&] {
            bytes = d.BytesLabel()->Caption();
            product = d.ProductLabel()->Caption();
            max = std::to_string(d.ProgressBar()->Max());
            position = std::to_string(d.ProgressBar()->Position());
        };
    };
    EXPECT_TRUE(Download(kP100));
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, kLockQuestion);
    EXPECT_EQ(boxes.log[0].buttons, vcl::mbYesNo);
    EXPECT_EQ(boxes.log[0].kind, vcl::TMsgDlgType::mtWarning);
    EXPECT_EQ(control.log, (std::vector<std::string>{"Shutdown", "ProductID", "Begin 2147483648 2147483663",
                                                     "Write 2147483648 1 2 3 255", "End"}));
    EXPECT_EQ(bytes, "4");
    EXPECT_EQ(product, "P-100");
    EXPECT_EQ(max, "4");
    EXPECT_EQ(position, "1");
    // The bar is told about the file first, then that the control is not active while it is
    // locked, and at the end that it is active again.
    EXPECT_EQ(bar.texts, (std::vector<std::string>{"Reading in file.", "Not Active.", "Active."}));
}

TEST_F(DownloadTest, AProductMismatchAsksAndCancelWritesNothingAndReportsNoChange)
{
    control.productID = "P-200";
    // Yes answers the lock question and Cancel the mismatch box; swapping the two lines would give
    // each box the wrong answer.
    boxes.Answer(vcl::mrYes);
    boxes.Answer(vcl::mrCancel);
    EXPECT_FALSE(Download(kP100));
    ASSERT_EQ(boxes.log.size(), 2u);
    EXPECT_EQ(boxes.log[1].text, "The Product ID in the control does not match the Product ID in the download script. "
                                 "The controlID is : P-200  The script file Product ID is : P-100  Continuing could "
                                 "result in a failure to program the control. Ignore the problem and continue?");
    EXPECT_EQ(boxes.log[1].buttons, vcl::mbCancelIgnore);
    // The product is read only after the lock, so Shutdown is in the log even for a cancelled
    // download. No Begin follows it, and the result is false.
    EXPECT_EQ(control.log, (std::vector<std::string>{"Shutdown", "ProductID"}));
}

TEST_F(DownloadTest, IgnoringTheMismatchGoesOn)
{
    control.productID = "p-100"; // compared exactly
    boxes.Answer(vcl::mrYes);
    boxes.Answer(vcl::mrIgnore);
    EXPECT_TRUE(Download(kP100));
    EXPECT_EQ(control.log.back(), "End");
}

TEST_F(DownloadTest, ScriptErrorsAreBoxedAndNothingReachesTheControl)
{
    // The line number is that of the offending line: the begin address in the first case has seven
    // digits instead of eight, the second has a write where begin is due, and 1g in the third is
    // not a hexadecimal byte. An empty script has no line to blame and reports 0.
    struct Case {
        std::string script;
        std::string message; // after "Error in file: <path>"
    } cases[] = {
        {"product P\nbegin 0000000 00000001\n", " on line 2.  Error: Length of address incorrect"},
        {"product P\nwrite 00000000 1 01\n", " on line 2.  Error: Write command is before begin command."},
        {"product P\nbegin 00000000 00000001\nwrite 00000000 2 01 1g\n", " on line 3.  Error: Script File is corrupt"},
        {"", " on line 0.  Error: Script file is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The log grows over the rounds, so it is emptied for the count of one below to hold.
        boxes.log.clear();
        boxes.Answer(vcl::mrOk);
        EXPECT_FALSE(Download(c.script));
        // A single box, and that one the error, shows that the whole script is checked before the
        // lock question is asked.
        ASSERT_EQ(boxes.log.size(), 1u);
        EXPECT_EQ(boxes.log[0].kind, vcl::TMsgDlgType::mtError);
        EXPECT_EQ(boxes.log[0].text, "Error in file: " + dir.File("app.scp") + c.message);
        EXPECT_TRUE(control.log.empty());
    }
}

TEST_F(DownloadTest, AScriptThatCannotBeOpenedGetsItsBox)
{
    boxes.Answer(vcl::mrOk);
    // Built by hand because the fixture's Download would create the script. It also runs without a
    // status bar or a hook, so neither is required on this path.
    TBAControlAppDownload download;
    download.SetDevice(&control);
    EXPECT_FALSE(download.Download(dir.File("none.scp")));
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text,
              "Error in file: " + dir.File("none.scp") + " on line 0.  Error: No such file or directory");
    EXPECT_TRUE(control.log.empty());
}

TEST_F(DownloadTest, DecliningTheLockSendsNothing)
{
    boxes.Answer(vcl::mrNo);
    EXPECT_FALSE(Download(kP100));
    EXPECT_TRUE(control.log.empty());
    EXPECT_EQ(dialog, nullptr);
}

TEST_F(DownloadTest, AFailedLockStopsBeforeAnyWrite)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
    } cases[] = {
        {"refused", [] { throw vcl::Exception("TBAQuorbusControl.Shutdown: Shutdown Failed"); }},
        {"unanswered (its box was shown)", [] { throw vcl::EAbort(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake runs this before it logs the call, so a Shutdown that throws leaves the log
        // empty.
        control.failures["Shutdown"] = c.fail;
        boxes.Answer(vcl::mrYes);
        bool shown = false;
        onDialog = [&](TBProgressDialog&) { shown = true; };
        // EAbort derives from Exception, so one check covers both cases. Download must let either
        // one out to its caller instead of turning it into a false result.
        EXPECT_THROW(Download(kP100), vcl::Exception);
        EXPECT_FALSE(shown);
        EXPECT_TRUE(control.log.empty());
    }
}

TEST_F(DownloadTest, AfterBeginTheControlIsPolledUntilOnlineAndTheStatusBlinks)
{
    boxes.Answer(vcl::mrYes);
    // The queue holds 130 refusals and the fake answers true once it is empty, so the 131st
    // question is the first to succeed.
    control.online.assign(130, false);
    std::vector<std::string> status;
    // The status text is sampled inside each IsOnline call, before the answer is given. Entry 0
    // belongs to the check in begin, and entry n to poll n.
    onDialog = [&](TBProgressDialog& d) { control.onOnline = [&] { status.push_back(d.StatusBar()->PanelText(0)); }; };
    EXPECT_TRUE(Download(kP100));
    // One check right after begin, then one poll per WM_USER + 1 until the 131st answer is true.
    ASSERT_EQ(status.size(), 131u);
    EXPECT_EQ(status[0], "Initializing Control..."); // begin's own check
    EXPECT_EQ(status[100], "Initializing Control...");
    EXPECT_EQ(status[101], ""); // poll 101 cleared it
    EXPECT_EQ(status[110], "");
    EXPECT_EQ(status[111], "Initializing Control..."); // poll 111 showed it again
    EXPECT_EQ(control.log.back(), "End");
}

TEST_F(DownloadTest, WithoutAnEndTheWindowWaitsForCancel)
{
    boxes.Answer(vcl::mrYes);
    CancelWhenShown();
    // Without an end statement nothing closes the window, so the test would hang without the
    // planned Cancel. The result is still true, because begin and a write have already reached the
    // control.
    EXPECT_TRUE(Download("product P-100\nbegin 00000000 00000003\nwrite 00000000 2 01 02\n"));
    EXPECT_EQ(control.log, (std::vector<std::string>{"Shutdown", "ProductID", "Begin 0 3", "Write 0 1 2"}));
}

TEST_F(DownloadTest, AFailingWriteEndsItsStepAndNothingFollowsItUntilCancel)
{
    boxes.Answer(vcl::mrYes);
    boxes.Answer(vcl::mrOk); // the write's error
    // The fake throws before logging, so the failed write is missing from the log. The second
    // write and the end are missing too, because the error stops the chain of steps, and the
    // window stays until Cancel. Begin went through, so the download still counts as a change.
    control.failures["Write"] = [] {
        throw vcl::Exception("TBAQuorbusControl.WriteProgrammingMemory: WriteProgrammingMemory Failed.\rResult Code: "
                             "Addesss not on an even boundary");
    };
    CancelWhenShown();
    EXPECT_TRUE(Download("product P-100\nbegin 80000000 8000000F\nwrite 80000000 1 01\nwrite 80000001 1 02\nend\n"));
    ASSERT_EQ(boxes.log.size(), 2u);
    EXPECT_EQ(boxes.log[1].kind, vcl::TMsgDlgType::mtError);
    EXPECT_EQ(control.log, (std::vector<std::string>{"Shutdown", "ProductID", "Begin 2147483648 2147483663"}));
}

TEST_F(DownloadTest, EachDownloadMakesAndFreesItsOwnWindow)
{
    // Counts by window title, so the figure covers any download window left over from an earlier
    // run as well.
    const auto windows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->windowTitle() == "Download";
        return n;
    };
    EXPECT_EQ(windows(), 0);
    boxes.Answer(vcl::mrYes);
    int during = 0;
    onDialog = [&](TBProgressDialog&) { during = windows(); };
    Download(kP100);
    // Qt carries out a deleteLater only when its DeferredDelete event is delivered. Sending those
    // events here makes the count below independent of whether an event loop has run since.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(windows(), 0);
}

// The command object: its file dialog, and the windows switched off around the download.
using commandtest::ScriptedFiles;

// One command object goes through three stages: a cancelled file dialog, a full download, and a
// download whose lock fails. The chosen file name stays in the command, so the third stage loads
// again without asking.
TEST_F(DownloadTest, TheCommandAsksForAScriptAndSwitchesTheWindowsOffMeanwhile)
{
    ScriptedFiles files;
    client::TCtrlApplication command;
    EXPECT_FALSE(command.AskFile());
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].filter, "Application Script Files (*.scp)|*.SCP");
    EXPECT_EQ(files.requests[0].options,
              vcl::ofHideReadOnly | vcl::ofNoChangeDir | vcl::ofPathMustExist | vcl::ofFileMustExist);
    EXPECT_FALSE(files.requests[0].save);
    EXPECT_FALSE(command.Load(&control, &bar)); // no file: nothing
    EXPECT_TRUE(control.log.empty());

    dir.Write("app.scp", kP100);
    files.answer = dir.File("app.scp");
    ASSERT_TRUE(command.AskFile());
    EXPECT_EQ(command.FileName(), dir.File("app.scp"));
    std::vector<bool> switches;
    command.EnableInterface = [&](bool on) { switches.push_back(on); };
    boxes.Answer(vcl::mrYes);
    EXPECT_TRUE(command.Load(&control, &bar));
    EXPECT_EQ(switches, (std::vector<bool>{false, true}));
    EXPECT_EQ(bar.texts.back(), "Active.");

    control.failures["Shutdown"] = [] { throw vcl::Exception("TBAQuorbusControl.Shutdown: Shutdown Failed"); };
    boxes.Answer(vcl::mrYes);
    // Emptied so that the last check sees only the failing run. The windows must be switched on
    // again even when Load leaves by an exception, or the program would stay disabled.
    switches.clear();
    EXPECT_THROW(command.Load(&control, &bar), vcl::Exception);
    EXPECT_EQ(switches, (std::vector<bool>{false, true}));
}

} // namespace
