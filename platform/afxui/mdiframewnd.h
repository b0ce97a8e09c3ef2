#pragma once

// The application's main frame on Qt 6 Widgets: a QMainWindow around a QMdiArea with the
// document frames (CMDIChildWnd), a menu bar that switches between the menu without a document
// and the one shown while a document is open, a tool bar of command buttons, a status bar with
// a message pane and indicator panes, and fly-by help (a command's prompt in the message pane
// while the pointer is on it). Commands from menus, buttons and accelerators go through
// OnCmdMsg: the active view (its document, its template), the active document frame, this
// frame, the application; menus and buttons are enabled by the same route before they show.
//
// Texts come from the application's LoadString: a command's "prompt\ntip", the panes' texts,
// the idle message 57345. Widgets are named for tests: actions "command<id>" (menus) and
// "button<id>" (tool bar), panes "pane<id>" (the message pane "pane0").
//
// A close of the frame and dropped files are held while a modal loop runs (afx/modalloop.h)
// and run after it. User-interface thread only; needs a QApplication and the thread's window
// messages attached to Qt (platform/win/qt).

#include "platform/afx/cmdtarget.h"
#include "platform/afx/framehost.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace afx {

class CDocument;
class CMDIChildWnd;
class CView;

// One entry of a menu: a command (id), a separator (id 0, no popup) or a popup (items).
struct MenuItem {
    std::string text; // '&' before the mnemonic
    std::uint32_t id = 0;
    std::string shortcut; // "Ctrl+N"
    std::vector<MenuItem> items;
};
using MenuResource = std::vector<MenuItem>; // the menu bar's popups

class CMDIFrameWnd : public QMainWindow, public CCmdTarget, public CFrameHost {
public:
    // title: the frame's own title; the active document's title is added after " - ".
    explicit CMDIFrameWnd(std::string title, QWidget* parent = nullptr);
    ~CMDIFrameWnd() override;

    // The menu without a document and the one while a document frame is open. The item with id
    // ID_FILE_MRU_FILE1 stands for the recent-file list.
    void SetMenus(MenuResource noDocument, MenuResource withDocument);
    // Buttons by command id, 0 for a separator.
    bool CreateToolBar(const std::vector<std::uint32_t>& buttons);
    // Panes by id; ID_SEPARATOR is the message pane.
    bool CreateStatusBar(const std::vector<std::uint32_t>& indicators);
    // A shortcut outside the menus.
    void AddAccelerator(const std::string& keys, std::uint32_t id);
    void DragAcceptFiles(bool accept = true);
    // Shows the frame as the start-up show state says: SW_HIDE 0, SW_SHOWNORMAL 1, SW_SHOWMINIMIZED 2.
    void ShowWindow(int showCommand);

    QMdiArea* MdiArea() const { return m_mdi; }
    CMDIChildWnd* MDIGetActive() const;
    CView* GetActiveView() const;
    CDocument* GetActiveDocument() const;
    QToolBar* ToolBar() const { return m_toolBar; }
    // The menu action of a command in the menu now shown; null when it has none.
    QAction* FindMenuAction(std::uint32_t id) const;

    // Enables and checks the tool bar's buttons (menus are updated as they open).
    void UpdateCommandStates();
    // Brings every action of menu up to date, the recent files included.
    void UpdateMenu(QMenu* menu);
    void OnUpdateFrameTitle();
    // Runs a command as a menu would.
    bool RunCommand(std::uint32_t id);

    // CFrameHost
    void CloseFrame() override;
    void SetMessageText(const std::string& text) override;
    std::string GetMessageText() const;

    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override;

    // Called once the frame has closed (documents closed, window hidden).
    std::function<void()> onClosed;

protected:
    // The frame is closing: save prompts, then every document closes; false keeps it open.
    virtual bool OnClose();
    virtual void OnDropFiles(const std::vector<std::string>& paths);

    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class CMDIChildWnd;
    QAction* MakeAction(const MenuItem& item, QWidget* owner);
    std::vector<QMenu*> BuildMenus(const MenuResource& resource);
    void ShowMenus();
    void Prompt(QAction* action, std::uint32_t id);

    std::string m_title;
    QMdiArea* m_mdi;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_messagePane = nullptr;
    std::vector<QMenu*> m_noDocMenus;
    std::vector<QMenu*> m_docMenus;
    bool m_docMenusShown = false;
    std::vector<QAction*> m_recentActions;
    std::vector<QAction*> m_windowActions;
    bool m_closing = false; // a close waits for a modal loop to end
    bool m_closed = false;
};

} // namespace afx
