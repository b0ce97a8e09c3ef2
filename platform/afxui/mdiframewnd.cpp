/*
 * Builds the main window's menus, tool bar and status bar from ids and turns triggered actions
 * into RunCommand, which sends the id along OnCmdMsg. State queries come back through ActionCmdUI,
 * which copies a handler's answer onto the QAction when a menu opens, after a command, on a change
 * of subwindow and on a timer. ShowMenus swaps the two menu sets as document frames come and go.
 * Closes and drops that arrive in a modal loop wait for its end, and their callbacks hold a
 * QPointer because the frame may be gone by then.
 */
#include "platform/afxui/mdiframewnd.h"

#include "platform/afx/commandids.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/document.h"
#include "platform/afx/modalloop.h"
#include "platform/afx/view.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/mdichildwnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace afx {

namespace {

// An update handler's answer applied to an action.
class ActionCmdUI final : public CCmdUI {
public:
    ActionCmdUI(std::uint32_t id, QAction* action) : CCmdUI(id), m_action(action) {}
    void Enable(bool on) override
    {
        CCmdUI::Enable(on);
        m_action->setEnabled(on);
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        // Once checkable, an action stays so and only loses its mark. SetCheck(0) on a plain
        // action leaves it plain, so ordinary commands get no check box.
        m_action->setCheckable(check != 0 || m_action->isCheckable());
        m_action->setChecked(check != 0);
    }
    void SetText(const std::string& text) override
    {
        CCmdUI::SetText(text);
        m_action->setText(QString::fromStdString(text));
    }

private:
    // Not owned; the wrapper lives on the stack for one update of this action.
    QAction* m_action;
};

// Without an application the text is empty: tips stay blank and indicator panes fall back to
// DefaultPaneText.
std::string Text(std::uint32_t id)
{
    CWinApp* app = CWinApp::Current();
    return app ? app->LoadString(id) : std::string();
}

std::string DefaultPaneText(std::uint32_t id)
{
    switch (id) {
    case ID_INDICATOR_CAPS: return "CAP";
    case ID_INDICATOR_NUM: return "NUM";
    case ID_INDICATOR_SCRL: return "SCRL";
    default: return {};
    }
}

// A command not listed here gets the right arrow, so its button still has something to click on.
QIcon ButtonIcon(const QStyle* style, std::uint32_t id)
{
    switch (id) {
    case ID_FILE_NEW: return style->standardIcon(QStyle::SP_FileIcon);
    case ID_FILE_OPEN: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case ID_FILE_SAVE: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case ID_EDIT_COPY: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case ID_EDIT_PASTE_LINK: return style->standardIcon(QStyle::SP_FileLinkIcon);
    case ID_APP_ABOUT: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case ID_CONTEXT_HELP: return style->standardIcon(QStyle::SP_TitleBarContextHelpButton);
    default: return style->standardIcon(QStyle::SP_ArrowRight);
    }
}

// The command an action of this frame sends; 0 for separators and others.
constexpr const char* kCommandProperty = "afxCommand";

// A property that was never set reads as an invalid QVariant, which converts to 0. Separators and
// submenu entries therefore need no marking of their own.
std::uint32_t CommandOf(const QAction* action) { return action->property(kCommandProperty).toUInt(); }

} // namespace

CMDIFrameWnd::CMDIFrameWnd(std::string title, QWidget* parent)
    : QMainWindow(parent), m_title(std::move(title)), m_mdi(new QMdiArea(this))
{
    setObjectName("CMDIFrameWnd");
    m_mdi->setObjectName("MDIClient");
    setCentralWidget(m_mdi);
    // The signal also comes with null when no subwindow is active any more, so the argument is
    // ignored and the handlers read the present state afresh.
    QObject::connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        ShowMenus();
        OnUpdateFrameTitle();
        UpdateCommandStates();
    });
    // Modal widgets of the toolkit (message boxes) hold back closes and drops as counted loops do.
    SetModalProbe([] { return QApplication::activeModalWidget() != nullptr; });

    OnCommand(ID_VIEW_TOOLBAR, [this] {
        if (m_toolBar)
            m_toolBar->setVisible(!m_toolBar->isVisible());
    });
    OnUpdateCommand(ID_VIEW_TOOLBAR, [this](CCmdUI& ui) {
        ui.Enable(m_toolBar != nullptr);
        // isHidden is true only for a bar hidden on its own account, so the check mark stays right
        // while the whole frame is not yet shown.
        ui.SetCheck(m_toolBar && !m_toolBar->isHidden() ? 1 : 0);
    });
    OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    OnUpdateCommand(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) { ui.SetCheck(statusBar()->isHidden() ? 0 : 1); });
    OnCommand(ID_WINDOW_CASCADE, [this] { m_mdi->cascadeSubWindows(); });
    OnCommand(ID_WINDOW_TILE_HORZ, [this] { m_mdi->tileSubWindows(); });
    OnCommand(ID_WINDOW_ARRANGE, [] {});
    // Nine ids, matching the nine entries UpdateMenu adds at most. The first id plus 2 picks
    // windows[2], the entry numbered 3; an id past the open windows does nothing.
    OnCommandRange(AFX_IDM_FIRST_MDICHILD, AFX_IDM_FIRST_MDICHILD + 8, [this](std::uint32_t id) {
        const auto windows = m_mdi->subWindowList();
        const auto index = static_cast<qsizetype>(id - AFX_IDM_FIRST_MDICHILD);
        if (index < windows.size()) {
            if (auto* child = dynamic_cast<CMDIChildWnd*>(windows[index]))
                child->ActivateFrame();
        }
    });
    OnCommand(ID_WINDOW_NEW, [this] {
        CDocument* doc = GetActiveDocument();
        // The second frame on the same document comes from its template, so a document without one
        // cannot be given another window here.
        if (doc && doc->GetDocTemplate()) {
            if (CDocFrame* frame = doc->GetDocTemplate()->CreateNewFrame(doc))
                frame->InitialUpdateFrame(doc, true);
        }
    });
    for (std::uint32_t id : {ID_HELP_INDEX, ID_HELP_USING, ID_CONTEXT_HELP, ID_HELP, ID_DEFAULT_HELP}) {
        OnCommand(id, [id] {
            if (CWinApp* app = CWinApp::Current())
                app->WinHelp(id);
        });
    }
    OnUpdateFrameTitle();
}

CMDIFrameWnd::~CMDIFrameWnd()
{
    // Document frames go while the area that holds them is still whole.
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        // The loop walks a copy of the list, so DestroyFrame can take its window out of the area
        // meanwhile.
        if (auto* child = dynamic_cast<CMDIChildWnd*>(sub))
            child->DestroyFrame();
    }
    SetModalProbe(nullptr);
    CWinApp* app = CWinApp::Current();
    // Cleared only while it still points here; another main window set in the meantime is left
    // alone.
    if (app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

void CMDIFrameWnd::Prompt(QAction* action, std::uint32_t id)
{
    const std::string text = Text(id);
    // "Save the file\nSave" gives the status tip "Save the file" and the tool tip "Save". Without
    // a newline, nl is npos, so substr takes the whole text and the tool tip is left unset.
    const std::size_t nl = text.find('\n');
    action->setStatusTip(QString::fromStdString(text.substr(0, nl)));
    if (nl != std::string::npos)
        action->setToolTip(QString::fromStdString(text.substr(nl + 1)));
}

// Menu items, buttons, recent files and window entries all come through here, so each carries the
// id that CommandOf reads back. The owner is the action's QObject parent and deletes it.
QAction* CMDIFrameWnd::MakeAction(const MenuItem& item, QWidget* owner)
{
    auto* action = new QAction(QString::fromStdString(item.text), owner);
    action->setObjectName(QString("command%1").arg(item.id));
    if (!item.shortcut.empty())
        action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
    Prompt(action, item.id);
    // Copied because item is often a temporary that is gone long before the action fires.
    const std::uint32_t id = item.id;
    QObject::connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    action->setProperty(kCommandProperty, QVariant::fromValue<uint>(id));
    return action;
}

std::vector<QMenu*> CMDIFrameWnd::BuildMenus(const MenuResource& resource)
{
    std::vector<QMenu*> menus;
    // A std::function rather than auto, because the lambda calls itself for nested popups.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* menu,
                                                                         const std::vector<MenuItem>& items) {
        for (const auto& item : items) {
            // The sub-list is tested first: an entry with items becomes a popup whatever its id,
            // and only an entry without items and with id 0 is a separator.
            if (!item.items.empty()) {
                QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
                // Each submenu refreshes when it opens itself, since UpdateMenu does not descend
                // into submenus.
                QObject::connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenu(sub); });
                fill(sub, item.items);
            } else if (item.id == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(MakeAction(item, menu));
            }
        }
    };
    for (const auto& popup : resource) {
        // The frame is the parent, not the menu bar, so both sets survive when ShowMenus clears
        // the bar and puts the other one in.
        auto* menu = new QMenu(QString::fromStdString(popup.text), this);
        QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
        fill(menu, popup.items);
        menus.push_back(menu);
    }
    return menus;
}

void CMDIFrameWnd::SetMenus(MenuResource noDocument, MenuResource withDocument)
{
    m_noDocMenus = BuildMenus(noDocument);
    m_docMenus = BuildMenus(withDocument);
    m_docMenusShown = true; // forces the first ShowMenus to fill the bar
    ShowMenus();
}

void CMDIFrameWnd::ShowMenus()
{
    const bool withDocument = !m_mdi->subWindowList().isEmpty();
    // The bar is rebuilt only when the kind of menu changes. The test for an empty bar lets the
    // first fill through even when the flag already agrees, as it does with a document frame open.
    if (withDocument == m_docMenusShown && !menuBar()->actions().isEmpty())
        return;
    m_docMenusShown = withDocument;
    menuBar()->clear();
    for (QMenu* m : withDocument ? m_docMenus : m_noDocMenus)
        menuBar()->addMenu(m);
}

void CMDIFrameWnd::UpdateMenu(QMenu* menu)
{
    // The recent files stand where their placeholder is; the Window menu (the one with Cascade)
    // ends with the open document frames.
    for (QAction* a : m_recentActions)
        delete a;
    // Deleting an action also takes it out of its menu, so opening the menu again does not list
    // the files twice. Emptying the vector leaves no dangling pointers for the next call.
    m_recentActions.clear();
    for (QAction* a : m_windowActions)
        delete a;
    m_windowActions.clear();
    bool windowMenu = false;
    CWinApp* app = CWinApp::Current();
    for (QAction* action : menu->actions()) {
        const std::uint32_t id = CommandOf(action);
        if (id == 0)
            continue;
        if (id == ID_FILE_MRU_FILE1 && app && app->GetRecentFileList()) {
            const CRecentFileList& list = *app->GetRecentFileList();
            for (std::size_t i = 0; i < list.GetSize(); ++i) {
                // Ids count up from the placeholder's: the third file, i = 2, sends
                // ID_FILE_MRU_FILE1 + 2 and is named "recent3".
                MenuItem item{list.GetDisplayName(i), ID_FILE_MRU_FILE1 + static_cast<std::uint32_t>(i), {}, {}};
                QAction* recent = MakeAction(item, menu);
                recent->setObjectName(QString("recent%1").arg(i + 1));
                // Inserting before the placeholder keeps the files in list order. The outer loop
                // walks the copy that actions() returned, so the new entries are not visited by
                // it.
                menu->insertAction(action, recent);
                m_recentActions.push_back(recent);
            }
            // With no recent files the placeholder is shown greyed out; otherwise the files take
            // its place.
            action->setVisible(list.GetSize() == 0);
            action->setEnabled(false);
            continue;
        }
        // Cascade marks the Window menu, so the entries below are added wherever that command
        // stands, whatever the menu's caption.
        windowMenu = windowMenu || id == ID_WINDOW_CASCADE;
        ActionCmdUI ui(id, action);
        ui.DoUpdate(*this);
    }
    if (!windowMenu)
        return;
    const auto windows = m_mdi->subWindowList();
    // Stops at nine so that the ids stay inside the range the constructor handles and the mnemonic
    // is a single digit: i = 2 gives "&3" and the title.
    for (qsizetype i = 0; i < windows.size() && i < 9; ++i) {
        // Added only when there is a window to list, and kept with the entries so that it is
        // deleted along with them.
        if (i == 0)
            m_windowActions.push_back(menu->addSeparator());
        const std::string text = "&" + std::to_string(i + 1) + " " + windows[i]->windowTitle().toStdString();
        QAction* a = MakeAction(MenuItem{text, AFX_IDM_FIRST_MDICHILD + static_cast<std::uint32_t>(i), {}, {}}, menu);
        a->setObjectName(QString("window%1").arg(i + 1));
        a->setCheckable(true);
        a->setChecked(windows[i] == m_mdi->activeSubWindow());
        menu->addAction(a);
        m_windowActions.push_back(a);
    }
}

bool CMDIFrameWnd::CreateToolBar(const std::vector<std::uint32_t>& buttons)
{
    m_toolBar = addToolBar("Toolbar");
    m_toolBar->setObjectName(QString("toolbar%1").arg(ID_VIEW_TOOLBAR));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (std::uint32_t id : buttons) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = MakeAction(MenuItem{{}, id, {}, {}}, m_toolBar);
        action->setObjectName(QString("button%1").arg(id));
        action->setIcon(ButtonIcon(style(), id));
        // The action has no text to derive a tip from, so a command string without a tip part
        // would leave the button unexplained; the prompt does instead.
        if (action->toolTip().isEmpty())
            action->setToolTip(action->statusTip());
        m_toolBar->addAction(action);
    }
    // Buttons are always visible, so they follow the state between events too.
    auto* idle = new QTimer(this);
    QObject::connect(idle, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
    idle->start(250);
    // Run once now, or the buttons would keep their initial state until the first tick 250 ms
    // later.
    UpdateCommandStates();
    return true;
}

bool CMDIFrameWnd::CreateStatusBar(const std::vector<std::uint32_t>& indicators)
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString("statusbar%1").arg(ID_VIEW_STATUS_BAR));
    for (std::uint32_t id : indicators) {
        // Without this id in the list m_messagePane stays null; SetMessageText then does nothing
        // and GetMessageText returns an empty string.
        if (id == ID_SEPARATOR) {
            m_messagePane = new QLabel(QString::fromStdString(Text(AFX_IDS_IDLEMESSAGE)), bar);
            m_messagePane->setObjectName("pane0");
            // The stretch of 1 gives the message pane the room that the permanent panes at the
            // right leave over.
            bar->addWidget(m_messagePane, 1);
            continue;
        }
        std::string text = Text(id);
        if (text.empty())
            text = DefaultPaneText(id);
        auto* pane = new QLabel(QString::fromStdString(text), bar);
        pane->setObjectName(QString("pane%1").arg(id));
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(pane);
    }
    return true;
}

void CMDIFrameWnd::AddAccelerator(const std::string& keys, std::uint32_t id)
{
    auto* action = new QAction(this);
    action->setObjectName(QString("accelerator%1").arg(id));
    action->setShortcut(QKeySequence(QString::fromStdString(keys)));
    QObject::connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    // The shortcut works only once its action belongs to a widget. Neither UpdateMenu nor
    // UpdateCommandStates visits these actions, so they stay enabled and the command's handler has
    // to cope with being called at any time.
    addAction(action);
}

void CMDIFrameWnd::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void CMDIFrameWnd::ShowWindow(int showCommand)
{
    switch (showCommand) {
    case 0: hide(); break;
    case 2: showMinimized(); break;
    default: showNormal(); break;
    }
}

// Null both when no subwindow is active and when the active one is not a CMDIChildWnd.
CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const { return dynamic_cast<CMDIChildWnd*>(m_mdi->activeSubWindow()); }

CView* CMDIFrameWnd::GetActiveView() const
{
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const
{
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

QAction* CMDIFrameWnd::FindMenuAction(std::uint32_t id) const
{
    // Depth first, and the first match wins. The search starts at the menu bar, so a command found
    // only in the set not shown gives null, and an id of 0 would match a separator.
    std::function<QAction*(QMenu*)> search = [&](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                if (QAction* found = search(a->menu()))
                    return found;
            } else if (CommandOf(a) == id) {
                return a;
            }
        }
        return nullptr;
    };
    for (QAction* top : menuBar()->actions()) {
        if (top->menu()) {
            if (QAction* found = search(top->menu()))
                return found;
        }
    }
    return nullptr;
}

void CMDIFrameWnd::UpdateCommandStates()
{
    // A subwindow can be activated, or a command run, before CreateToolBar, so a missing tool bar
    // is an ordinary case.
    if (!m_toolBar)
        return;
    for (QAction* action : m_toolBar->actions()) {
        const std::uint32_t id = CommandOf(action);
        if (id == 0)
            continue;
        ActionCmdUI ui(id, action);
        ui.DoUpdate(*this);
    }
}

void CMDIFrameWnd::OnUpdateFrameTitle()
{
    std::string title = m_title;
    if (CDocument* doc = GetActiveDocument())
        title += " - " + doc->GetTitle();
    setWindowTitle(QString::fromStdString(title));
}

bool CMDIFrameWnd::RunCommand(std::uint32_t id)
{
    // A handler may delete this frame. The guard is checked before members are touched again, and
    // the result is kept in a local.
    QPointer<CMDIFrameWnd> self(this);
    const bool handled = OnCmdMsg(id, CN_COMMAND, nullptr);
    if (self)
        UpdateCommandStates();
    return handled;
}

bool CMDIFrameWnd::OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui)
{
    // The order is the priority: the first target to handle the id ends the route, so a document
    // frame can override a command of this frame, and this frame one of the application.
    return RouteCmdMsg({MDIGetActive()}, id, code, ui) || HandleOwn(id, code, ui) ||
           RouteCmdMsg({CWinApp::Current()}, id, code, ui);
}

void CMDIFrameWnd::CloseFrame() { close(); }

void CMDIFrameWnd::SetMessageText(const std::string& text)
{
    if (m_messagePane)
        m_messagePane->setText(QString::fromStdString(text));
}

std::string CMDIFrameWnd::GetMessageText() const
{
    return m_messagePane ? m_messagePane->text().toStdString() : std::string();
}

bool CMDIFrameWnd::OnClose()
{
    CWinApp* app = CWinApp::Current();
    // Prompts come before anything is closed, so a refusal here leaves every document and the
    // window as they were.
    if (app && !app->SaveAllModified())
        return false;
    if (app)
        app->CloseAllDocuments();
    // Files still queued by OnDropFiles check this flag and are then not opened.
    m_closed = true;
    hide();
    if (onClosed)
        onClosed();
    return true;
}

void CMDIFrameWnd::closeEvent(QCloseEvent* event)
{
    // The frame closes through OnClose only, and never inside a modal loop: the handler that
    // opened the loop still uses its document.
    event->ignore();
    // A further close request while one is waiting is dropped, so the save prompts do not come up
    // twice.
    if (m_closing)
        return;
    if (InModalLoop()) {
        m_closing = true;
        PostWhenNotModal([self = QPointer<CMDIFrameWnd>(this)] {
            if (!self)
                return;
            // Cleared before OnClose, so that after a refused save prompt a later close request is
            // acted on again.
            self->m_closing = false;
            self->OnClose();
        });
        return;
    }
    OnClose();
}

void CMDIFrameWnd::dragEnterEvent(QDragEnterEvent* event)
{
    // Links to web pages are accepted here as well; dropEvent keeps only local files and may end
    // up with none.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMDIFrameWnd::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    if (!paths.empty())
        OnDropFiles(paths);
}

void CMDIFrameWnd::OnDropFiles(const std::vector<std::string>& paths)
{
    // Opened from the outer loop, after any modal loop the drop arrived in; not once the frame
    // has closed meanwhile.
    PostWhenNotModal([paths, self = QPointer<CMDIFrameWnd>(this)] {
        // Checked again for each path, because opening one document may let the frame close or be
        // deleted before the next.
        for (const auto& p : paths) {
            if (!self || self->m_closed)
                return;
            if (CWinApp* app = CWinApp::Current())
                app->OpenDocumentFile(p);
        }
    });
}

} // namespace afx
