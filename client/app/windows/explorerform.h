#pragma once

// The Explorer: one tab per control of the server object and, under the tabs, the variable tree
// of the control whose tab is selected; the tabs' pop-up menu carries the control commands that
// the main window's Control menu and tool buttons click too. While a command runs the tabs are
// disabled, so the selected control cannot change. The host (the main window) is not owned and
// outlives the form. User-interface thread only.

#include "client/app/windows/vistrelmdiform.h"
#include "client/lib/baquorbuscontrol.h"

#include <memory>
#include <string>

namespace vcl {
class TImageList;
class TMenuItem;
class TPopupMenu;
class TStatusBar;
class TTabControl;
} // namespace vcl

namespace client {

class TQuorbusTreeView;
class TQuorbusVariables;
class TServer;

class TExplorerHost {
public:
    virtual ~TExplorerHost() = default;
    virtual void EnableInterface(bool enable) = 0;
    virtual void UpdateEditButtons(int flags) = 0;
    // Closes every Inspector after one question; false when the user kept them.
    virtual bool CloseAllInspectors(const std::string& question) = 0;
    // The Explorer was closed by the user (it is only hidden).
    virtual void ExplorerClosed() = 0;
    // Ends the program.
    virtual void Terminate() = 0;
};

class TExplorerForm : public TVistrelMDIForm {
public:
    TExplorerForm(vcl::TComponent* owner, const TActivationEvent& onActivated, TExplorerHost* host, TServer* server,
                  TQuorbusVariables* variables);
    ~TExplorerForm() override;

    TBAQuorbusControl* SelectedControl() const;
    TQuorbusTreeView* Tree() const { return m_tree; }
    vcl::TTabControl* TabControl() const { return m_tabs; }
    vcl::TStatusBar* StatusBar() const { return m_statusBar; }
    vcl::TPopupMenu* ControlTabPopupMenu() const { return m_popup; }

    // The command items, clicked by the main window too.
    vcl::TMenuItem* LoadApplication() const { return m_loadApplication; }
    vcl::TMenuItem* LoadFromFile() const { return m_loadFromFile; }
    vcl::TMenuItem* SaveToFile() const { return m_saveToFile; }
    vcl::TMenuItem* CreateReport() const { return m_createReport; }
    vcl::TMenuItem* Reset() const { return m_reset; }
    vcl::TMenuItem* LockIO() const { return m_lockIO; }
    vcl::TMenuItem* SaveValues() const { return m_saveValues; }
    vcl::TMenuItem* Properties() const { return m_properties; }

    void Copy() override;
    int EditFlags() override;

    // The reset-and-notify callback.
    void ResetDone(TBAQuorbusControl* control, TResetOutcome outcome);

protected:
    void Resize() override;

private:
    void TabControlChange(vcl::TObject* sender);
    void FocusChange(vcl::TObject* sender);
    void FormClose(vcl::TObject* sender, vcl::TCloseAction& action);
    void ResetClick(vcl::TObject* sender);
    void LockIOClick(vcl::TObject* sender);
    void SaveValuesClick(vcl::TObject* sender);
    void LoadApplicationClick(vcl::TObject* sender);
    void LoadFromFileClick(vcl::TObject* sender);
    void SaveToFileClick(vcl::TObject* sender);
    void CreateReportClick(vcl::TObject* sender);
    void PropertiesClick(vcl::TObject* sender);
    void SettingsCommand(bool report);
    void StartReset(TBAQuorbusControl* control);
    void SetStatus(const std::string& text);
    bool TreeFocused() const;

    TExplorerHost* m_host;
    TServer* m_server;
    TQuorbusVariables* m_variables;
    vcl::TStatusBar* m_statusBar;
    vcl::TTabControl* m_tabs;
    vcl::TPopupMenu* m_popup;
    vcl::TImageList* m_images;
    TQuorbusTreeView* m_tree;
    vcl::TMenuItem* m_loadApplication = nullptr;
    vcl::TMenuItem* m_appSettings = nullptr;
    vcl::TMenuItem* m_loadFromFile = nullptr;
    vcl::TMenuItem* m_saveToFile = nullptr;
    vcl::TMenuItem* m_createReport = nullptr;
    vcl::TMenuItem* m_reset = nullptr;
    vcl::TMenuItem* m_lockIO = nullptr;
    vcl::TMenuItem* m_saveValues = nullptr;
    vcl::TMenuItem* m_properties = nullptr;
};

} // namespace client
