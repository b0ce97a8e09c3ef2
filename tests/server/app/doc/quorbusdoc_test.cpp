// The network document in the server program's frame, on the simulated control: new links,
// topics, renames, failed controls, scans that find nothing, statistics and closing.

#include "platform/afx/commandids.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/dialogcontrols.h"
#include "platform/comm/portmap.h"
#include "platform/win/dde.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/tick.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/erroroptions.h"
#include "server/app/dialogs/netoptions.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/doc/networktemplate.h"
#include "server/app/mainframe.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/quorbusapp.h"
#include "server/app/statisticsdialog.h"
#include "server/app/view/quorbusview.h"
#include "server/dde/quorbusddetopic.h"
#include "server/link/net/connection.h"
#include "server/link/tapi/ctapicall.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/qtapplication.h"
#include "tests/support/quietloop.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/simmodem.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <memory>

namespace {

using namespace dlg;
using testsupport::SimctlProcess;

// Dialogs and views need a Qt application object, so it is registered before the tests start;
// GoogleTest owns the environment.
const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Runs the real application object, frame and documents against simulator processes. Message boxes
// go to the scripted presenter, while Qt dialogs are filled in by timers that the tests queue
// beforehand.
class NetworkDocument : public testing::Test {
protected:
    // The environment comes first so that the application reads and writes its profile in the
    // temporary directory. The port limit and the template factory have to be in place before
    // Start() runs InitInstance.
    void SetUp() override
    {
        ::setenv("QB_REGISTRY_USER", (m_dir.Path() + "/user.reg").c_str(), 1);
        ::setenv("QB_SHOWWINDOW", "0", 1);
        RegisterDialogArt();
        app = std::make_unique<CQuorbusApp>();
        app->SetRegistryKey("Brenmar");
        Set("MaxComPortNumber", 2);
        app->m_makeTemplate = [] {
            return std::make_unique<afx::CDocTemplate>(
                129, kNetworkDocString, [] { return std::make_unique<CQuorbusDoc>(); }, nullptr,
                [] { return std::make_unique<CQuorbusView>(); });
        };
    }
    void TearDown() override
    {
        // The application goes first, along with documents a test left open, while the port paths
        // and the registry location are still set.
        app.reset();
        comm::ClearComPortPaths();
        ::unsetenv("QB_REGISTRY_USER");
    }
    void Set(const char* key, int value) { app->WriteProfileInt("Default Settings", key, value); }
    // The default of -99 is a value the tests do not store, so a missing key can be told from a
    // stored 0.
    int Get(const char* key) { return app->GetProfileInt("Default Settings", key, -99); }
    void Start() { ASSERT_TRUE(app->InitInstance()); }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    DdeTopic* Topic(const std::string& name) { return Frame().GetDdeServer().FindTopic(name); }

    // File New with the link settings answered: the port, the mode, OK (or Cancel).
    CQuorbusDoc* New(const std::string& port, const std::string& mode, bool ok = true)
    {
        // Queued before the document is opened, because opening blocks in the dialog's own event
        // loop and this runs inside that loop. Capturing the parameters by reference is sound for
        // the same reason: this function has not returned while the dialog is up.
        QTimer::singleShot(0, [&, ok] {
            auto* dialog = dynamic_cast<CNetOptions*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no link settings dialog";
                return;
            }
            auto* ports = dialog->Item<afx::CComboBox>(IDC_PORT_LIST);
            // The ports and the speed are noted before anything is chosen, so tests can check what
            // the dialog offered by itself.
            shownPorts.clear();
            for (int i = 0; i < ports->GetCount(); ++i)
                shownPorts.push_back(ports->itemText(i).toStdString());
            shownBaud = dialog->Item<afx::CComboBox>(IDC_BAUD_LIST)->currentText().toStdString();
            ports->setCurrentIndex(ports->FindStringExact(-1, port));
            auto* modes = dialog->Item<afx::CComboBox>(IDC_MODE_LIST);
            modes->setCurrentIndex(modes->FindStringExact(-1, mode));
            QTest::mouseClick(dialog->Item<QPushButton>(ok ? IDOK : IDCANCEL), Qt::LeftButton);
        });
        // The empty path asks for a new document. The call returns once the dialog is answered,
        // with the scan still running, and gives null when the dialog was cancelled.
        return dynamic_cast<CQuorbusDoc*>(app->GetDocTemplates().front()->OpenDocumentFile({}));
    }

    // Runs the messages until done holds; the document's clock moves (500 ms at a time) only
    // while nothing has arrived for 50 ms, so a reply is never overtaken by its time-out.
    bool RunUntil(CQuorbusDoc*& doc, const std::function<bool()>& done, int realMs = 30000)
    {
        // The clock is driven by hand, so time-outs pass without real waiting; realMs bounds the
        // wait in real time if done never holds.
        return testsupport::RunQuietTime(
            done,
            [&] {
                // A message handled in between may have closed and deleted the document, so the
                // pointer is checked against the open documents before it is used.
                if (doc && Open(doc))
                    doc->OnClockTick(500);
            },
            realMs);
    }
    bool Open(CQuorbusDoc* doc)
    {
        // Compares pointer values without touching the document, so it may be asked about one that
        // has been deleted.
        const auto& docs = app->GetDocTemplates().front()->GetDocuments();
        return std::find(docs.begin(), docs.end(), doc) != docs.end();
    }
    // Oldest first, so back() is the message shown last.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& shown : screen.History())
            texts.push_back(shown.layout.text);
        return texts;
    }

    testsupport::TempDir m_dir{"qbdoc"};
    // Declared before the application, so it is still there when the application's destruction
    // shows a message. Answers queued on it are used by the modal boxes that follow.
    ScriptedMsgBoxPresenter screen;
    std::unique_ptr<CQuorbusApp> app;
    std::vector<std::string> shownPorts;
    std::string shownBaud;
};

TEST_F(NetworkDocument, NewPointToPointOffersTheControlAsNet1Pump)
{
    // The sample values give this control the name PUMP; simulators started without them answer as
    // SIM.
    SimctlProcess sim(sim::Values(SimctlProcess::SampleValues()));
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(shownBaud, "1200");
    EXPECT_EQ(shownPorts.front(), "Communications Port COM1");
    EXPECT_EQ(Get("Mode"), 0);
    // The profile does not hold the rate itself: it keeps 3 where the dialog showed 1200.
    EXPECT_EQ(Get("BaudRate"), 3);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetDevice()->GetPort().GetNumber(), 1);
    // The result tells a COM port this document holds (2) from the modem and no-port values, which
    // give 1.
    EXPECT_EQ(doc->TestPort(ComPort(1)), 2) << "this document holds it";
    EXPECT_EQ(doc->TestPort(ComPort::Modem), 1);
    EXPECT_EQ(doc->TestPort(ComPort::None), 1);
    // OpenDocumentFile does not wait for the scan, so a new document is open before it has a map
    // that commands can use.
    EXPECT_TRUE(doc->IsScanning());
    EXPECT_FALSE(doc->CanUseMap());
    EXPECT_EQ(Frame().GetDocuments().size(), 1u);
    // The topic name joins the document's title and the control's alias: "Net1" and "PUMP" give
    // "Net1(PUMP)".
    ASSERT_TRUE(RunUntil(doc, [&] { return Topic("Net1(PUMP)") != nullptr; }));
    EXPECT_FALSE(doc->IsScanning());
    auto* topic = dynamic_cast<QuorbusDdeTopic*>(Topic("Net1(PUMP)"));
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->GetControl(), doc->GetNetwork()->GetControlAt(0));
    EXPECT_GT(topic->GetValueItemCount(), 0u);
    EXPECT_EQ(doc->FindAlias(*topic->GetControl()), "PUMP");
    EXPECT_EQ(Frame().GetMessageText(), "For Help, press F1");
    auto* view = dynamic_cast<CQuorbusView*>(doc->GetViews().front());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->GetTree().GetRootItem(), nullptr);
    // Closing withdraws the topic and takes the document off the frame's list. The document is
    // deleted by this, so doc must not be used afterwards.
    doc->OnCloseDocument();
    EXPECT_EQ(Topic("Net1(PUMP)"), nullptr);
    EXPECT_TRUE(Frame().GetDocuments().empty());
}

TEST_F(NetworkDocument, MultidropControlsAreOfferedUnderTheirAddresses)
{
    SimctlProcess sim(sim::Multidrop({3, 5}));
    sim.MapComPort(2);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM2", "Multidrop");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Get("Mode"), 1);
    // Two controls have to be found and read here, so the real time limit is doubled to 60
    // seconds.
    ASSERT_TRUE(RunUntil(
        doc, [&] { return Topic("Net1(SIM[3])") && Topic("Net1(SIM[5])"); }, 60000));
    EXPECT_EQ(doc->GetNetworkMap()->GetCount(), 2u);
}

TEST_F(NetworkDocument, RenamesAskFirstAndNeverGiveOneTopicNameTwice)
{
    SimctlProcess sim(sim::Multidrop({3, 5}));
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Multidrop");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(RunUntil(
        doc, [&] { return Topic("Net1(SIM[3])") && Topic("Net1(SIM[5])"); }, 60000));
    // Kept as pointers so that the checks below can tell a renamed topic from a new one under the
    // new name.
    DdeTopic* three = Topic("Net1(SIM[3])");
    DdeTopic* five = Topic("Net1(SIM[5])");
    ddepeer::RawPeer client;
    // A conversation is opened before the renames to see whether it survives them.
    ASSERT_NE(client.Initiate("OrmixQuorbus", "Net1(SIM[3])"), win::HWND(0));
    const std::size_t before = screen.History().size();

    EXPECT_FALSE(doc->RenameControl("SIM[3]", ""));
    EXPECT_EQ(screen.History().size(), before) << "no question for an empty name";

    // The question comes before the check for a taken name, so one box is shown although the
    // rename then fails. Without a queued answer the box would have none to use.
    screen.QueueModalAnswer(IDOK);
    EXPECT_FALSE(doc->RenameControl("SIM[3]", "SIM[5]"));
    ASSERT_EQ(screen.History().size(), before + 1);
    EXPECT_EQ(screen.History().back().layout.text,
              "Changing a control name will break all DDE links with that control.");
    EXPECT_EQ(three->GetName(), "Net1(SIM[3])");
    EXPECT_EQ(five->GetName(), "Net1(SIM[5])");

    // Cancel stops a rename that would otherwise succeed, as the next attempt with the same name
    // shows.
    screen.QueueModalAnswer(IDCANCEL);
    EXPECT_FALSE(doc->RenameControl("SIM[3]", "Feed"));
    EXPECT_EQ(three->GetName(), "Net1(SIM[3])");

    screen.QueueModalAnswer(IDOK);
    EXPECT_TRUE(doc->RenameControl("SIM[3]", "Feed"));
    EXPECT_EQ(three->GetName(), "Net1(Feed)") << "the same topic, renamed";
    EXPECT_EQ(Topic("Net1(Feed)"), three);
    EXPECT_EQ(doc->GetTopicName("Feed"), "Net1(Feed)");
    // A terminate message within these 200 ms would mean that the rename had dropped the client,
    // in spite of the warning's wording.
    EXPECT_TRUE(client.NothingFor(win::WM_DDE_TERMINATE, 200)) << "the open conversation stays";
    EXPECT_EQ(Frame().GetDdeServer().GetConversationCount(), 1);
    // A new client has to use the new name, since the old one is no longer offered.
    ddepeer::RawPeer later;
    EXPECT_NE(later.Initiate("OrmixQuorbus", "Net1(Feed)"), win::HWND(0));
    EXPECT_EQ(later.Initiate("OrmixQuorbus", "Net1(SIM[3])"), win::HWND(0));
}

TEST_F(NetworkDocument, TwoDocumentsWithOneFileNameNeverOfferOneTopicTwice)
{
    // Both controls answer as SIM, so only the document titles, Net1 and Net2, keep the topics
    // apart. Each simulator has a port of its own.
    SimctlProcess first;
    first.MapComPort(1);
    SimctlProcess second;
    second.MapComPort(2);
    Start();
    CQuorbusDoc* a = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(RunUntil(a, [&] { return Topic("Net1(SIM)") != nullptr; }));
    CQuorbusDoc* b = New("Communications Port COM2", "Point to Point");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(RunUntil(b, [&] { return Topic("Net2(SIM)") != nullptr; }));
    DdeTopic* ofA = Topic("Net1(SIM)");
    DdeTopic* ofB = Topic("Net2(SIM)");
    const std::string taken = "Another open network definition file already offers the topic Net1(SIM).";

    // Save As under a name whose topics another document offers: every topic keeps its name.
    EXPECT_FALSE(b->RenameTopicsForPath(m_dir.Path() + "/elsewhere/Net1"));
    // The directory plays no part in a topic name: ".../elsewhere/Net1" still gives "Net1(SIM)",
    // which the first document already offers.
    EXPECT_EQ(Texts().back(), taken);
    EXPECT_EQ(ofA->GetName(), "Net1(SIM)");
    EXPECT_EQ(ofB->GetName(), "Net2(SIM)");
    // The last part of the path is used whole, extension included, which gives "unit7.net(SIM)".
    EXPECT_TRUE(b->RenameTopicsForPath(m_dir.Path() + "/elsewhere/unit7.net"));
    EXPECT_EQ(ofB->GetName(), "unit7.net(SIM)");
    // Puts the second document's topic name back, as the steps below expect "Net2(SIM)".
    EXPECT_TRUE(b->RenameTopicsForPath(m_dir.Path() + "/elsewhere/Net2"));
    EXPECT_EQ(ofB->GetName(), "Net2(SIM)");

    // A rename to a name the other document offers is refused after the question.
    screen.QueueModalAnswer(IDOK);
    ASSERT_TRUE(a->RenameControl("SIM", "Boiler1"));
    // Changes the path without touching the topic, which stays "Net2(SIM)". From here on a new
    // name in this document is built on "Net1", so "Boiler1" collides with the first document's
    // topic.
    b->SetPathName(m_dir.Path() + "/elsewhere/Net1", false);
    screen.QueueModalAnswer(IDOK);
    EXPECT_FALSE(b->RenameControl("SIM", "Boiler1"));
    EXPECT_EQ(Texts().back(), "Another open network definition file already offers the topic Net1(Boiler1).");
    EXPECT_EQ(ofA->GetName(), "Net1(Boiler1)");
    EXPECT_EQ(ofB->GetName(), "Net2(SIM)");
    // A refused topic name must not leave the map renamed, or the alias and the topic would
    // disagree.
    EXPECT_EQ(b->GetNetworkMap()->GetControl("SIM"), b->GetNetwork()->GetControlAt(0)) << "the entry stays";

    // A control found under a colliding name gets no topic.
    screen.QueueModalAnswer(IDOK);
    // Gives "Net1(SIM)" back to the first document, so that the second finds it taken when it
    // scans again.
    ASSERT_TRUE(a->RenameControl("Boiler1", "SIM"));
    screen.QueueModalAnswer(IDOK); // the scan's question
    b->OnScanNetwork();
    // There may be no map while a scan runs, hence the null check. Pending at zero or below means
    // that the identifiers and symbol tables have been dealt with too, which is when topics are
    // offered.
    ASSERT_TRUE(
        RunUntil(b, [&] { return !b->IsScanning() && b->GetNetworkMap() && b->GetNetworkMap()->GetPending() <= 0; }));
    EXPECT_EQ(Texts().back(), taken);
    EXPECT_EQ(Topic("Net1(SIM)"), ofA);
    // The control remains in the network; it just has no topic of its own.
    EXPECT_EQ(b->FindTopicOf(b->GetNetwork()->GetControlAt(0)), nullptr);
    // Closing b leaves a's topic alone.
    b->OnCloseDocument();
    EXPECT_EQ(Topic("Net1(SIM)"), ofA);
}

TEST_F(NetworkDocument, WhileAScanRunsTheCommandsThatNeedAMapAreDisabled)
{
    SimctlProcess sim;
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->IsScanning());
    // Asks for a command's state the way a menu does. The inner check holds for disabled commands
    // too: the document has to answer for them itself instead of passing them on.
    auto enabled = [&](std::uint32_t id) {
        afx::CCmdUI ui(id);
        EXPECT_TRUE(doc->OnCmdMsg(id, afx::CCmdTarget::CN_UPDATE_COMMAND_UI, &ui));
        return ui.m_enabled;
    };
    for (std::uint32_t id : {ID_SCAN_NETWORK, ID_OPTIONS_ERROR, afx::ID_FILE_SAVE, afx::ID_FILE_SAVE_AS})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(doc->ExecuteCommand(afx::ID_FILE_SAVE)) << "taken, and nothing done";
    // A scan and a map must not exist together; the commands above are disabled because they need
    // the map.
    EXPECT_FALSE(doc->IsScanning() && doc->GetNetworkMap());
    ASSERT_TRUE(RunUntil(doc, [&] { return Topic("Net1(SIM)") != nullptr; }));
    for (std::uint32_t id : {ID_SCAN_NETWORK, ID_OPTIONS_ERROR})
        EXPECT_TRUE(enabled(id)) << id;
}

TEST_F(NetworkDocument, ErrorOptionsReachTheControlsConnectionAndTheDefaults)
{
    SimctlProcess sim;
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(RunUntil(doc, [&] { return Topic("Net1(SIM)") != nullptr; }));
    // Queued first because OnErrorOptions blocks until the dialog closes. The field is typed in
    // seconds, so "2.25" becomes 2250 milliseconds in the map, the connection and the profile.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<CErrorOptions*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->Item<QLineEdit>(IDC_TIME_OUT);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "2.25");
        // With this box ticked the settings go to the profile as well as to the open document.
        dialog->Item<QCheckBox>(IDC_SAVE_AS_DEFAULT)->setChecked(true);
        QTest::mouseClick(dialog->Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    doc->OnErrorOptions();
    EXPECT_EQ(doc->GetNetworkMap()->GetTimeOut(), 2250u);
    EXPECT_EQ(doc->GetNetwork()->GetControlAt(0)->GetConnection()->GetTimeOut(), 2250u);
    EXPECT_EQ(Get("SaveAsDefault"), 1);
    EXPECT_EQ(Get("TimeOut"), 2250);
}

// A modem link: tools/simmodem with the simulated control behind it, through the AT provider.
TEST_F(NetworkDocument, AModemLinkDialsScansAndHangsUpOnClose)
{
    testsupport::TempDir tapiDir("qbdoctapi");
    // The simulated modem starts the simulated control as its far end, so once the call is up the
    // scan runs as it would over a cable.
    testsupport::SimModem modem({"--guard", "50", "--", SimctlProcess::Executable()});
    ASSERT_FALSE(modem.Path().empty());
    {
        // Each file is written in a scope of its own, so the stream is closed and its contents are
        // on disk before the application reads them.
        std::ofstream ini(tapiDir.Path() + "/modems.ini");
        ini << "[modem]\nname=Sim Modem\ndevice=" << modem.Path()
            << "\ninit=ATZ\ninit-timeout=3000\nanswer-timeout=5000\nguard-time=60\n";
    }
    {
        std::ofstream telephony(tapiDir.Path() + "/telephony.ini");
        // These rules decide the number dialled. The location is area 425 in country 1, so a call
        // to area 206 follows the long-distance rule 1FG: a 1, the area code, then the number,
        // giving 12065550100.
        telephony << "[country]\nid=1\ncode=1\nname=United States of America\nsame-area=G\nlong-distance=1FG\n"
                     "international=011EFG\n[location]\nid=7\nname=Redmond\ncountry=1\ncity=425\n"
                     "[current]\nlocation=7\n";
    }
    ::setenv("QB_TAPI_DIR", tapiDir.Path().c_str(), 1);
    // The directory variable has to be set before this, since the application looks for its modems
    // from here on.
    Start();
    // Does what New() does, but a modem also needs an area code and a phone number, and its port
    // is listed under the name given in modems.ini.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CNetOptions*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* ports = dialog->Item<afx::CComboBox>(IDC_PORT_LIST);
        ports->setCurrentIndex(ports->FindStringExact(-1, "Sim Modem"));
        auto* area = dialog->Item<QLineEdit>(IDC_AREA_CODE);
        area->selectAll();
        QTest::keyClick(area, Qt::Key_Backspace);
        QTest::keyClicks(area, "206");
        auto* number = dialog->Item<QLineEdit>(IDC_PHONE_NUMBER);
        number->setFocus();
        QTest::keyClicks(number, "5550100");
        QTest::mouseClick(dialog->Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    CQuorbusDoc* doc = dynamic_cast<CQuorbusDoc*>(app->GetDocTemplates().front()->OpenDocumentFile({}));
    // On failure the last message box text is printed, which usually tells which part of the call
    // went wrong.
    ASSERT_NE(doc, nullptr) << (Texts().empty() ? std::string() : Texts().back());
    EXPECT_TRUE(doc->GetPort().IsModem());
    ASSERT_NE(doc->GetCall(), nullptr);
    EXPECT_EQ(doc->GetCall()->GetCallParams().dwBearerMode, tapi::LINEBEARERMODE_VOICE);
    // Gives 1 although this document is using a modem, unlike a COM port it holds, which gives 2.
    EXPECT_EQ(doc->TestPort(ComPort::Modem), 1);
    ASSERT_TRUE(RunUntil(doc, [&] { return Topic("Net1(SIM)") != nullptr; }));
    doc->OnCloseDocument();
    EXPECT_TRUE(modem.WaitFor("HANGUP ATH")) << "the disconnect dialog hangs the modem up";
    // The modem's log starts with the call, in the digits that the dialling rules produced.
    EXPECT_EQ(modem.Seen().front(), "DIAL 12065550100 CONNECT");
    EXPECT_EQ(Topic("Net1(SIM)"), nullptr);
    ::unsetenv("QB_TAPI_DIR");
}

TEST(HalfBuiltDocument, ClosesWithoutMapNetworkOrDevice)
{
    // Made without a template, frame or link, so closing has to cope with each of them being
    // absent. It must come from new, because OnCloseDocument deletes it.
    auto* doc = new CQuorbusDoc;
    EXPECT_EQ(doc->TestPort(ComPort::None), 1);
    doc->OnCloseDocument(); // deletes it
}

TEST_F(NetworkDocument, OnlyTheOwnerOfAFailedConnectionEndsItsTopic)
{
    // Two documents are needed to show that a failure reported to the frame reaches only the one
    // whose network holds the connection.
    SimctlProcess first;
    first.MapComPort(1);
    SimctlProcess second;
    second.MapComPort(2);
    Start();
    CQuorbusDoc* a = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(RunUntil(a, [&] { return Topic("Net1(SIM)") != nullptr; }));
    CQuorbusDoc* b = New("Communications Port COM2", "Point to Point");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(RunUntil(b, [&] { return Topic("Net2(SIM)") != nullptr; }));
    ddepeer::RawPeer client;
    win::HWND conversation = client.Initiate("OrmixQuorbus", "Net2(SIM)");
    ASSERT_NE(conversation, win::HWND(0));
    // The failure is identified by the connection pointer alone, and the frame is called directly;
    // the simulator itself keeps running.
    Connection* failed = b->GetNetwork()->GetControlAt(0)->GetConnection();
    Frame().OnConnectionFailed(failed);
    win::MSG m{};
    EXPECT_TRUE(client.WaitFor(win::WM_DDE_TERMINATE, &m)) << "the client hears the topic end";
    EXPECT_NE(Topic("Net1(SIM)"), nullptr);
    EXPECT_EQ(Topic("Net2(SIM)"), nullptr);
    EXPECT_EQ(Texts().back(), "Communication with the control Net2(SIM) has failed; the connection is being disabled.");
    EXPECT_EQ(b->GetNetwork()->GetControlCount(), 1u) << "the control stays";
    // Its alias can still be renamed: only the entry moves.
    screen.QueueModalAnswer(IDOK);
    // With the topic gone there is nothing to rename in the DDE server, yet the question is still
    // asked. The map entry moves, and no topic may appear under the new name.
    EXPECT_TRUE(b->RenameControl("SIM", "Feed"));
    EXPECT_EQ(b->GetNetworkMap()->GetControl("Feed"), b->GetNetwork()->GetControlAt(0));
    EXPECT_EQ(Topic("Net2(Feed)"), nullptr);
    EXPECT_EQ(b->FindTopicOf(b->GetNetwork()->GetControlAt(0)), nullptr);
}

TEST_F(NetworkDocument, AScanThatFindsNothingClosesTheDocumentOnCancelAfterItsHandling)
{
    SimctlProcess sim(sim::Mute());
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    bool asked = false;
    // Runs while the box is up, inside the document's own handling of the empty scan. Deleting the
    // document at this point would pull it away from under its caller, so it has to stay open
    // until that handling has returned.
    screen.onModal = [&](const afx::ModalMsgBox& box) {
        asked = box.layout.text == "Could not locate any controls on the network.";
        EXPECT_TRUE(Open(doc)) << "still open while the box is up";
        return IDCANCEL;
    };
    // Waits for the deferred close as well as the question. The document is deleted along the way,
    // which is why Open() is asked before it gets another clock tick.
    ASSERT_TRUE(RunUntil(doc, [&] { return asked && !Open(doc); }));
    // The handler refers to local variables of this test, so it is removed before they go out of
    // scope.
    screen.onModal = nullptr;
    EXPECT_TRUE(Frame().GetDocuments().empty());
    // Its port is free again.
    EXPECT_EQ(TestPortOpen(ComPort(1)), 0);
}

TEST_F(NetworkDocument, RetryInAnEmptyScanScansAgain)
{
    SimctlProcess sim(sim::Mute());
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    int asked = 0;
    screen.onModal = [&](const afx::ModalMsgBox& box) {
        // Boxes with other texts are cancelled without being counted, so the counter stands for
        // empty scans alone.
        if (box.layout.text != "Could not locate any controls on the network.")
            return IDCANCEL;
        ++asked;
        // Retry once, then Cancel: the second empty scan closes the document, so the test comes to
        // an end.
        return asked == 1 ? IDRETRY : IDCANCEL;
    };
    // Catches the second scan while it is running; the first question has been answered by then
    // and the second not yet asked.
    ASSERT_TRUE(RunUntil(doc, [&] { return asked == 1 && doc->IsScanning(); }));
    EXPECT_NE(doc->GetScanningDialog(), nullptr);
    ASSERT_TRUE(RunUntil(doc, [&] { return !Open(doc); }));
    screen.onModal = nullptr;
    EXPECT_EQ(asked, 2);
}

TEST_F(NetworkDocument, CancelledLinkSettingsLeaveNoDocument)
{
    SimctlProcess sim;
    sim.MapComPort(1);
    Start();
    // Cancel has to undo the half-made document completely: the template's list and the frame's
    // list both stay empty.
    EXPECT_EQ(New("Communications Port COM1", "Point to Point", false), nullptr);
    EXPECT_TRUE(app->GetDocTemplates().front()->GetDocuments().empty());
    EXPECT_TRUE(Frame().GetDocuments().empty());
    // The mode was chosen in the dialog before Cancel was clicked, so a stored value would show
    // that the choice had leaked into the profile.
    EXPECT_EQ(Get("Mode"), -99) << "nothing written back";
}

TEST_F(NetworkDocument, StatisticsWithResetClearTheCountersOfEveryControl)
{
    SimctlProcess sim(sim::Multidrop({1, 4}));
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Multidrop");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(RunUntil(
        doc, [&] { return Topic("Net1(SIM[1])") && Topic("Net1(SIM[4])"); }, 60000));
    // Checked before the reset, since counters that were zero already would let the test pass
    // without proving anything. The scan's own traffic has raised the first one.
    for (std::size_t i = 0; i < doc->GetNetwork()->GetControlCount(); ++i) {
        std::uint32_t counters[4];
        doc->GetNetwork()->GetControlAt(i)->GetConnection()->GetCounters(counters);
        ASSERT_GT(counters[0], 0u) << "something to reset";
    }
    // Queued before OnStatistics, which blocks in the dialog; ticking the reset box and leaving
    // with OK is what clears the counters.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<StatisticsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Item<QCheckBox>(StatisticsDialog::IDC_RESET)->setChecked(true);
        QTest::mouseClick(dialog->Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    doc->OnStatistics();
    // Goes through both controls, because clearing just the first would be an easy mistake on a
    // multidrop line.
    for (std::size_t i = 0; i < doc->GetNetwork()->GetControlCount(); ++i) {
        std::uint32_t counters[4];
        doc->GetNetwork()->GetControlAt(i)->GetConnection()->GetCounters(counters);
        EXPECT_EQ(counters[0], 0u);
    }
    // The device keeps an error count apart from the connections' counters, and the reset has to
    // cover that too.
    EXPECT_EQ(doc->GetDeviceErrorCount(), 0u);
}

} // namespace
