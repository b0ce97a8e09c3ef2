#pragma once

// The client's main window: a strip 80 pixels high at the top of the screen with the menu bar and
// the tool bar. It starts the server object, creates the Explorer and the first Inspector once
// every control is ready, keeps menus and tool buttons in step with the active child window,
// forwards the Control commands to the Explorer and shuts everything down in order. The child
// windows are plain top-level windows owned by it. A closed Inspector stops being the current
// and the active window at once and is freed from the message loop. Placement is kept under
// HKEY_LOCAL_MACHINE; a store that cannot be read gives the default placement, one that cannot
// be written is ignored. User-interface thread only.

#include "client/app/windows/explorerform.h"
#include "client/app/windows/inspectorform.h"
#include "client/controls/gridvalueeditor.h"
#include "platform/vcl/ui/form.h"

#include <memory>
#include <string>
#include <vector>

namespace vcl {
class TMainMenu;
class TMenuItem;
class TSpeedButton;
class TToolBar;
} // namespace vcl

namespace client {

class THelpService;
class TQuorbusVariables;
class TServer;
class TVariableClipboard;

// Where the main window goes: its default place on a screen of that size, and a stored place
// pulled back onto that screen.
struct TPlacement {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    bool operator==(const TPlacement&) const = default;
};
TPlacement DefaultPlacement(int screenWidth, int screenHeight);
TPlacement OnScreen(TPlacement placement, int screenWidth, int screenHeight);

class TMainForm : public vcl::TForm, public TInspectorHost, public TExplorerHost {
public:
    // The help service is not owned and outlives the window.
    TMainForm(THelpService* help, std::string helpFile, const TGridEditorFactory& editors);
    ~TMainForm() override;

    // Connects on the first activation (the program calls it once the window shows).
    void FormActivate(vcl::TObject* sender);
    void AllControlsReady(TServer* server);

    TInspectorForm* AddInspector();
    TInspectorForm* AddQuickInspector();
    void OpenInspectorFile();
    void InspectorActivated(TInspectorForm* inspector);
    void ActiveFormChanged(TVistrelMDIForm* window);
    void ServerError(const std::string& text);
    void TerminateWithSavePrompt(TServer* server);
    void SaveWindowPlacement();

    // TInspectorHost / TExplorerHost
    void EnableInterface(bool enable) override;
    TVariableControl* FindVariableControl(const std::string& identifier) override;
    void InspectorClosed(TInspectorForm* inspector) override;
    void UpdateEditButtons(int flags) override;
    bool CloseAllInspectors(const std::string& question) override;
    void ExplorerClosed() override;
    void Terminate() override;

    TServer* Server() const { return m_server.get(); }
    TExplorerForm* Explorer() const { return m_explorer; }
    TInspectorForm* CurrentInspector() const { return m_currentInspector; }
    TVistrelMDIForm* ActiveChild() const { return m_activeChild; }
    std::vector<TInspectorForm*> Inspectors() const;
    vcl::TMainMenu* MainMenu1() const { return m_menu; }
    vcl::TToolBar* ToolBar1() const { return m_toolBar; }
    // A menu item or tool button by its component name ("Cut1", "CutBtn", ...), or null.
    vcl::TComponent* Find(const std::string& name) const;

protected:
    void Resize() override;

private:
    vcl::TMenuItem* Item(vcl::TMenuItem* parent, const std::string& name, const std::string& caption,
                         const vcl::TNotifyEvent& onClick);
    vcl::TSpeedButton* Button(const std::string& name, const std::string& hint, const std::string& glyph,
                              const vcl::TNotifyEvent& onClick);
    void BuildMenus();
    void BuildToolBar();
    void ReadPlacement();
    void ApplyStoredState();
    void ClickExplorerItem(vcl::TMenuItem* (TExplorerForm::*item)() const);
    int ActiveFlags();
    void SetEnabledByName(const std::vector<std::string>& names, bool enabled);
    void ClipboardChanged(vcl::TObject* sender);
    void ServerCompleted(TServer* server);
    void FreeLater(TInspectorForm* inspector);

    void FormClose(vcl::TObject* sender, vcl::TCloseAction& action);
    void NewInspectorClick(vcl::TObject* sender);
    void NewQuickInspectorClick(vcl::TObject* sender);
    void OpenInspectorClick(vcl::TObject* sender);
    void CloseInspectorClick(vcl::TObject* sender);
    void SaveInspectorClick(vcl::TObject* sender);
    void SaveInspectorAsClick(vcl::TObject* sender);
    void Exit1Click(vcl::TObject* sender);
    void Edit1Click(vcl::TObject* sender);
    void Cut1Click(vcl::TObject* sender);
    void Copy1Click(vcl::TObject* sender);
    void Paste1Click(vcl::TObject* sender);
    void Add1Click(vcl::TObject* sender);
    void Remove1Click(vcl::TObject* sender);
    void Rename1Click(vcl::TObject* sender);
    void LoadApplicationClick(vcl::TObject* sender);
    void LoadFromFileClick(vcl::TObject* sender);
    void SaveToFileClick(vcl::TObject* sender);
    void CreateReport1Click(vcl::TObject* sender);
    void ResetClick(vcl::TObject* sender);
    void LockIOClick(vcl::TObject* sender);
    void SaveValuesClick(vcl::TObject* sender);
    void PropertiesClick(vcl::TObject* sender);
    void SetPrecision1Click(vcl::TObject* sender);
    void Window1Click(vcl::TObject* sender);
    void WindowItemClick(vcl::TObject* sender);
    void Explorer1Click(vcl::TObject* sender);
    void HelpTopics1Click(vcl::TObject* sender);
    void About1Click(vcl::TObject* sender);

    THelpService* m_help;
    std::string m_helpFile;
    TGridEditorFactory m_editors;
    std::unique_ptr<TServer> m_server;
    std::unique_ptr<TVariableClipboard> m_clipboard;
    std::unique_ptr<TQuorbusVariables> m_variables;
    TExplorerForm* m_explorer = nullptr;
    TInspectorForm* m_currentInspector = nullptr;
    TVistrelMDIForm* m_activeChild = nullptr;
    int m_inspectorCounter = 0;
    bool m_firstActivation = true;
    bool m_closing = false;
    int m_storedState = 0;
    vcl::TMainMenu* m_menu = nullptr;
    vcl::TToolBar* m_toolBar = nullptr;
    std::vector<vcl::TComponent*> m_named; // menu items and buttons, found by name
    std::vector<vcl::TMenuItem*> m_windowItems;
    std::vector<TInspectorForm*> m_windowTargets;
};

} // namespace client
