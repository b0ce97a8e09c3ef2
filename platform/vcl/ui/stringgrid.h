#pragma once

// A grid of cells drawn by its owner, on a scroll area of our own: fixed-height rows, a column
// width each, no fixed rows or columns, a vertical scroll bar only (the columns are not
// scrolled). The selection is one rectangle of cells (whole rows with goRowSelect, several rows
// with goRangeSelect by Shift, dragging the mouse or Shift+arrows). Painting only paints: each
// visible cell is handed to DrawCell (OnDrawCell) with the canvas attached; an exception from it
// is dropped. Selection moves ask SelectCell (OnSelectCell) first, which may refuse them. Client
// co-ordinates are those of the cell area. User-interface thread only.

#include "platform/vcl/ui/controls.h"
#include "platform/vcl/ui/dragmanager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect&) const = default;
};

enum TGridDrawStateFlag : std::uint32_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = std::uint32_t;

enum TGridOption : std::uint32_t {
    goRangeSelect = 0x01,
    goRowSelect = 0x02,
    goThumbTracking = 0x04,
    goHorzLine = 0x08,
    goVertLine = 0x10,
};
using TGridOptions = std::uint32_t;

enum class TScrollStyle { ssNone, ssVertical };

using TDrawCellEvent = Method<void(TObject*, int, int, TRect, TGridDrawState)>;
using TSelectCellEvent = Method<void(TObject*, int, int, bool&)>;

class TStringGrid : public TWinControl, public TDragClient {
public:
    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;

    int ColCount() const { return static_cast<int>(m_colWidths.size()); }
    void SetColCount(int count);
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int count);
    int DefaultRowHeight() const { return m_rowHeight; }
    void SetDefaultRowHeight(int height);
    int DefaultColWidth() const { return m_defaultColWidth; }
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions options);
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(TScrollStyle style);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool on) { m_defaultDrawing = on; }

    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);

    // Top and Bottom are the first and last selected rows.
    TGridRect Selection() const;
    void SetSelection(const TGridRect& rect);
    int Row() const { return m_row; }
    int Col() const { return m_col; }
    void SetRow(int row);
    int TopRow() const { return m_topRow; }
    void SetTopRow(int row);
    // Rows that fit the cell area whole.
    int VisibleRowCount() const;
    // Cell under a client point; -1, -1 outside the cells.
    void MouseToCell(int x, int y, int& col, int& row) const;
    // A visible cell's rectangle in client co-ordinates (empty when not visible).
    TRect CellRect(int col, int row) const;
    // The cell area's size.
    int GridWidth() const;
    int GridHeight() const;

    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateGrid();

    TCanvas& Canvas() { return m_canvas; }

    const TDrawCellEvent& OnDrawCell() const { return m_onDrawCell; }
    void SetOnDrawCell(const TDrawCellEvent& e) { m_onDrawCell = e; }
    const TSelectCellEvent& OnSelectCell() const { return m_onSelectCell; }
    void SetOnSelectCell(const TSelectCellEvent& e) { m_onSelectCell = e; }
    const TNotifyEvent& OnTopLeftChanged() const { return m_onTopLeftChanged; }
    void SetOnTopLeftChanged(const TNotifyEvent& e) { m_onTopLeftChanged = e; }

    QPoint ClientFromGlobal(const QPoint& global) const override;
    // The widget that shows the cells (tests click on it).
    QWidget* CellArea() const;

protected:
    virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
    virtual bool SelectCell(int col, int row);
    virtual void TopLeftChanged();

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void KeyDown(Word& key, TShiftState shift) override;

private:
    friend class GridArea;
    void PaintCells(const QRect& region);
    void MouseMoved(int x, int y, bool leftHeld);
    void UpdateScrollBar();
    void ScrolledTo(int value);
    // Moves the current cell; extend keeps the anchor. False when SelectCell refused.
    bool MoveCurrent(int col, int row, bool extend);
    void ClampSelection();
    void MakeVisible(int row);
    void InvalidateRows(int first, int last);
    int ColLeft(int col) const;

    TCanvas m_canvas;
    std::vector<int> m_colWidths;
    std::vector<std::vector<std::string>> m_cells;
    int m_rowCount = 5;
    int m_rowHeight = 24;
    int m_defaultColWidth = 64;
    TGridOptions m_options = 0;
    TScrollStyle m_scrollBars = TScrollStyle::ssVertical;
    bool m_defaultDrawing = true;
    int m_row = 0;
    int m_col = 0;
    int m_anchorRow = 0;
    int m_anchorCol = 0;
    int m_topRow = 0;
    bool m_selecting = false;
    // A press inside a several-row selection keeps it until release, so the rows can be dragged.
    bool m_collapsePending = false;
    int m_pressCol = 0;
    int m_pressRow = 0;
    bool m_settingScroll = false;
    TDrawCellEvent m_onDrawCell;
    TSelectCellEvent m_onSelectCell;
    TNotifyEvent m_onTopLeftChanged;
};

} // namespace vcl
