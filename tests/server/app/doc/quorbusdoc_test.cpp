// The network document in the server program's frame, on the simulated control: new links,
// topics, renames, failed controls, scans that find nothing, statistics and closing.

#include "platform/afx/doctemplate.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/dialogcontrols.h"
#include "platform/comm/portmap.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/tick.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/dialogs/dialogids.h"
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
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "tests/support/qtapplication.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace dlg;
using testsupport::SimctlProcess;

const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

class NetworkDocument : public testing::Test {
protected:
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
        app.reset();
        comm::ClearComPortPaths();
        ::unsetenv("QB_REGISTRY_USER");
    }
    void Set(const char* key, int value) { app->WriteProfileInt("Default Settings", key, value); }
    int Get(const char* key) { return app->GetProfileInt("Default Settings", key, -99); }
    void Start() { ASSERT_TRUE(app->InitInstance()); }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    DdeTopic* Topic(const std::string& name) { return Frame().GetDdeServer().FindTopic(name); }

    // File New with the link settings answered: the port, the mode, OK (or Cancel).
    CQuorbusDoc* New(const std::string& port, const std::string& mode, bool ok = true)
    {
        QTimer::singleShot(0, [&, ok] {
            auto* dialog = dynamic_cast<CNetOptions*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no link settings dialog";
                return;
            }
            auto* ports = dialog->Item<afx::CComboBox>(IDC_PORT_LIST);
            shownPorts.clear();
            for (int i = 0; i < ports->GetCount(); ++i)
                shownPorts.push_back(ports->itemText(i).toStdString());
            shownBaud = dialog->Item<afx::CComboBox>(IDC_BAUD_LIST)->currentText().toStdString();
            ports->setCurrentIndex(ports->FindStringExact(-1, port));
            auto* modes = dialog->Item<afx::CComboBox>(IDC_MODE_LIST);
            modes->setCurrentIndex(modes->FindStringExact(-1, mode));
            QTest::mouseClick(dialog->Item<QPushButton>(ok ? IDOK : IDCANCEL), Qt::LeftButton);
        });
        return dynamic_cast<CQuorbusDoc*>(app->GetDocTemplates().front()->OpenDocumentFile({}));
    }

    // Runs the messages until done holds; the document's clock moves (500 ms at a time) only
    // while nothing has arrived for 50 ms, so a reply is never overtaken by its time-out.
    bool RunUntil(CQuorbusDoc*& doc, const std::function<bool()>& done, int realMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        auto quietSince = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            int n = win::PumpMessages();
            QCoreApplication::processEvents();
            if (n > 0) {
                quietSince = std::chrono::steady_clock::now();
                continue;
            }
            win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
            if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(50)) {
                if (doc && Open(doc))
                    doc->OnClockTick(500);
                quietSince = std::chrono::steady_clock::now();
            }
        }
        return true;
    }
    bool Open(CQuorbusDoc* doc)
    {
        const auto& docs = app->GetDocTemplates().front()->GetDocuments();
        return std::find(docs.begin(), docs.end(), doc) != docs.end();
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& shown : screen.History())
            texts.push_back(shown.layout.text);
        return texts;
    }

    testsupport::TempDir m_dir{"qbdoc"};
    ScriptedMsgBoxPresenter screen;
    std::unique_ptr<CQuorbusApp> app;
    std::vector<std::string> shownPorts;
    std::string shownBaud;
};

TEST_F(NetworkDocument, NewPointToPointOffersTheControlAsNet1Pump)
{
    SimctlProcess sim(sim::Values(SimctlProcess::SampleValues()));
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(shownBaud, "1200");
    EXPECT_EQ(shownPorts.front(), "Communications Port COM1");
    EXPECT_EQ(Get("Mode"), 0);
    EXPECT_EQ(Get("BaudRate"), 3);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetDevice()->GetPort().GetNumber(), 1);
    EXPECT_EQ(doc->TestPort(ComPort(1)), 2) << "this document holds it";
    EXPECT_EQ(doc->TestPort(ComPort::Modem), 1);
    EXPECT_EQ(doc->TestPort(ComPort::None), 1);
    EXPECT_TRUE(doc->IsScanning());
    EXPECT_FALSE(doc->CanUseMap());
    EXPECT_EQ(Frame().GetDocuments().size(), 1u);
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
    DdeTopic* three = Topic("Net1(SIM[3])");
    DdeTopic* five = Topic("Net1(SIM[5])");
    const std::size_t before = screen.History().size();

    EXPECT_FALSE(doc->RenameControl("SIM[3]", ""));
    EXPECT_EQ(screen.History().size(), before) << "no question for an empty name";

    screen.QueueModalAnswer(IDOK);
    EXPECT_FALSE(doc->RenameControl("SIM[3]", "SIM[5]"));
    ASSERT_EQ(screen.History().size(), before + 1);
    EXPECT_EQ(screen.History().back().layout.text,
              "Changing a control name will break all DDE links with that control.");
    EXPECT_EQ(three->GetName(), "Net1(SIM[3])");
    EXPECT_EQ(five->GetName(), "Net1(SIM[5])");

    screen.QueueModalAnswer(IDCANCEL);
    EXPECT_FALSE(doc->RenameControl("SIM[3]", "Feed"));
    EXPECT_EQ(three->GetName(), "Net1(SIM[3])");

    screen.QueueModalAnswer(IDOK);
    EXPECT_TRUE(doc->RenameControl("SIM[3]", "Feed"));
    EXPECT_EQ(three->GetName(), "Net1(Feed)") << "the same topic, renamed";
    EXPECT_EQ(Topic("Net1(Feed)"), three);
    EXPECT_EQ(doc->GetTopicName("Feed"), "Net1(Feed)");
}

TEST_F(NetworkDocument, OnlyTheOwnerOfAFailedConnectionEndsItsTopic)
{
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
    Connection* failed = b->GetNetwork()->GetControlAt(0)->GetConnection();
    Frame().OnConnectionFailed(failed);
    EXPECT_NE(Topic("Net1(SIM)"), nullptr);
    EXPECT_EQ(Topic("Net2(SIM)"), nullptr);
    EXPECT_EQ(Texts().back(), "Communication with the control Net2(SIM) has failed; the connection is being disabled.");
    EXPECT_EQ(b->GetNetwork()->GetControlCount(), 1u) << "the control stays";
}

TEST_F(NetworkDocument, AScanThatFindsNothingClosesTheDocumentOnCancelAfterItsHandling)
{
    SimctlProcess sim(sim::Mute());
    sim.MapComPort(1);
    Start();
    CQuorbusDoc* doc = New("Communications Port COM1", "Point to Point");
    ASSERT_NE(doc, nullptr);
    bool asked = false;
    screen.onModal = [&](const afx::ModalMsgBox& box) {
        asked = box.layout.text == "Could not locate any controls on the network.";
        EXPECT_TRUE(Open(doc)) << "still open while the box is up";
        return IDCANCEL;
    };
    ASSERT_TRUE(RunUntil(doc, [&] { return asked && !Open(doc); }));
    screen.onModal = nullptr;
    EXPECT_TRUE(Frame().GetDocuments().empty());
    // Its port is free again.
    EXPECT_EQ(TestPortOpen(ComPort(1)), 0);
}

TEST_F(NetworkDocument, CancelledLinkSettingsLeaveNoDocument)
{
    SimctlProcess sim;
    sim.MapComPort(1);
    Start();
    EXPECT_EQ(New("Communications Port COM1", "Point to Point", false), nullptr);
    EXPECT_TRUE(app->GetDocTemplates().front()->GetDocuments().empty());
    EXPECT_TRUE(Frame().GetDocuments().empty());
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
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<StatisticsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Item<QCheckBox>(StatisticsDialog::IDC_RESET)->setChecked(true);
        QTest::mouseClick(dialog->Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    doc->OnStatistics();
    for (std::size_t i = 0; i < doc->GetNetwork()->GetControlCount(); ++i) {
        std::uint32_t counters[4];
        doc->GetNetwork()->GetControlAt(i)->GetConnection()->GetCounters(counters);
        EXPECT_EQ(counters[0], 0u);
    }
    EXPECT_EQ(doc->GetDeviceErrorCount(), 0u);
}

} // namespace
