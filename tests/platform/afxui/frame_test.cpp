// The MDI frame and its document frames, offscreen: menus, tool bar, status bar, keys, recent
// files, dropped files, and closes that arrive during a modal loop.

#include "platform/afx/commandids.h"
#include "platform/afx/countingmsgboxpresenter.h"
#include "platform/afx/filedialogservice.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/dialog.h"
#include "platform/afxui/mdichildwnd.h"
#include "platform/afxui/mdiframewnd.h"
#include "platform/afxui/qtmsgboxpresenter.h"
#include "platform/win/tick.h"
#include "platform/win/message.h"
#include "tests/support/qtapplication.h"
#include "tests/support/scriptedboxes.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QRegularExpression>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace afx;
using ::testing::ElementsAre;
using testsupport::Log;
using testsupport::TestDocument;

namespace {

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object, and the pointer is kept only to give the call a place
// at namespace scope.
const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

namespace fs = std::filesystem;

constexpr std::uint32_t kReadSymbolTable = 32781; // a command nobody handles

// The application under test. It handles one command of its own, About, by writing to the shared
// log, so a test can see that a command went past the frame and the document to the application.
class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Quorbus Server")
    {
        OnCommand(ID_APP_ABOUT, [] { Log().push_back("about"); });
    }
    // Each command string carries two texts split by a newline: the part before it is the status
    // bar prompt, the part after it the tool tip. ID_FILE_NEW therefore gives "Create a new
    // document" and "New". Ids without a case here fall through to the base class.
    std::string LoadString(std::uint32_t id) const override
    {
        switch (id) {
        case AFX_IDS_IDLEMESSAGE: return "For Help, press F1";
        case ID_FILE_NEW: return "Create a new document\nNew";
        case ID_FILE_SAVE: return "Save the active document\nSave";
        default: return CWinApp::LoadString(id);
        }
    }
};

// The menu bar shown while no document is open. An entry holds its text, command id, shortcut and
// children, and a popup has id 0. The one "Recent File" entry marks where the whole recent list
// goes, however many files it has.
MenuResource NoDocumentMenu()
{
    return {{"&File",
             0,
             {},
             {{"&New...", ID_FILE_NEW, "Ctrl+N", {}},
              {"&Open...", ID_FILE_OPEN, "Ctrl+O", {}},
              {},
              {"Recent File", ID_FILE_MRU_FILE1, {}, {}},
              {},
              {"E&xit", ID_APP_EXIT, {}, {}}}},
            {"&View", 0, {}, {{"&Toolbar", ID_VIEW_TOOLBAR, {}, {}}, {"&Status Bar", ID_VIEW_STATUS_BAR, {}, {}}}},
            {"&Help", 0, {}, {{"&Index", ID_HELP_INDEX, {}, {}}, {"&About...", ID_APP_ABOUT, {}, {}}}}};
}

// The menu bar shown while a document is open. Tests reach popups by position, and the positions
// differ between the two bars: index 1 is Tools here but View in the other, and index 2 is Window
// here but Help there. Index only exists in the other Help menu.
MenuResource DocumentMenu()
{
    return {{"&File",
             0,
             {},
             {{"&New...", ID_FILE_NEW, "Ctrl+N", {}},
              {"&Open...", ID_FILE_OPEN, "Ctrl+O", {}},
              {"&Close", ID_FILE_CLOSE, {}, {}},
              {"&Save", ID_FILE_SAVE, "Ctrl+S", {}},
              {"Save &As...", ID_FILE_SAVE_AS, {}, {}},
              {},
              {"Recent File", ID_FILE_MRU_FILE1, {}, {}},
              {},
              {"E&xit", ID_APP_EXIT, {}, {}}}},
            {"&Tools", 0, {}, {{"&Read Symbol Table", kReadSymbolTable, {}, {}}}},
            {"&Window", 0, {}, {{"&New Window", ID_WINDOW_NEW, {}, {}}, {"&Cascade", ID_WINDOW_CASCADE, {}, {}}}},
            {"&Help", 0, {}, {{"&About Quorbus I/O Server...", ID_APP_ABOUT, {}, {}}}}};
}

// Runs everything that is waiting, without entering an event loop. One round is not enough when a
// posted message leads to a Qt event that in turn schedules a deletion, so it makes four. Outside
// a loop processEvents leaves deleteLater requests alone, which is why they are sent explicitly.
void Pump()
{
    for (int i = 0; i < 4; ++i) {
        win::PumpMessages();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What the window system delivers when files are dropped: the drag enters, then the drop.
void DropFiles(QWidget& target, const std::vector<std::string>& paths)
{
    // Both events only point to this object, so it has to outlive the two sendEvent calls. These
    // are synchronous, so a local is enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    // A widget that refuses the drag would get no drop from the window system either. The
    // assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
}

// Gives each test its own application, frame, registry file and temporary directory. Prompts and
// file dialogs are answered from scripts, so an answer has to be queued before the action that
// asks for it, because the question comes up inside that call or in a later Pump.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_temp = std::make_unique<testsupport::TempDir>("qbframe");
        m_dir = m_temp->Path();
        ::setenv("QB_REGISTRY_USER", (m_dir + "/user.reg").c_str(), 1);
        // The log is shared by the whole program, so entries from the previous test have to go
        // before this one compares it.
        Log().clear();
        m_app.SetRegistryKey("Brenmar");
        // Reads the recent file list, with room for four names. The registry variable and key have
        // to be set before this, or the settings would not come from the file in the temporary
        // directory.
        m_app.LoadStdProfileSettings(4);
        m_frame = std::make_unique<CMDIFrameWnd>("Quorbus I/O Server");
        m_app.m_pMainWnd = m_frame.get();
        // The factory dereferences m_frame each time a document frame is made, so documents may be
        // opened only while the main frame exists.
        m_app.AddDocTemplate(
            testsupport::MakeTestTemplate([this] { return std::make_unique<CMDIChildWnd>(*m_frame); }));
        m_frame->SetMenus(NoDocumentMenu(), DocumentMenu());
        // A 0 makes a separator, which is an action as well: seven buttons and two separators give
        // the nine actions counted in the first test.
        m_frame->CreateToolBar({ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_COPY, ID_EDIT_PASTE_LINK, 0,
                                ID_APP_ABOUT, ID_CONTEXT_HELP});
        // The separator id becomes the message pane, found as "pane0". The other panes are named
        // after their indicator ids.
        m_frame->CreateStatusBar({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL});
        m_frame->DragAcceptFiles();
        m_frame->resize(640, 420);
        m_frame->show();
        m_frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_frame.get())); // shortcuts need the active window
        m_frame->onClosed = [] { Log().push_back("frame closed"); };
    }
    // The order matters: documents close while the main frame that holds their windows is still
    // there, and the pump carries out their deferred deletions before the frame goes. The
    // directory is removed last, when nothing uses its files any more.
    void TearDown() override
    {
        m_app.CloseAllDocuments();
        Pump();
        m_frame.reset();
        Pump();
        ::unsetenv("QB_REGISTRY_USER");
        m_temp.reset();
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::vector<std::string> MenuTitles() const
    {
        std::vector<std::string> titles;
        for (QAction* a : m_frame->menuBar()->actions())
            titles.push_back(a->text().toStdString());
        return titles;
    }
    // Finds a tool bar action by its object name, "button" followed by the command id. It gives
    // null for an id that is not on the bar, and the callers dereference the result unchecked.
    QAction* Button(std::uint32_t id) const
    {
        return m_frame->ToolBar()->findChild<QAction*>(QString("button%1").arg(id));
    }
    QMenu* FileMenu() const { return m_frame->menuBar()->actions().front()->menu(); }
    // A saved test file, closed again.
    std::string Saved(const std::string& name)
    {
        // An empty path asks the template for a new, untitled document. The cast holds because the
        // first template makes TestDocument objects. Each call also uses up one title number, so
        // after one Saved the next new document is Test2, and it puts the file at the head of the
        // recent list.
        auto* doc = static_cast<TestDocument*>(m_app.GetDocTemplates().front()->OpenDocumentFile({}));
        doc->text = name;
        EXPECT_TRUE(doc->DoSave(Path(name)));
        doc->OnCloseDocument();
        Pump();
        // Drops the entries made by creating, saving and closing, so the caller's log starts with
        // its own actions.
        Log().clear();
        return Path(name);
    }
    // Counts the documents of the first template only; those of a template added later by a test
    // are not included.
    std::size_t OpenCount() const { return m_app.GetDocTemplates().front()->GetDocuments().size(); }

    std::unique_ptr<testsupport::TempDir> m_temp;
    std::string m_dir;
    TestApp m_app;
    testsupport::ScriptedBoxes m_boxes;
    ScriptedFileDialogs m_dialogs;
    std::unique_ptr<CMDIFrameWnd> m_frame;
};

} // namespace

TEST_F(Frame, MenusFollowTheDocumentsAndKeysAndButtonsRunCommands)
{
    EXPECT_THAT(MenuTitles(), ElementsAre("&File", "&View", "&Help"));
    EXPECT_EQ(m_frame->windowTitle().toStdString(), "Quorbus I/O Server");
    EXPECT_FALSE(Button(ID_FILE_SAVE)->isEnabled());

    // Goes through the frame's shortcut handling rather than RunCommand, which is why SetUp waits
    // for the window to become active.
    QTest::keyClick(m_frame.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(OpenCount(), 1u);
    EXPECT_THAT(MenuTitles(), ElementsAre("&File", "&Tools", "&Window", "&Help"));
    EXPECT_EQ(m_frame->windowTitle().toStdString(), "Quorbus I/O Server - Test1");
    EXPECT_EQ(m_frame->GetActiveDocument(), m_app.GetDocTemplates().front()->GetDocuments().front());

    // No menu is popped up here, so the test asks for the state update itself. Index 1 is Tools
    // now that a document is open. Its command has no handler and so has to come out disabled.
    m_frame->UpdateMenu(FileMenu());
    m_frame->UpdateMenu(m_frame->menuBar()->actions().at(1)->menu());
    struct Case {
        std::uint32_t id;
        bool enabled;
    } cases[] = {{ID_FILE_CLOSE, true}, {ID_FILE_SAVE, true}, {ID_APP_EXIT, true}, {kReadSymbolTable, false}};
    for (const auto& c : cases)
        EXPECT_EQ(m_frame->FindMenuAction(c.id)->isEnabled(), c.enabled) << c.id;
    EXPECT_TRUE(Button(ID_FILE_SAVE)->isEnabled());
    EXPECT_FALSE(Button(ID_EDIT_PASTE_LINK)->isEnabled());
    EXPECT_EQ(m_frame->ToolBar()->actions().size(), 9);

    // A tool bar button ends in the application; Ctrl+S in the document, which asks for a name.
    ASSERT_TRUE(Button(ID_APP_ABOUT)->isEnabled());
    QTest::mouseClick(m_frame->ToolBar()->widgetForAction(Button(ID_APP_ABOUT)), Qt::LeftButton);
    // Queued first because Ctrl+S opens the file dialog within the keyClick call: the document is
    // untitled and needs a name.
    m_dialogs.Answer(Path("keys.tst"));
    QTest::keyClick(m_frame.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_THAT(Log(), ElementsAre("new Test1", "about", "save " + Path("keys.tst") + " over ''"));
    EXPECT_EQ(m_frame->windowTitle().toStdString(), "Quorbus I/O Server - keys.tst");

    // The document closes: back to the menu without a document.
    m_frame->RunCommand(ID_FILE_CLOSE);
    Pump();
    EXPECT_EQ(OpenCount(), 0u);
    EXPECT_THAT(MenuTitles(), ElementsAre("&File", "&View", "&Help"));
    EXPECT_EQ(m_frame->windowTitle().toStdString(), "Quorbus I/O Server");
}

TEST_F(Frame, StatusBarHasFourPanesAndShowsPromptsWhileOverACommand)
{
    auto* message = m_frame->statusBar()->findChild<QLabel*>("pane0");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), "For Help, press F1");
    for (auto [id, text] : {std::pair<std::uint32_t, const char*>{ID_INDICATOR_CAPS, "CAP"},
                            {ID_INDICATOR_NUM, "NUM"},
                            {ID_INDICATOR_SCRL, "SCRL"}}) {
        auto* pane = m_frame->statusBar()->findChild<QLabel*>(QString("pane%1").arg(id));
        ASSERT_NE(pane, nullptr) << id;
        EXPECT_EQ(pane->text().toStdString(), text);
    }
    // Hovering shows the prompt as the status bar's temporary message, which is separate from the
    // text in pane0. The prompt and the tool tip are the two halves of the string from LoadString.
    QTest::mouseMove(m_frame->ToolBar()->widgetForAction(Button(ID_FILE_NEW)));
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(), "Create a new document");
    EXPECT_EQ(Button(ID_FILE_NEW)->toolTip().toStdString(), "New");
    m_frame->SetMessageText("Scanning network ...");
    EXPECT_EQ(m_frame->GetMessageText(), "Scanning network ...");

    m_frame->RunCommand(ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(m_frame->statusBar()->isHidden());
    // Index 1 is View here because no document is open. The check marks are compared after an
    // update, and hiding the status bar must leave the mark of the tool bar alone.
    m_frame->UpdateMenu(m_frame->menuBar()->actions().at(1)->menu());
    EXPECT_FALSE(m_frame->FindMenuAction(ID_VIEW_STATUS_BAR)->isChecked());
    EXPECT_TRUE(m_frame->FindMenuAction(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(Frame, RecentFilesAreListedInTheFileMenuAndOpen)
{
    // Saved in the order a, b, so the list must read b, a: the latest file comes first.
    const std::string a = Saved("a.tst");
    const std::string b = Saved("b.tst");
    m_frame->UpdateMenu(FileMenu());
    auto* first = FileMenu()->findChild<QAction*>("recent1");
    auto* second = FileMenu()->findChild<QAction*>("recent2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text().toStdString(), "&1 b.tst");
    EXPECT_EQ(second->text().toStdString(), "&2 a.tst");
    // The list has room for four, but with two files there is no third entry, so the lookup gives
    // null.
    EXPECT_FALSE(m_frame->FindMenuAction(ID_FILE_MRU_FILE1 + 2));
    second->trigger();
    ASSERT_EQ(OpenCount(), 1u);
    EXPECT_EQ(m_frame->GetActiveDocument()->GetPathName(), a);
    // Opening again only brings its frame forward.
    m_app.OpenDocumentFile(b);
    // Both files are open by now and b is in front. This call must find the document of a, so the
    // count stays at 2 instead of going to 3, and a becomes active again.
    m_app.OpenDocumentFile(a);
    EXPECT_EQ(OpenCount(), 2u);
    EXPECT_EQ(m_frame->MdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(m_frame->GetActiveDocument()->GetPathName(), a);
}

TEST_F(Frame, DroppedFilesOpenOnceTheDropHasBeenHandled)
{
    const std::string a = Saved("dropped.tst");
    // The drop handler only takes note of the files, so the count is still 0 when sendEvent
    // returns. The pump then opens the first file, and the missing one ends in a message box and
    // no document.
    DropFiles(*m_frame, {a, Path("missing.tst")});
    EXPECT_EQ(OpenCount(), 0u);
    Pump();
    EXPECT_EQ(OpenCount(), 1u);
    EXPECT_THAT(m_boxes.texts, ElementsAre("Failed to open document " + Path("missing.tst") + "."));
}

TEST_F(Frame, ACloseOrDropArrivingInAModalDialogWaitsForItsEnd)
{
    const std::string dropped = Saved("late.tst");
    m_frame->RunCommand(ID_FILE_NEW);
    ASSERT_EQ(OpenCount(), 1u);
    auto* doc = static_cast<TestDocument*>(m_frame->GetActiveDocument());
    CDialog dialog(100, m_frame.get());
    bool inside = false;
    // A zero timer set before DoModal fires inside the dialog's modal loop, so the close and the
    // drop arrive while the dialog is up. Capturing locals by reference is fine, as DoModal
    // returns only after this has run.
    QTimer::singleShot(0, &dialog, [&] {
        inside = true;
        m_frame->close();
        DropFiles(*m_frame, {dropped});
        // Messages are pumped inside the modal loop as well, and even that must not let the
        // waiting close or drop through.
        Pump();
        EXPECT_EQ(OpenCount(), 1u);
        EXPECT_TRUE(m_frame->isVisible());
        dialog.EndDialog(IDOK);
    });
    // Answers the save prompt. It does not come up in the dialog but in the Pump after DoModal,
    // when the waiting close is carried out.
    m_boxes.Answer(IDNO);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(inside);
    // The handler that opened the dialog still has its document.
    EXPECT_EQ(doc->GetTitle(), "Test2");
    EXPECT_EQ(OpenCount(), 1u);
    Pump();
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(OpenCount(), 0u);
    EXPECT_THAT(m_boxes.texts, ElementsAre("Save changes to Test2?"));
    // The drop came after the close: it finds the frame closed and opens nothing.
    EXPECT_THAT(Log(), ElementsAre("new Test2", "close Test2", "deleted Test2", "frame closed"));
}

TEST_F(Frame, ADropInsideAModalDialogOpensWhenTheDialogHasEnded)
{
    const std::string dropped = Saved("dropped.tst");
    CDialog dialog(100, m_frame.get());
    // As in the test before but without a close, so the frame survives and the file does open. The
    // dialog ends with Cancel, which must not cancel the drop.
    QTimer::singleShot(0, &dialog, [&] {
        DropFiles(*m_frame, {dropped});
        Pump();
        EXPECT_EQ(OpenCount(), 0u);
        dialog.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(OpenCount(), 0u);
    Pump();
    ASSERT_EQ(OpenCount(), 1u);
    EXPECT_EQ(m_frame->GetActiveDocument()->GetPathName(), dropped);
}

TEST_F(Frame, ACloseArrivingInAToolkitMessageBoxWaitsForTheBox)
{
    // The server's own boxes, shown straight through the presenter: held by the toolkit's modal
    // state, and exactly (until the box has returned) when the counting presenter is plugged in.
    for (bool counted : {false, true}) {
        // The clock moves only by Advance, so the test decides how much time passes while a close
        // is waiting. It is installed before the presenters are made and removed after they are
        // gone, since locals are destroyed in reverse order.
        win::ManualTickSource ticks(5000);
        win::ScopedTickSource use(ticks);
        // Takes the place of the fixture's scripted boxes for this round, so a real box appears
        // and needs a real click.
        QtMsgBoxPresenter presenter;
        std::unique_ptr<CountingMsgBoxPresenter> counting;
        if (counted)
            counting = std::make_unique<CountingMsgBoxPresenter>(presenter);
        // The first round ends with the frame closed and hidden, so the second has to show it
        // again.
        m_frame->show();
        m_frame->RunCommand(ID_FILE_NEW);
        auto* doc = m_frame->GetActiveDocument();
        // An unmodified document closes without a prompt. Otherwise the waiting close would put up
        // a second real box that nobody clicks.
        doc->SetModifiedFlag(false);
        const std::string title = doc->GetTitle();
        MsgBoxLayout layout;
        ASSERT_TRUE(MakeMsgBoxLayout("Device cannot be opened.", "Quorbus", MB_RETRYCANCEL, false, 0,
                                     presenter.DesktopRect(), {"OK", "Cancel", "", "&Retry", "", "", "", ""}, layout));
        QTimer::singleShot(0, m_frame.get(), [&] {
            m_frame->close();
            // Lets the clock run from 5000 to 5300 with the box open. Neither pumping nor time
            // passing may release the close as long as the box has not returned.
            for (int i = 0; i < 3; ++i) {
                Pump();
                ticks.Advance(100);
            }
            EXPECT_TRUE(m_frame->isVisible()) << counted;
            EXPECT_EQ(OpenCount(), 1u) << counted;
            auto* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::mouseClick(box->findChild<QWidget*>(QString("button%1").arg(IDCANCEL)), Qt::LeftButton);
        });
        EXPECT_EQ(MsgBoxPresenter::Current().RunModal({layout, MB_RETRYCANCEL, nullptr}), IDCANCEL);
        EXPECT_EQ(doc->GetTitle(), title); // still there for the code that showed the box
        // The close may need some time on the clock after the box has returned, so up to three
        // steps of 100 are allowed. The loop ends as soon as the frame is hidden.
        for (int i = 0; i < 3 && m_frame->isVisible(); ++i) {
            ticks.Advance(100);
            Pump();
        }
        EXPECT_FALSE(m_frame->isVisible()) << counted;
        EXPECT_EQ(OpenCount(), 0u) << counted;
    }
}

TEST_F(Frame, StartUpShowStates)
{
    // 0 hides the frame, 2 shows it minimized, which still counts as visible, and 1 shows it
    // normally. With 1 after 2 the last case also checks that a minimized frame is restored.
    struct Case {
        int show;
        bool visible;
        bool minimized;
    } cases[] = {{0, false, false}, {2, true, true}, {1, true, false}};
    for (const auto& c : cases) {
        m_frame->ShowWindow(c.show);
        EXPECT_EQ(m_frame->isVisible(), c.visible) << c.show;
        EXPECT_EQ(m_frame->isMinimized(), c.minimized) << c.show;
    }
}

TEST_F(Frame, AFrameCloseCancelledAtThePromptKeepsEverything)
{
    m_frame->RunCommand(ID_FILE_NEW);
    // Cancel at the save prompt stops the close of the whole frame, not just that of the document.
    m_boxes.Answer(IDCANCEL);
    m_frame->close();
    Pump();
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(OpenCount(), 1u);
    // Exit from the menu, No at the prompt: the frame closes without saving.
    m_boxes.Answer(IDNO);
    m_frame->FindMenuAction(ID_APP_EXIT)->trigger();
    Pump();
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(OpenCount(), 0u);
    // One prompt for each attempt: the cancelled close and the exit.
    EXPECT_EQ(m_boxes.texts.size(), 2u);
}

TEST_F(Frame, ClosingADocumentFrameClosesItsDocumentAfterThePrompt)
{
    m_frame->RunCommand(ID_FILE_NEW);
    // Opens a second frame on the same document, so there are two windows but still one document.
    m_frame->RunCommand(ID_WINDOW_NEW);
    ASSERT_EQ(m_frame->MdiArea()->subWindowList().size(), 2);
    // One of two frames: the document stays and asks nothing.
    m_frame->MdiArea()->subWindowList().back()->close();
    Pump();
    EXPECT_EQ(m_frame->MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(OpenCount(), 1u);
    EXPECT_TRUE(m_boxes.texts.empty());
    // The last frame: the save prompt decides.
    m_boxes.Answer(IDCANCEL);
    // Cancel keeps this frame, so the next close below finds the same window and asks again. That
    // makes two prompts in all, as the first of the two frames closed without one.
    m_frame->MdiArea()->subWindowList().back()->close();
    Pump();
    EXPECT_EQ(OpenCount(), 1u);
    m_boxes.Answer(IDNO);
    m_frame->MdiArea()->subWindowList().back()->close();
    Pump();
    EXPECT_EQ(OpenCount(), 0u);
    EXPECT_TRUE(m_frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(m_boxes.texts.size(), 2u);
}

namespace {

// A view that is a widget itself, as the server's tree view is.
class WidgetView : public QLabel, public CView {
public:
    // Construction and destruction are logged so that the test can place the view's lifetime among
    // the entries of its document.
    WidgetView() : QLabel("tree") { Log().push_back("view made"); }
    ~WidgetView() override { Log().push_back("view gone"); }
};

} // namespace

TEST_F(Frame, AViewThatIsAWidgetIsShownInItsFrameAndGoesWithIt)
{
    // The template gets its names as one string of newline-separated fields and three factories,
    // for the document, the frame and the view. It numbers its own documents, starting with
    // Widget1.
    m_app.AddDocTemplate(std::make_unique<CDocTemplate>(
        130, "\nWidget\nWidget\nWidget Files (*.wdg)\n.WDG\nQuorbus.Widget\nWidget File",
        [] { return std::make_unique<TestDocument>(); }, [this] { return std::make_unique<CMDIChildWnd>(*m_frame); },
        [] { return std::make_unique<WidgetView>(); }));
    CDocument* doc = m_app.GetDocTemplates().back()->OpenDocumentFile({});
    ASSERT_NE(doc, nullptr);
    auto* child = m_frame->MDIGetActive();
    ASSERT_NE(child, nullptr);
    // CView itself is not a widget type, so the cast goes across to the QWidget side of the same
    // object. The frame has to hold the view itself, not a wrapper around it.
    EXPECT_EQ(child->widget(), dynamic_cast<QWidget*>(child->GetActiveView()));
    EXPECT_EQ(child->windowTitle().toStdString(), "Widget1");
    // Closing through the frame's window and through the document both leave nothing behind.
    m_boxes.Answer(IDNO);
    child->close();
    Pump();
    EXPECT_TRUE(m_frame->MdiArea()->subWindowList().isEmpty());
    // OnCloseDocument closes at once and asks nothing, so no answer is queued. Both ways must give
    // the same order: the view goes before its document is deleted.
    m_app.GetDocTemplates().back()->OpenDocumentFile({})->OnCloseDocument();
    Pump();
    EXPECT_THAT(Log(), ElementsAre("view made", "new Widget1", "close Widget1", "view gone", "deleted Widget1",
                                   "view made", "new Widget2", "close Widget2", "view gone", "deleted Widget2"));
}

TEST_F(Frame, TheWindowMenuListsTheDocumentFramesAndActivatesThem)
{
    m_frame->RunCommand(ID_FILE_NEW);
    m_frame->RunCommand(ID_FILE_NEW);
    // Window is at index 2 only in the menu bar for an open document, so the popup is fetched
    // after the documents are made.
    QMenu* window = m_frame->menuBar()->actions().at(2)->menu();
    m_frame->UpdateMenu(window);
    auto* first = window->findChild<QAction*>("window1");
    auto* second = window->findChild<QAction*>("window2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text().toStdString(), "&1 Test1");
    EXPECT_FALSE(first->isChecked());
    EXPECT_TRUE(second->isChecked());
    first->trigger();
    EXPECT_EQ(m_frame->GetActiveDocument()->GetTitle(), "Test1");
    // The check mark follows the active frame only after an update, and the entry is looked up
    // again instead of using the earlier pointer. The count at the end shows that a repeated
    // update does not add the windows a second time.
    m_frame->UpdateMenu(window);
    EXPECT_TRUE(window->findChild<QAction*>("window1")->isChecked());
    EXPECT_EQ(window->findChildren<QAction*>(QRegularExpression("^window")).size(), 2);
}

TEST_F(Frame, HelpCommandsGoToTheHook)
{
    std::vector<std::uint32_t> asked;
    m_app.m_helpHook = [&](std::uint32_t command, std::uint32_t) { asked.push_back(command); };
    // The three requests take different routes, a key, a menu entry and a tool bar button, and all
    // have to reach the hook in that order. No document is opened, because the Index entry exists
    // only in the menu without one.
    m_frame->AddAccelerator("F1", ID_HELP);
    QTest::keyClick(m_frame.get(), Qt::Key_F1);
    m_frame->FindMenuAction(ID_HELP_INDEX)->trigger();
    QTest::mouseClick(m_frame->ToolBar()->widgetForAction(Button(ID_CONTEXT_HELP)), Qt::LeftButton);
    EXPECT_THAT(asked, ElementsAre(ID_HELP, ID_HELP_INDEX, ID_CONTEXT_HELP));
}

// Saves a picture of the frame with a test document to $QB_SCREENSHOT (under a real X server,
// the screen itself); skipped without it.
TEST_F(Frame, Screenshot)
{
    const char* file = std::getenv("QB_SCREENSHOT");
    if (!file)
        GTEST_SKIP() << "set QB_SCREENSHOT to a .png path";
    m_frame->RunCommand(ID_FILE_NEW);
    m_frame->RunCommand(ID_FILE_NEW);
    m_frame->SetMessageText("For Help, press F1");
    m_frame->move(0, 0);
    Pump();
    // Gives the window system time to show and paint the frame, which pumping our own events
    // cannot guarantee.
    QTest::qWait(300);
    // Under X11 the picture is cut from the screen at its origin, which is why the frame was moved
    // there; it includes the window decoration and a margin of 20 pixels. On other platforms grab
    // renders the widget alone, without decoration.
    QPixmap picture = QGuiApplication::platformName() == "xcb"
                          ? m_frame->screen()->grabWindow(0, 0, 0, m_frame->frameGeometry().width() + 20,
                                                          m_frame->frameGeometry().height() + 20)
                          : m_frame->grab();
    EXPECT_TRUE(picture.save(QString::fromUtf8(file)));
}
