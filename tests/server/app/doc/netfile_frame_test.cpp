// Network definition files through the program's frame on the simulated control: Save As renames
// the open topics (keeping them, and so their conversations), and a file opened again offers its
// controls under their stored aliases.

#include "platform/afx/doctemplate.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "platform/comm/portmap.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/netoptions.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/doc/networktemplate.h"
#include "server/app/mainframe.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/quorbusapp.h"
#include "server/app/view/quorbusview.h"
#include "server/dde/quorbusddetopic.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "tests/support/quietloop.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using namespace dlg;
using testsupport::SimctlProcess;

// Runs the real application object, with its frame, document template and DDE server, on a scratch
// registry and a scripted message box. A test maps a simulated control to COM1, makes a document
// with New, and drives it with RunUntil until the DDE topic it waits for appears. Topics are
// looked up by name, so a test can tell a renamed topic from a new one by comparing pointers.
class NetFileInFrame : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QB_REGISTRY_USER", (m_dir.Path() + "/user.reg").c_str(), 1);
        ::setenv("QB_SHOWWINDOW", "0", 1);
        RegisterDialogArt();
        app = std::make_unique<CQuorbusApp>();
        app->SetRegistryKey("Brenmar");
        app->WriteProfileInt("Default Settings", "MaxComPortNumber", 1);
        // Has to be set before InitInstance, so that the application has a template making real
        // documents and views. Template later takes the first one registered.
        app->m_makeTemplate = [] {
            return std::make_unique<afx::CDocTemplate>(
                129, kNetworkDocString, [] { return std::make_unique<CQuorbusDoc>(); }, nullptr,
                [] { return std::make_unique<CQuorbusView>(); });
        };
        ASSERT_TRUE(app->InitInstance());
    }
    void TearDown() override
    {
        // The application goes first, while the port paths and the registry setting it was started
        // with are still in place.
        app.reset();
        comm::ClearComPortPaths();
        ::unsetenv("QB_REGISTRY_USER");
    }
    afx::CDocTemplate& Template() { return *app->GetDocTemplates().front(); }
    DdeTopic* Topic(const std::string& name) { return app->GetMainFrame()->GetDdeServer().FindTopic(name); }
    // Compares addresses without following the pointer, so it can be asked about a document that
    // has already been closed and deleted.
    bool IsOpen(CQuorbusDoc* doc)
    {
        const auto& docs = Template().GetDocuments();
        return std::find(docs.begin(), docs.end(), doc) != docs.end();
    }

    // File New on COM1, point-to-point, OK.
    CQuorbusDoc* New()
    {
        // Queued before OpenDocumentFile, which does not return until the link settings dialog has
        // been answered.
        QTimer::singleShot(0, [] {
            auto* dialog = dynamic_cast<CNetOptions*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no link settings dialog";
                return;
            }
            auto* ports = dialog->Item<afx::CComboBox>(IDC_PORT_LIST);
            // A start index of -1 searches the list from its first entry.
            ports->setCurrentIndex(ports->FindStringExact(-1, "Communications Port COM1"));
            QTest::mouseClick(dialog->Item<QPushButton>(IDOK), Qt::LeftButton);
        });
        // The empty path asks for a new document. If none was made, the cast passes the null on to
        // the caller.
        return dynamic_cast<CQuorbusDoc*>(Template().OpenDocumentFile({}));
    }

    // Messages, Qt events and the document's clock, which moves only while the line is quiet.
    bool RunUntil(CQuorbusDoc* doc, const std::function<bool()>& done, int realMs = 30000)
    {
        // The limit realMs is in real time, while the document's clock moves in steps of 500. A
        // null or closed document gets no ticks, but the wait goes on.
        return testsupport::RunQuietTime(
            done,
            [&] {
                if (doc && IsOpen(doc))
                    doc->OnClockTick(500);
            },
            realMs);
    }

    testsupport::TempDir m_dir{"qbnetframe"};
    ScriptedMsgBoxPresenter screen;
    std::unique_ptr<CQuorbusApp> app;
};

TEST_F(NetFileInFrame, SaveAsRenamesTheTopicsAndAnOpenedFileOffersThemAgain)
{
    SimctlProcess sim(sim::Values(SimctlProcess::SampleValues()));
    // Mapped before New, because the document made there is to find the simulated control on COM1.
    sim.MapComPort(1);
    CQuorbusDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // The topic is not there as soon as the document is; it appears after the link has run for a
    // while. Its name joins the document's title and the control's alias.
    ASSERT_TRUE(RunUntil(doc, [&] { return Topic("Net1(PUMP)") != nullptr; }));
    DdeTopic* topic = Topic("Net1(PUMP)");
    const std::string plant = m_dir.Path() + "/plant.net";
    const std::string unit7 = m_dir.Path() + "/unit7.net";

    ASSERT_TRUE(doc->DoSave(plant));
    EXPECT_EQ(Topic("plant.net(PUMP)"), topic) << "the same topic, renamed";
    // Queued ahead, since the rename asks and finishes within one call.
    screen.QueueModalAnswer(IDOK);
    ASSERT_TRUE(doc->RenameControl("PUMP", "Boiler1"));
    EXPECT_EQ(Topic("plant.net(Boiler1)"), topic);
    // Measured after the rename but before the next save, so the later comparison shows that
    // saving to the second path did not write to the first.
    const auto plantSize = std::filesystem::file_size(plant);

    ASSERT_TRUE(doc->DoSave(unit7));
    EXPECT_EQ(Topic("unit7.net(Boiler1)"), topic) << "its conversations stay with it";
    EXPECT_EQ(Topic("plant.net(Boiler1)"), nullptr);
    EXPECT_EQ(std::filesystem::file_size(plant), plantSize) << "the old file stays as it was";
    ASSERT_TRUE(doc->DoSave(unit7));
    EXPECT_EQ(Topic("unit7.net(Boiler1)"), topic) << "a save under the same path renames nothing";
    // Counted now, because the document is not used again after OnCloseDocument.
    const std::size_t values = doc->GetNetwork()->GetControlAt(0)->GetValueSet().GetCount();
    // Changed after the previous save, so the value can reach the file through the next save
    // alone. Reading 2250 back later proves that this save wrote it.
    doc->GetNetworkMap()->SetTimeOut(2250);
    ASSERT_TRUE(doc->DoSave(unit7));
    doc->OnCloseDocument();
    EXPECT_EQ(Topic("unit7.net(Boiler1)"), nullptr);

    auto* opened = dynamic_cast<CQuorbusDoc*>(Template().OpenDocumentFile(unit7));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetPathName(), unit7);
    EXPECT_FALSE(opened->IsModified());
    EXPECT_EQ(opened->TestPort(ComPort(1)), 2) << "the port is open again, held by the document";
    // The alias comes from the file, but the topic is still waited for while the reopened link
    // runs.
    ASSERT_TRUE(RunUntil(opened, [&] { return Topic("unit7.net(Boiler1)") != nullptr; }));
    auto* again = dynamic_cast<QuorbusDdeTopic*>(Topic("unit7.net(Boiler1)"));
    ASSERT_NE(again, nullptr);
    // Ties the topic to the newly loaded control, so a topic left over from the closed document
    // would not pass.
    EXPECT_EQ(again->GetControl(), opened->GetNetwork()->GetControlAt(0));
    EXPECT_EQ(again->GetControl()->GetValueSet().GetCount(), values);
    EXPECT_GT(again->GetValueItemCount(), 0u);
    EXPECT_EQ(opened->GetNetworkMap()->GetTimeOut(), 2250u);
    // One document, not two: the closed one has also left the frame's list.
    EXPECT_EQ(app->GetMainFrame()->GetDocuments().size(), 1u);
    opened->OnCloseDocument();
}

TEST_F(NetFileInFrame, AFileThatCannotBeReadLeavesNoDocument)
{
    const std::string path = m_dir.Path() + "/broken.net";
    // The stream is a temporary, so the text is flushed and the file closed by the end of this
    // statement, before the template opens it.
    std::ofstream(path) << "not a network";
    EXPECT_EQ(Template().OpenDocumentFile(path), nullptr);
    EXPECT_TRUE(Template().GetDocuments().empty());
    EXPECT_TRUE(app->GetMainFrame()->GetDocuments().empty());
    // The failed load has to tell the user something. The missing file below is checked just for
    // leaving no document.
    ASSERT_FALSE(screen.History().empty());
    EXPECT_EQ(Template().OpenDocumentFile(m_dir.Path() + "/missing.net"), nullptr);
    EXPECT_TRUE(Template().GetDocuments().empty());
}

} // namespace
