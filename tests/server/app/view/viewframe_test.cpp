// The view in the framework's windows: a document template makes it in an MDI child frame, and the
// frame's Ctrl+C reaches its Copy.

#include "server/app/view/quorbusview.h"

#include "platform/afx/clipboard.h"
#include "platform/afx/commandids.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/document.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/mdichildwnd.h"
#include "platform/afxui/mdiframewnd.h"
#include "server/model/control/qbcontrol.h"
#include "tests/support/qtapplication.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// A document template opens a stub document holding one control with one value. The test selects
// that value in the view's tree, sends a key press to the outer frame, and expects the command to
// get through the active child to the view and leave text on an in-memory clipboard. The stub
// answers with fixed strings, so the expected text can be built from them. The registry variable
// and the current clipboard are process-wide, so both are set before the application object exists
// and put back after its block ends.
const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

class NetDoc : public afx::CDocument, public CControlTreeDoc {
public:
    // Hands out a bare pointer; the document keeps ownership, so it is good only while the
    // document is open.
    std::vector<QBControl*> GetConnectedControls() const override { return {m_pump.get()}; }
    std::string FindAlias(const QBControl&) const override { return "Boiler1"; }
    std::string GetTopicName(const std::string& alias) const override { return GetTitle() + "(" + alias + ")"; }
    bool RenameControl(const std::string&, const std::string&) override { return false; }
    std::string GetServiceName() const override { return "OrmixQuorbus"; }
    std::string GetControlName(const QBControl&) const override { return "PUMP"; }
    void ForEachValue(const QBControl&, const std::function<void(const std::string&, std::uint8_t)>& fn) const override
    {
        fn("Loop.Gain", 2);
    }
    bool HasValues(const QBControl&) const override { return true; }

    std::unique_ptr<QBControl> m_pump = std::make_unique<QBControl>();
};

TEST(ViewInFrame, CtrlCInTheFrameCopiesTheSelectedValue)
{
    const testsupport::TempDir dir("qbview");
    ::setenv("QB_REGISTRY_USER", dir.File("user.reg").c_str(), 1);
    afx::MemoryClipboard clipboard;
    afx::ClipboardService* previous = afx::ClipboardService::SetCurrent(&clipboard);
    {
        afx::CWinApp app("Quorbus Server");
        auto frame = std::make_unique<afx::CMDIFrameWnd>("Quorbus I/O Server");
        app.m_pMainWnd = frame.get();
        // The child window factory captures the frame by reference because each child is made
        // inside it.
        app.AddDocTemplate(std::make_unique<afx::CDocTemplate>(
            129, "\nNetwork\nNetwork\nNetwork Files (*.net)\n.net\nQuorbus.Network\nNetwork",
            [] { return std::make_unique<NetDoc>(); }, [&] { return std::make_unique<afx::CMDIChildWnd>(*frame); },
            [] { return std::make_unique<CQuorbusView>(); }));
        frame->AddAccelerator("Ctrl+C", afx::ID_EDIT_COPY);
        frame->resize(500, 400);
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

        afx::CDocument* doc = app.GetDocTemplates().front()->OpenDocumentFile({});
        ASSERT_NE(doc, nullptr);
        auto* child = frame->MDIGetActive();
        ASSERT_NE(child, nullptr);
        auto* view = dynamic_cast<CQuorbusView*>(child->GetActiveView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(child->widget(), view);
        auto& tree = view->GetTree();
        ASSERT_NE(tree.GetRootItem(), nullptr) << "the first update filled the tree";
        // Two steps down from the root: its first child, then that item's first child, the value
        // named by ForEachValue.
        afx::HTREEITEM gain = tree.GetChildItem(tree.GetChildItem(tree.GetRootItem()));
        ASSERT_NE(gain, nullptr);
        tree.SelectItem(gain);
        QTest::keyClick(frame.get(), Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::processEvents();
        const auto text = clipboard.GetData(afx::CF_TEXT);
        ASSERT_FALSE(text.empty());
        // Service|topic!item: with the title T this is "OrmixQuorbus|T(Boiler1)!Loop.Gain", the
        // topic part coming from GetTopicName.
        EXPECT_EQ(std::string(text.data()), "OrmixQuorbus|" + doc->GetTitle() + "(Boiler1)!Loop.Gain");
        // Documents close, and the events this queues run, while the frame and the application
        // still exist.
        app.CloseAllDocuments();
        QCoreApplication::processEvents();
    }
    afx::ClipboardService::SetCurrent(previous);
    ::unsetenv("QB_REGISTRY_USER");
}

} // namespace
