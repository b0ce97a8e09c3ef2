// The dial, connect and disconnect dialogs on the scripted telephony provider, with driven time.

#include "dialogs_fixture.h"

#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/condlg.h"
#include "server/app/dialogs/dialdialog.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/disconnectdlg.h"
#include "server/app/dialogs/readsymbdlg.h"
#include "server/link/tapi/ctapiline.h"
#include "tests/support/simmodem.h"

#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace dialogstest;
using namespace dlg;
using tapi::DWORD;
using tapi::LONG;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs the connect, disconnect, dial and symbol-reading dialogs through whole calls and checks
// their texts, results and effect on the document. A test scripts the provider first, then lets
// the document prepare a line and a call, then builds the dialog and acts inside RunModal, where
// it emits call states and pumps messages. The dialogs' delays pass only when Advance moves the
// driven tick. The later tests remove the scripted provider and read modems.ini instead, with a
// locked terminal or a simulated modem at the other end.
class Modem : public Dialogs {
protected:
    // Borrowed from the smart pointer in tapiInstance's device list, so it is good only while that
    // instance lives.
    CTAPIDevice* device = nullptr;
    linktapitest::Recorder recorder;

    // The locations are written before StartTapi, so they are in place when telephony starts. The
    // number lies in area 206 while the current location is in 425, which makes each dial a
    // long-distance one.
    void SetUp() override
    {
        Dialogs::SetUp();
        dir.Write("telephony.ini", kLocations);
        StartTapi({linktapitest::Modem("Office Modem")});
        device = tapiInstance->GetDevices().at(0).get();
        doc.fields.port = ComPort::Modem;
        doc.fields.countryCode = 1;
        doc.fields.areaCode = "206";
        doc.fields.number = "5550100";
    }
    std::string Progress(CConnectDlg& d) const { return Text(d.GetDlgItem(IDC_CALL_PROGRESS)); }
    // Pumps the telephony messages that are already queued.
    static void Deliver() { win::PumpMessages(); }
};

} // namespace

TEST_F(Modem, ConnectShowsTheProgressAndEndsOkElevenAndAHalfSecondsAfterConnected)
{
    // No states are scripted: the test completes the request and emits each state by hand, so that
    // it can read the progress text between two steps.
    fake->ScriptCall({0, 0, {}, true});
    doc.PrepareCall(device);
    CConnectDlg dialog(doc, device);
    std::vector<std::string> seen;
    const int result = RunModal(dialog, [&] {
        EXPECT_EQ(Text(dialog.GetDlgItem(IDC_CALL_DEVICE)), "Office Modem");
        EXPECT_THAT(Text(dialog.GetDlgItem(IDC_CALL_NUMBER)), HasSubstr("5550100"));
        EXPECT_EQ(Progress(dialog), "Off hook.  Waiting for dial tone  ...");
        EXPECT_EQ(dialog.Item<afx::CAnimateCtrl>(IDC_CALL_ANIMATION)->GetClip(), IDR_CLIP_DIALING);
        // A failed ASSERT leaves only this lambda. RunModal then finds the dialog still open,
        // reports it and ends it, so the test cannot hang.
        ASSERT_EQ(fake->Dials().size(), 1u);
        const auto dial = fake->Dials()[0];
        // The long-distance rule 1FG of the current location gives 1, then 206, then 5550100.
        EXPECT_EQ(dial.dialable, "12065550100");
        fake->Complete(dial.requestId, 0);
        // An emitted state reaches the dialog only when messages are pumped, so each one is
        // delivered before the text is read.
        for (DWORD state : {tapi::LINECALLSTATE_DIALING, tapi::LINECALLSTATE_PROCEEDING, tapi::LINECALLSTATE_RINGBACK,
                            tapi::LINECALLSTATE_CONNECTED}) {
            fake->EmitState(dial.callId, state);
            Deliver();
            seen.push_back(Progress(dialog));
        }
        EXPECT_EQ(dialog.Item<afx::CAnimateCtrl>(IDC_CALL_ANIMATION)->GetClip(), IDR_CLIP_RINGBACK);
        // Steps of 1499 and 1, then 9999 and 1, put a check just before each deadline: 1500 ms of
        // "Connected" and 10000 ms of waiting, 11.5 seconds in all.
        Advance(1499);
        EXPECT_EQ(Progress(dialog), "Connected");
        Advance(1);
        EXPECT_EQ(Progress(dialog), "Waiting for remote modem to initialize ...");
        Advance(9999);
        EXPECT_TRUE(dialog.isVisible()) << "ended before the remote modem had its ten seconds";
        // The dialog no longer listens once connected.
        fake->EmitState(dial.callId, tapi::LINECALLSTATE_BUSY);
        Deliver();
        EXPECT_EQ(Progress(dialog), "Waiting for remote modem to initialize ...");
        Advance(1);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_THAT(seen, ElementsAre("Dialing ...", "Waiting to connect ...", "Waiting for answer ...", "Connected"));
    // The document owns the call and goes on using it after the dialog has ended, so success must
    // not destroy it.
    EXPECT_NE(doc.call, nullptr) << "a connected call was destroyed";
    EXPECT_TRUE(fake->Drops().empty());
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Modem, BusyAndSpecialInfoWaitForCancelOrIdle)
{
    // Busy and special information have no time limit of their own. Only Cancel ends the dialog,
    // or an idle state followed by another 1.5 seconds; both return IDCANCEL.
    struct Case {
        DWORD state;
        const char* text;
        bool idleAfter; // else the user cancels
    } cases[] = {
        {tapi::LINECALLSTATE_BUSY, "Line busy", false},
        {tapi::LINECALLSTATE_SPECIALINFO, "Could not connect", false},
        {tapi::LINECALLSTATE_BUSY, "Line busy", true},
    };
    for (const auto& c : cases) {
        fake->ScriptCall({0, 0, {{tapi::LINECALLSTATE_DIALING, 0}, {c.state, 0}}});
        doc.PrepareCall(device);
        CConnectDlg dialog(doc, device);
        const int result = RunModal(dialog, [&] {
            Deliver();
            EXPECT_EQ(Progress(dialog), c.text);
            // Two minutes, far beyond the dialog's other delays, to show that no timer is running
            // in this state.
            Advance(120000);
            EXPECT_EQ(Progress(dialog), c.text);
            EXPECT_TRUE(dialog.isVisible());
            if (c.idleAfter) {
                // The newest dial is the one of this row; the rows share one provider.
                fake->EmitState(fake->Dials().back().callId, tapi::LINECALLSTATE_IDLE);
                Deliver();
                EXPECT_EQ(Progress(dialog), "Call Dropped.");
                Advance(1499);
                EXPECT_TRUE(dialog.isVisible());
                Advance(1);
            } else {
                QTest::mouseClick(dialog.Item<QPushButton>(IDCANCEL), Qt::LeftButton);
            }
        });
        EXPECT_EQ(result, IDCANCEL) << c.text;
        // Cancel does not hang up: the document's closing does.
        EXPECT_NE(doc.call, nullptr) << c.text;
        EXPECT_TRUE(fake->Drops().empty()) << c.text;
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Modem, AModemInUseShowsSoForASecondAndAHalfWithoutACall)
{
    // The dial fails at once here instead of in a later completion. This one error is shown as
    // progress text and not in a message box.
    fake->Fail(tapi::Op::MakeCall, tapi::LINEERR_CALLUNAVAIL);
    doc.PrepareCall(device);
    CConnectDlg dialog(doc, device);
    const int result = RunModal(dialog, [&] {
        EXPECT_EQ(Progress(dialog), "Modem is in use by another application");
        // The call is already gone while the dialog is still showing its text, so nothing the
        // dialog does from here on may use the call.
        EXPECT_EQ(doc.call, nullptr);
        Advance(1499);
        EXPECT_TRUE(dialog.isVisible());
        Advance(1);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Counts only DestroyCall on a call that exists; the reset inside PrepareCall does not add to
    // it.
    EXPECT_EQ(doc.destroyedCalls, 1);
    EXPECT_TRUE(fake->Dials().empty());
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Modem, EachFailedDialIsReportedAndDestroysTheCall)
{
    // Unlike LINEERR_CALLUNAVAIL, these errors bring up one message box that contains the error's
    // name, and the dialog does not stay to show a progress text.
    for (LONG error : {tapi::LINEERR_OPERATIONFAILED, tapi::LINEERR_INVALADDRESS, tapi::LINEERR_NOMEM,
                       tapi::LINEERR_RESOURCEUNAVAIL}) {
        boxes.texts.clear();
        doc.destroyedCalls = 0;
        fake->Fail(tapi::Op::MakeCall, error);
        doc.PrepareCall(device);
        CConnectDlg dialog(doc, device);
        // Called without a script, because the failed dial ends the dialog by itself. RunModal's
        // guard is missing here, so a dialog that stayed open would block the test.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << error;
        ASSERT_EQ(boxes.texts.size(), 1u) << error;
        EXPECT_THAT(boxes.texts[0], HasSubstr("TAPI error:")) << error;
        EXPECT_THAT(boxes.texts[0], HasSubstr(tapi::LineErrorName(error))) << error;
        EXPECT_EQ(doc.call, nullptr) << error;
        EXPECT_EQ(doc.destroyedCalls, 1) << error;
    }
    EXPECT_TRUE(fake->Dials().empty());
}

TEST_F(Modem, AFailedCompletionIsReportedFromTheDialogAndLeavesTheCall)
{
    // The request is accepted and its completion then carries the error. In contrast to a dial
    // that fails at once, the call object stays with the document.
    fake->ScriptCall({0, tapi::LINEERR_OPERATIONFAILED, {}});
    doc.PrepareCall(device);
    CConnectDlg dialog(doc, device);
    // The script only pumps: handling the failed completion must show the message and end the
    // dialog.
    const int result = RunModal(dialog, [&] { Deliver(); });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_THAT(boxes.texts[0], HasSubstr("condlg(235)"));
    EXPECT_NE(doc.call, nullptr);
    EXPECT_EQ(doc.destroyedCalls, 0);
}

TEST_F(Modem, CancellingTheReconfigureQuestionEndsSilently)
{
    // Set before PrepareCall opens the line, since that is when the line has to see the other
    // call.
    fake->SetForeignCalls(device->GetDeviceId(), 1);
    doc.PrepareCall(device); // the line sees an active call, so a dial asks first
    // The answer must be waiting before DoModal, because the question comes up while the dialog
    // starts its dial.
    boxes.Answer(IDCANCEL);
    CConnectDlg dialog(doc, device);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_THAT(boxes.texts[0], HasSubstr("reconfigure a device that is already in use"));
    // Declining the question also destroys the call, though no dial was made and no error is
    // reported.
    EXPECT_EQ(doc.call, nullptr);
    EXPECT_TRUE(fake->Dials().empty());
}

TEST_F(Modem, ACompletionOrStateAfterTheDialogEndedReachesNobody)
{
    // The completion is held back, so the user can cancel while the request is still pending.
    fake->ScriptCall({0, 0, {}, true});
    doc.PrepareCall(device);
    {
        // The inner block destroys the dialog before the late messages arrive. A callback still
        // registered for it would then reach a dead object.
        CConnectDlg dialog(doc, device);
        EXPECT_EQ(RunModal(dialog, [&] { QTest::mouseClick(dialog.Item<QPushButton>(IDCANCEL), Qt::LeftButton); }),
                  IDCANCEL);
    }
    ASSERT_EQ(fake->Dials().size(), 1u);
    const auto dial = fake->Dials()[0];
    // Both messages would have a visible effect on a listening dialog: the failure a message box,
    // the idle state a timed end. The 5000 ms below outlast the 1500 ms that follow an idle state.
    fake->Complete(dial.requestId, tapi::LINEERR_OPERATIONFAILED);
    fake->EmitState(dial.callId, tapi::LINECALLSTATE_IDLE);
    Deliver();
    Advance(5000);
    EXPECT_TRUE(boxes.texts.empty()) << "the ended dialog reported a completion";

    // A second dialog on a new call of the same document is not disturbed by the first.
    fake->ScriptCall({0, 0, {{tapi::LINECALLSTATE_CONNECTED, 0}}});
    // Replaces the call and line of the cancelled dialog, so the second dialog starts from a fresh
    // pair.
    doc.PrepareCall(device);
    CConnectDlg second(doc, device);
    EXPECT_EQ(RunModal(second,
                       [&] {
                           Deliver();
                           // Two steps are needed. Advance moves the clock first and pumps
                           // afterwards, so the ten-second wait begins only once the first 1500 ms
                           // have been handled.
                           Advance(1500);
                           Advance(10000);
                       }),
              IDOK);
}

TEST_F(Modem, DisconnectHangsUpAndStaysASecond)
{
    // Both rows expect 1: a hang-up that fails ends the dialog in the same way and after the same
    // second as one that works.
    struct Case {
        bool failDrop;
        int result;
    } cases[] = {{false, 1}, {true, 1}};
    for (const auto& c : cases) {
        // Clears the error the failing row sets, so that each row starts with a working drop
        // whatever the order of the rows.
        fake->Fail(tapi::Op::Drop, 0);
        fake->ScriptCall({0, 0, {{tapi::LINECALLSTATE_CONNECTED, 0}}});
        doc.PrepareCall(device);
        // Dials directly on the document's call, without a connect dialog. The lambda builds the
        // address and is called on the spot.
        doc.call->MakeCall(&recorder.result, [&] {
            CTAPIAddress a(device);
            a.SetCountryCode(1);
            a.SetAreaCode("206");
            a.SetNumber("5550100");
            return a;
        }());
        Deliver();
        ASSERT_EQ(doc.call->GetCallState(), tapi::LINECALLSTATE_CONNECTED);
        // Set only after the call is connected, so the failure meets the dialog's own drop and
        // nothing before it.
        if (c.failDrop)
            fake->Fail(tapi::Op::Drop, tapi::LINEERR_OPERATIONFAILED);
        // The list of drops grows over the rows, so the check below compares with the count taken
        // here: one more for a working drop, none for a failing one.
        const auto drops = fake->Drops().size();
        CDisconnectDlg dialog(doc);
        const int result = RunModal(dialog, [&] {
            EXPECT_EQ(dialog.Item<afx::CAnimateCtrl>(IDC_CALL_ANIMATION)->GetClip(), IDR_CLIP_HANGUP);
            Deliver();
            Advance(999);
            EXPECT_TRUE(dialog.isVisible());
            Advance(1);
        });
        EXPECT_EQ(result, c.result) << c.failDrop;
        EXPECT_EQ(fake->Drops().size(), drops + (c.failDrop ? 0 : 1)) << c.failDrop;
        EXPECT_TRUE(boxes.texts.empty()) << "a hang-up failure was shown";
    }
}

TEST_F(Modem, TheDialDialogShowsTheLinkAndTheNumberForTheCurrentLocation)
{
    // Mode 9 is not a known mode: it is shown as Point-to-Point and stored as 0. The rates of
    // codes 8, 11, 14 and 15 are shown here, although the link settings dialog never offers them.
    struct Case {
        std::uint32_t mode, baudCode;
        const char* modeText;
        const char* rate;
    } cases[] = {
        {0, 3, "Point-to-Point", "1200"},   {1, 13, "Multidrop", "115200"},      {0, 8, "Point-to-Point", "14400"},
        {0, 11, "Point-to-Point", "56000"}, {0, 14, "Point-to-Point", "128000"}, {0, 15, "Point-to-Point", "256000"},
        {9, 0, "Point-to-Point", "110"},
    };
    for (const auto& c : cases) {
        doc.fields.mode = c.mode;
        doc.fields.baudCode = c.baudCode;
        CDialDialog dialog(doc, device);
        const int result = RunModal(dialog, [&] {
            EXPECT_EQ(Text(dialog.GetDlgItem(IDC_DIAL_DEVICE)), "Office Modem");
            EXPECT_EQ(Text(dialog.GetDlgItem(IDC_DIAL_MODE)), c.modeText) << c.mode;
            EXPECT_EQ(Text(dialog.GetDlgItem(IDC_DIAL_BAUD)), c.rate) << c.baudCode;
            EXPECT_THAT(Text(dialog.GetDlgItem(IDC_DIAL_NUMBER)), HasSubstr("5550100"));
            // The Change button appears only when the constructor's third argument is true, as in
            // the test of that button.
            EXPECT_FALSE(dialog.GetDlgItem(IDC_DIAL_CHANGE)->isVisible());
            auto* locations = dialog.Item<afx::CComboBox>(IDC_LOCATION_LIST);
            // Stops the script when nothing is selected, so that the next line never asks for the
            // text of item -1.
            ASSERT_GE(locations->GetCurSel(), 0);
            EXPECT_EQ(locations->GetLBText(locations->GetCurSel()), tapiInstance->GetCurrentLocation(false)->GetName());
            QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(doc.fields.mode, c.mode > 1 ? 0u : c.mode);
    }
}

TEST_F(Modem, ReadingSymbolsShowsAModelessWindowWithItsClip)
{
    ReadSymbDlg dialog;
    // Show returns at once and starts no modal loop, so the test looks at the window directly and
    // needs no script.
    ASSERT_TRUE(dialog.Show());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsModal());
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Reading control information...");
    auto* clip = dialog.Item<afx::CAnimateCtrl>(IDC_READ_ANIMATION);
    EXPECT_EQ(clip->GetClip(), IDR_CLIP_READING);
    EXPECT_TRUE(clip->IsPlaying());
    // More than one frame shows that a real animation was loaded, not merely a clip number stored.
    EXPECT_GT(clip->GetFrameCount(), 1);
}

TEST_F(Modem, ChoosingALocationMakesItCurrentAtOnceEvenWhenTheDialIsCancelled)
{
    CDialDialog dialog(doc, device);
    std::string before, after;
    const int result = RunModal(dialog, [&] {
        before = Text(dialog.GetDlgItem(IDC_DIAL_NUMBER));
        auto* locations = dialog.Item<afx::CComboBox>(IDC_LOCATION_LIST);
        EXPECT_EQ(locations->GetLBText(locations->GetCurSel()), "Redmond");
        locations->setCurrentIndex(locations->FindStringExact(-1, "London")); // as the user chooses
        after = Text(dialog.GetDlgItem(IDC_DIAL_NUMBER));
        QTest::mouseClick(dialog.Item<QPushButton>(IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The choice outlives Cancel, because choosing the item already changed the current location.
    EXPECT_EQ(tapiInstance->GetCurrentLocation(true)->GetName(), "London");
    // The area code and number are the same from both places and only what precedes them changes:
    // Redmond dials by its long-distance rule 1FG, London by its international rule 00EFG.
    EXPECT_THAT(before, HasSubstr("2065550100"));
    EXPECT_THAT(after, HasSubstr("2065550100"));
    EXPECT_NE(before, after) << "the number was not translated for the new location";
}

TEST_F(Modem, ChangeRunsTheModemSettingsAndWritesTheDefaults)
{
    // With a highest port of 0 no serial port is offered, which leaves the modem as the only item.
    SetSetting("MaxComPortNumber", 0);
    CDialDialog dialog(doc, device, true);
    std::vector<std::string> offered;
    const int result = RunModal(dialog, [&] {
        EXPECT_TRUE(dialog.GetDlgItem(IDC_DIAL_CHANGE)->isVisible());
        // Queued before the click on Change, because that click opens a second modal dialog and
        // returns only when it has closed. The inner script finds that dialog as the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto* options = dynamic_cast<afx::CDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            ASSERT_EQ(options->GetResourceId(), IDD_NET_OPTIONS);
            auto* ports = options->Item<afx::CComboBox>(IDC_PORT_LIST);
            for (int i = 0; i < ports->GetCount(); ++i)
                offered.push_back(ports->GetLBText(i));
            auto* modes = options->Item<afx::CComboBox>(IDC_MODE_LIST);
            modes->setCurrentIndex(modes->FindStringExact(-1, "Multidrop"));
            QTest::mouseClick(options->Item<QPushButton>(IDOK), Qt::LeftButton);
        });
        QTest::mouseClick(dialog.Item<QPushButton>(IDC_DIAL_CHANGE), Qt::LeftButton);
        // Read after the inner dialog has closed with OK: the outer one must have taken over the
        // new mode.
        EXPECT_EQ(Text(dialog.GetDlgItem(IDC_DIAL_MODE)), "Multidrop");
        QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_THAT(offered, ElementsAre("Office Modem"));
    EXPECT_EQ(doc.fields.mode, 1u);
    EXPECT_EQ(Setting("Mode"), 1);
    // Only the mode was changed, but the rate is written to the defaults along with it.
    EXPECT_EQ(Setting("BaudRate"), 3);
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(dialog.GetDevice(), device);
}

// The AT-modem provider on a terminal another process holds: the dial meets the port in use.
TEST_F(Dialogs, AModemPortHeldElsewhereAsksFirstThenShowsTheModemInUse)
{
    // A terminal stands in for the modem's port, so that another process can lock it.
    Pty port;
    QProcess holder;
    // flock runs the echo only once it has the lock, so the first output proves that the port is
    // held. The sleep then keeps it held during both rows.
    holder.start("flock", {"-x", QString::fromStdString(port.Slave()), "-c", "echo held; exec sleep 60"});
    ASSERT_TRUE(holder.waitForReadyRead(20000)) << "flock did not take the port";
    dir.Write("modems.ini", "[modem]\nname=Held Modem\ndevice=" + port.Slave() + "\ninit=ATZ\n");
    // Takes the scripted provider away before Start, so that the modem comes from the modems.ini
    // written above.
    tapi::SetProvider(nullptr);
    Start();
    doc.tapi = tapiInstance.get();
    ASSERT_EQ(tapiInstance->GetDevices().size(), 1u);
    CTAPIDevice* device = tapiInstance->GetDevices()[0].get();
    doc.fields.countryCode = 1;
    doc.fields.areaCode = "206";
    doc.fields.number = "5550100";
    // OK goes on to the dial, which finds the port taken and shows that for 1.5 seconds. Cancel
    // ends the dialog before there is any progress to show, hence the null text and the plain
    // DoModal.
    struct Case {
        int answer; // to the reconfigure question
        const char* progress;
    } cases[] = {{IDOK, "Modem is in use by another application"}, {IDCANCEL, nullptr}};
    for (const auto& c : cases) {
        boxes.texts.clear();
        boxes.Answer(c.answer);
        doc.PrepareCall(device);
        CConnectDlg dialog(doc, device);
        int result;
        if (c.progress) {
            result = RunModal(dialog, [&] {
                EXPECT_EQ(Text(dialog.GetDlgItem(IDC_CALL_PROGRESS)), c.progress);
                Advance(1500);
            });
        } else {
            result = dialog.DoModal();
        }
        EXPECT_EQ(result, IDCANCEL) << c.answer;
        // The question is the only box in both rows; the port in use is told by the progress text
        // alone.
        ASSERT_EQ(boxes.texts.size(), 1u) << "only the question: " << c.answer;
        EXPECT_THAT(boxes.texts[0], HasSubstr("already in use"));
        EXPECT_EQ(doc.call, nullptr) << c.answer;
    }
    holder.kill();
    holder.waitForFinished();
}

// The connect and disconnect dialogs against tools/simmodem through the AT-modem provider.
class SimModemDialogs : public Dialogs {
protected:
    std::unique_ptr<testsupport::SimModem> modem;
    CTAPIDevice* device = nullptr;

    void SetUp() override
    {
        Dialogs::SetUp();
        // Started first because its path goes into modems.ini. The busy number is written as it is
        // dialed: 1, area 206 and 5550001 give 12065550001.
        modem = std::make_unique<testsupport::SimModem>(
            std::vector<std::string>{"--guard", "50", "--number", "12065550001=BUSY"});
        ASSERT_FALSE(modem->Path().empty());
        dir.Write("modems.ini", "[modem]\nname=Sim Modem\ndevice=" + modem->Path() +
                                    "\ninit=ATZ\ninit-timeout=3000\nanswer-timeout=5000\nguard-time=60\n");
        tapi::SetProvider(nullptr);
        Start();
        doc.tapi = tapiInstance.get();
        ASSERT_EQ(tapiInstance->GetDevices().size(), 1u);
        device = tapiInstance->GetDevices()[0].get();
        doc.fields.countryCode = 1;
        doc.fields.areaCode = "206";
    }
    // The base class goes first, so the call and the line are closed while the simulated modem is
    // still there.
    void TearDown() override
    {
        Dialogs::TearDown();
        modem.reset();
    }
    std::string Progress(CConnectDlg& d) const { return Text(d.GetDlgItem(IDC_CALL_PROGRESS)); }
};

TEST_F(SimModemDialogs, ConnectThenDisconnectHangsTheModemUp)
{
    doc.fields.number = "5550100";
    doc.PrepareCall(device);
    CConnectDlg connect(doc, device);
    const int result = RunModal(connect, [&] {
        // The modem answers in its own time, which Advance does not control, so the script pumps
        // until the text appears. Only the dialog's delays after that are driven.
        const bool connected = linktapitest::PumpUntil([&] { return Progress(connect) == "Connected"; });
        ASSERT_TRUE(connected) << "last progress: " << Progress(connect);
        Advance(1500);
        EXPECT_EQ(Progress(connect), "Waiting for remote modem to initialize ...");
        Advance(10000);
    });
    EXPECT_EQ(result, IDOK);
    // Checks the modem's own record, so the call is known to have reached it with the full number.
    EXPECT_TRUE(modem->WaitFor("DIAL 12065550100 CONNECT"));
    ASSERT_NE(doc.call, nullptr);

    CDisconnectDlg disconnect(doc);
    const int hungUp = RunModal(disconnect, [&] {
        // Waits until the call has given up its handle before the second passes. Advancing at once
        // would let the dialog end while the hang-up is still under way.
        ASSERT_TRUE(linktapitest::PumpUntil([&] { return doc.call->GetHandle() == 0; }));
        Advance(1000);
    });
    EXPECT_EQ(hungUp, 1);
    EXPECT_TRUE(modem->WaitFor("HANGUP ATH")) << "the modem was not hung up";
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SimModemDialogs, ABusyNumberKeepsLineBusyUntilCancel)
{
    // With the prefix and area code this becomes the number the simulated modem was told to report
    // as busy.
    doc.fields.number = "5550001";
    doc.PrepareCall(device);
    CConnectDlg connect(doc, device);
    const int result = RunModal(connect, [&] {
        ASSERT_TRUE(linktapitest::PumpUntil([&] { return Progress(connect) == "Line busy"; }))
            << "last progress: " << Progress(connect);
        Advance(60000);
        EXPECT_EQ(Progress(connect), "Line busy");
        QTest::mouseClick(connect.Item<QPushButton>(IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Cancelling leaves the busy call with the document, just as on the scripted provider.
    EXPECT_NE(doc.call, nullptr);
}
