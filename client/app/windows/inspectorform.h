#pragma once

// One Inspector: a row of tabs (one per sheet of its document) over the grid that shows the
// selected sheet live. It adds, removes, renames and reorders sheets, takes variables by cut,
// copy, paste and drags (rows of a grid, the Explorer's tree, tabs), opens and saves inspector
// files with its placement, and asks about unsaved changes when it closes. After closing it holds
// no document and no grid and is only hidden; its owner frees it later. The host (the main
// window) is not owned and outlives the form. User-interface thread only.

#include "client/app/core/inspectorwindowsettings.h"
#include "client/app/windows/vistrelmdiform.h"
#include "client/controls/gridvalueeditor.h"

#include <functional>
#include <memory>
#include <string>

namespace vcl {
class TBitmap;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TStatusBar;
} // namespace vcl

namespace client {

class TInspectorDoc;
class TSheetTabs;
class TVTGrid;
class TVTVariableList;
class TVariableControl;
class TInspectorForm;

// What an Inspector needs of the main window.
class TInspectorHost {
public:
    virtual ~TInspectorHost() = default;
    virtual void EnableInterface(bool enable) = 0;
    // The control of that identifier (case ignored), or null.
    virtual TVariableControl* FindVariableControl(const std::string& identifier) = 0;
    // The Inspector closed: it is no longer current, and leaves the owner's components.
    virtual void InspectorClosed(TInspectorForm* inspector) = 0;
    virtual void UpdateEditButtons(int flags) = 0;
};

class TInspectorForm : public TVistrelMDIForm {
public:
    TInspectorForm(vcl::TComponent* owner, const TActivationEvent& onActivated, TInspectorHost* host,
                   const TGridEditorFactory& editors);
    ~TInspectorForm() override;

    void AddSheet();
    void AddNamedSheet(const std::string& name);
    void RemoveSheet();
    void RenameSheet();
    void SetSheetName(const std::string& name);
    void PasteInto(int sheet, int position);
    void SelectSheet(int index);
    void MoveSheet(int from, int to);
    void Save();
    void SaveAs();
    bool Open(const std::string& file);
    void ApplyDecimalPlaces();
    void SetModified(bool modified);
    void StoreWindowSettings();

    void Cut() override;
    void Copy() override;
    void Paste() override;
    int EditFlags() override;

    bool IsClosed() const { return m_closed; }
    TInspectorDoc* Document() const { return m_doc.get(); }
    TVTGrid* Grid() const { return m_grid; }
    TSheetTabs* Tabs() const { return m_tabs; }
    vcl::TStatusBar* StatusBar() const { return m_statusBar; }
    vcl::TPopupMenu* InspectorPopup() const { return m_inspectorPopup; }
    vcl::TPopupMenu* TabPopup() const { return m_tabPopup; }
    const TInspectorWindowSettings& WindowSettings() const { return m_settings; }

    // The state code of the files: 0 normal, 1 maximized, 2 minimized.
    int WindowStateCode() const;

protected:
    void Resize() override;
    void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;

private:
    friend class TSheetTabs;
    void Layout();
    void ShowCurrentSheet();
    void EditStateFromSheet();
    bool SheetHasRows() const;
    void SaveWith(bool askName);
    void SetCaptionFromFile(const std::string& file);

    void FormClose(vcl::TObject* sender, vcl::TCloseAction& action);
    void FormDeactivate(vcl::TObject* sender);
    void TabChange(vcl::TObject* sender);
    void GridEditState(vcl::TObject* sender);
    void GridEnableInterface(bool enable);
    void InspectorPopupPopup(vcl::TObject* sender);
    void TabPopupPopup(vcl::TObject* sender);
    void Cut1Click(vcl::TObject* sender);
    void Copy1Click(vcl::TObject* sender);
    void Paste1Click(vcl::TObject* sender);
    void Delete1Click(vcl::TObject* sender);
    void SetColumnsAsDefault1Click(vcl::TObject* sender);
    void Paste2Click(vcl::TObject* sender);
    void RenameSheet1Click(vcl::TObject* sender);
    bool TabDragOver(vcl::TObject* source);
    void TabDragDrop(vcl::TObject* source, int x, int y);

    TInspectorHost* m_host;
    std::unique_ptr<TInspectorDoc> m_doc;
    int m_sheetCounter = 0;
    TSheetTabs* m_tabs;
    vcl::TPanel* m_panel;
    TVTGrid* m_grid;
    vcl::TStatusBar* m_statusBar;
    vcl::TPopupMenu* m_inspectorPopup;
    vcl::TPopupMenu* m_tabPopup;
    vcl::TMenuItem* m_cut1 = nullptr;
    vcl::TMenuItem* m_copy1 = nullptr;
    vcl::TMenuItem* m_paste1 = nullptr;
    vcl::TMenuItem* m_delete1 = nullptr;
    vcl::TMenuItem* m_paste2 = nullptr;
    std::unique_ptr<vcl::TBitmap> m_icons[3]; // configure, monitor, tunable
    TInspectorWindowSettings m_settings;
    bool m_closed = false;
    bool m_opening = false;
};

} // namespace client
