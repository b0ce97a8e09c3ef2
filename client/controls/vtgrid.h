#pragma once

// The Inspector grid: a header over a string grid with one row per variable of the sheet shown,
// live values in the Value column, and over the Value cell of a single selected row the bound
// editor of the variable's data type (none for a monitor row), over its Description cell the
// description editor. Painting only draws: editors are placed after a selection, scroll, list or
// layout change (deferred to the message loop, or PlaceEditors), and an editor that cannot be
// bound is reported once per selection. Rows are cut, copied, pasted, deleted and dragged
// through the program's variable clipboard. The sheet, the status bar, the icons and the
// clipboard are not owned; the status bar is watched for its destruction. The sheet must call
// ListChanged for its changes while shown and must not be freed while shown (ShowList another or
// null first). User-interface thread only.

#include "client/app/core/vtvariablelist.h"
#include "client/controls/gridvalueeditor.h"
#include "client/controls/vtgridedit.h"
#include "client/controls/vtheadercontrol.h"
#include "client/controls/vtstringgrid.h"
#include "platform/vcl/statusbar.h"
#include "platform/vcl/ui/bitmap.h"
#include "platform/vcl/ui/controls.h"

#include <array>
#include <memory>
#include <vector>

namespace client {

class TVTGrid : public vcl::TCustomControl {
public:
    // The factory makes the bound editors (see gridvalueeditor.h); without one there are none.
    explicit TVTGrid(vcl::TComponent* owner, const TGridEditorFactory& editors = {});
    ~TVTGrid() override;

    void ShowList(TVTVariableList* list);
    TVTVariableList* List() const { return m_list; }
    void ListChanged(TVTVariableList* list, int index);

    // Control, Category, Block, Field, Value, Description.
    void SetColumnWidths(const std::array<int, 6>& widths);
    std::array<int, 6> GetColumnWidths() const;
    int DecimalPlaces() const { return m_decimalPlaces; }
    void SetDecimalPlaces(int places);

    void Cut();
    void Copy();
    void Paste();
    void DeleteRows();
    void HideEditors();
    // Places the editors for the selection now (otherwise done from the message loop).
    void PlaceEditors();
    void Invalidate();
    void SetFocus() override;

    vcl::TCustomStatusBar* StatusBar() const { return m_statusBar; }
    void SetStatusBar(vcl::TCustomStatusBar* bar);
    // The Inspector form's images of the three classes (white is transparent).
    void SetIcons(vcl::TBitmap* configure, vcl::TBitmap* monitor, vcl::TBitmap* tuneable);

    // The owning window's edit state changed (selection, rows, keys).
    vcl::TNotifyEvent OnEditStateChange;
    // The main window's switch: false disables every window for a long operation, true enables.
    vcl::Method<void(bool)> OnEnableInterface;

    TVTHeaderControl* Header() const { return m_header; }
    TVTStringGrid* Grid() const { return m_grid; }
    TVTGridEdit* DescriptionEditor() const { return m_description; }
    TGridValueEditor* Editor(TGridEditorKind kind) const;
    // The value editor over the selected row, null while none is placed.
    TGridValueEditor* PlacedEditor() const { return m_placed; }

    // The text a cell draws: empty beyond the sheet, for the icon column and where an editor sits.
    std::string CellText(int col, int row) const;

    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

protected:
    void Resize() override;

private:
    void LayoutColumns();
    void DrawCell(vcl::TObject* sender, int col, int row, vcl::TRect rect, vcl::TGridDrawState state);
    void SelectCell(vcl::TObject* sender, int col, int row, bool& canSelect);
    void TopLeftChanged(vcl::TObject* sender);
    void GridClick(vcl::TObject* sender);
    void GridKeyDown(vcl::TObject* sender, vcl::Word& key, vcl::TShiftState shift);
    void GridMouseDown(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
    void GridDeleteRows(vcl::TObject* sender);
    void GridEditStateChange(vcl::TObject* sender);
    void StartDrag(vcl::TObject* sender, vcl::TDragObject*& dragObject);
    void DragOver(vcl::TObject* sender, vcl::TObject* source, int x, int y, bool& accept);
    void DragDrop(vcl::TObject* sender, vcl::TObject* source, int x, int y);
    void EndDrag(vcl::TObject* sender, vcl::TObject* target, int x, int y);
    void FillClipboardFromDrag();
    void SectionResize(vcl::TObject* sender, vcl::THeaderSection* section);
    void DescriptionChanged(vcl::TObject* sender);
    void DescriptionDown(vcl::TObject* sender);
    void DescriptionUp(vcl::TObject* sender);

    // After a change that moves or ends the selection: editors hidden, placed again later.
    void SelectionChanged();
    // After a change that moves the cells (scroll, layout, rows): editors hidden, placed again.
    void Rearrange();
    void PlaceLater();
    bool SingleRowSelected() const;
    void PlaceDescriptionEditor(int row);
    void PlaceValueEditor(TVTVariable* variable, int row);
    void ShowLimits(TVTVariable* variable);
    void SetStatusText(const std::string& text);
    void SelectSingleRow(int row);
    std::string ValueText(TVTVariable* variable) const;
    const vcl::TBitmap* Icon(int classType, vcl::TColor background);
    bool WindowActive() const;
    bool HasEditorFor(int dataType) const;

    TVTHeaderControl* m_header = nullptr;
    TVTStringGrid* m_grid = nullptr;
    TVTGridEdit* m_description = nullptr;
    std::array<std::unique_ptr<TGridValueEditor>, 4> m_editors;
    TGridValueEditor* m_placed = nullptr;
    TVTVariable* m_placedVariable = nullptr;
    TVTVariableList* m_list = nullptr;
    vcl::TCustomStatusBar* m_statusBar = nullptr;
    vcl::TBitmap* m_images[3] = {nullptr, nullptr, nullptr}; // monitor, tunable, configure
    struct CachedIcon {
        const vcl::TBitmap* source;
        vcl::TColor background;
        std::unique_ptr<vcl::TBitmap> icon;
    };
    std::vector<CachedIcon> m_icons;
    int m_decimalPlaces = 2;
    bool m_placePending = false;
    bool m_settingDescription = false;
    // Which selection a binding failure was reported for, so it is reported once.
    unsigned m_selectionSerial = 0;
    unsigned m_failureReportedFor = 0;
    const TVTVariable* m_failedVariable = nullptr;
};

} // namespace client
