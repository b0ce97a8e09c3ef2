/*
 * Draws a scrolling grid of text cells and turns mouse and keys into moves of a selection.
 * GridArea hands the viewport's events to the grid: presses and releases through DispatchEvent,
 * the rest straight to private methods. Keys, mouse and SetRow meet in MoveCurrent, which clamps
 * the target, asks SelectCell, repaints the rows concerned and scrolls. The selection is stored as
 * two corners, the anchor and the current cell; the scroll position is m_topRow, which the scroll
 * bar mirrors. m_cells always holds row count by column count texts, so a change of either count
 * resizes it and clamps the selection.
 */
#include "platform/vcl/ui/stringgrid.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace vcl {

// The scroll area: its viewport shows the cells, the vertical bar moves the top row.
class GridArea final : public QAbstractScrollArea {
public:
    GridArea()
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::StrongFocus);
        // Clicks land on the viewport, but focus and keys belong to the scroll area.
        viewport()->setFocusProxy(this);
        // Moves arrive only while a button is held, which is all MouseMoved needs.
        viewport()->setMouseTracking(false);
        // Qt no longer clears the viewport before a paint, so PaintCells must also fill the space
        // beside and below the cells.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void Attach(TStringGrid* grid)
    {
        m_grid = grid;
        viewport()->installEventFilter(this);
    }
    // Called from the grid's destructor: the widget is still there at that point, and later events
    // must find no grid.
    void Detach() { m_grid = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_grid || watched != viewport())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // The control's own mouse handling; the scroll area would pass it on to the parent.
            m_grid->DispatchEvent(event);
            return true;
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint p = me->position().toPoint();
            m_grid->MouseMoved(p.x(), p.y(), me->buttons() & Qt::LeftButton);
            return true;
        }
        default: return false;
        }
    }

    void paintEvent(QPaintEvent* event) override
    {
        if (m_grid)
            m_grid->PaintCells(event->rect());
    }

    // Qt calls this when the bar's value changes, by the user or by setValue. No pixels are
    // shifted; SetTopRow repaints the whole area instead.
    void scrollContentsBy(int, int) override
    {
        if (m_grid)
            m_grid->ScrolledTo(verticalScrollBar()->value());
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        if (m_grid)
            m_grid->UpdateScrollBar();
    }

private:
    TStringGrid* m_grid = nullptr;
};

namespace {

// The cast is unchecked; it holds because the constructor gives TWinControl a GridArea as its
// widget.
GridArea* AreaOf(QWidget* w) { return static_cast<GridArea*>(w); }

} // namespace

TStringGrid::TStringGrid(TComponent* owner) : TWinControl(owner, new GridArea), TDragClient(this)
{
    m_colWidths.assign(5, m_defaultColWidth);
    m_cells.assign(static_cast<std::size_t>(m_rowCount), std::vector<std::string>(m_colWidths.size()));
    AreaOf(Widget())->Attach(this);
    SetColor(clWindow);
    // Fits the defaults exactly: 5 columns of 64 make 320, 5 rows of 24 make 120.
    SetBounds(0, 0, 320, 120);
    SetOptions(goRangeSelect);
}

TStringGrid::~TStringGrid()
{
    if (Widget())
        AreaOf(Widget())->Detach();
}

QWidget* TStringGrid::CellArea() const { return Widget() ? AreaOf(Widget())->viewport() : nullptr; }

QPoint TStringGrid::ClientFromGlobal(const QPoint& global) const
{
    return CellArea() ? CellArea()->mapFromGlobal(global) : global;
}

void TStringGrid::SetColCount(int count)
{
    count = std::max(count, 0);
    m_colWidths.resize(static_cast<std::size_t>(count), m_defaultColWidth);
    for (auto& row : m_cells)
        row.resize(static_cast<std::size_t>(count));
    ClampSelection();
    InvalidateGrid();
}

void TStringGrid::SetRowCount(int count)
{
    count = std::max(count, 0);
    if (count == m_rowCount)
        return;
    m_rowCount = count;
    // Rows cut off lose their texts; added rows get ColCount() empty cells, so that Cells and
    // SetCells can index after checking the counts alone.
    m_cells.resize(static_cast<std::size_t>(count), std::vector<std::string>(m_colWidths.size()));
    ClampSelection();
    UpdateScrollBar();
    InvalidateGrid();
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    // At least 1, because VisibleRowCount and MouseToCell divide by it.
    m_rowHeight = std::max(height, 1);
    UpdateScrollBar();
    InvalidateGrid();
}

int TStringGrid::ColWidths(int col) const
{
    if (col < 0 || col >= ColCount())
        return 0;
    return m_colWidths[static_cast<std::size_t>(col)];
}

void TStringGrid::SetColWidths(int col, int width)
{
    if (col < 0 || col >= ColCount())
        return;
    m_colWidths[static_cast<std::size_t>(col)] = std::max(width, 0);
    InvalidateGrid();
}

void TStringGrid::SetOptions(TGridOptions options)
{
    m_options = options;
    // Without tracking the bar reports its value only when the thumb is let go, so the rows stay
    // put until then.
    if (Widget())
        AreaOf(Widget())->verticalScrollBar()->setTracking((options & goThumbTracking) != 0);
    InvalidateGrid();
}

void TStringGrid::SetScrollBars(TScrollStyle style)
{
    // ssNone only hides the bar; its range and value are still kept, and keys and SetTopRow go on
    // scrolling.
    m_scrollBars = style;
    if (Widget())
        AreaOf(Widget())->setVerticalScrollBarPolicy(style == TScrollStyle::ssVertical ? Qt::ScrollBarAsNeeded
                                                                                       : Qt::ScrollBarAlwaysOff);
}

std::string TStringGrid::Cells(int col, int row) const
{
    if (row < 0 || row >= m_rowCount || col < 0 || col >= ColCount())
        return {};
    return m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCells(int col, int row, const std::string& text)
{
    if (row < 0 || row >= m_rowCount || col < 0 || col >= ColCount())
        return;
    m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
    InvalidateCell(col, row);
}

// Puts the two corners in order, as the anchor may lie below or to the right of the current cell:
// anchor row 6 and current row 3 give Top 3, Bottom 6. With goRowSelect the stored columns stay as
// they are but the full width is reported.
TGridRect TStringGrid::Selection() const
{
    TGridRect r;
    r.Top = std::min(m_anchorRow, m_row);
    r.Bottom = std::max(m_anchorRow, m_row);
    if (m_options & goRowSelect) {
        r.Left = 0;
        r.Right = std::max(ColCount() - 1, 0);
    } else {
        r.Left = std::min(m_anchorCol, m_col);
        r.Right = std::max(m_anchorCol, m_col);
    }
    return r;
}

// Sets both corners directly: unlike MoveCurrent it neither asks SelectCell nor scrolls. The top
// left becomes the anchor, the bottom right the current cell. The old rectangle is taken first so
// that rows losing the selection are repainted too.
void TStringGrid::SetSelection(const TGridRect& rect)
{
    const TGridRect old = Selection();
    m_anchorRow = rect.Top;
    m_anchorCol = rect.Left;
    m_row = rect.Bottom;
    m_col = rect.Right;
    ClampSelection();
    InvalidateRows(old.Top, old.Bottom);
    const TGridRect now = Selection();
    InvalidateRows(now.Top, now.Bottom);
}

void TStringGrid::SetRow(int row) { MoveCurrent(m_col, row, false); }

int TStringGrid::VisibleRowCount() const { return std::max(GridHeight() / m_rowHeight, 0); }

void TStringGrid::SetTopRow(int row)
{
    // Keeps the last page full: 20 rows with 5 visible allow a top row of 15 at most. An area
    // lower than one row counts as showing one.
    const int maxTop = std::max(m_rowCount - std::max(VisibleRowCount(), 1), 0);
    row = std::clamp(row, 0, maxTop);
    if (row == m_topRow)
        return;
    m_topRow = row;
    if (Widget()) {
        // setValue comes back through scrollContentsBy to ScrolledTo; the flag stops that echo
        // there.
        m_settingScroll = true;
        AreaOf(Widget())->verticalScrollBar()->setValue(row);
        m_settingScroll = false;
    }
    InvalidateGrid();
    TopLeftChanged();
}

void TStringGrid::ScrolledTo(int value)
{
    if (m_settingScroll)
        return;
    SetTopRow(value);
}

void TStringGrid::UpdateScrollBar()
{
    if (!Widget())
        return;
    QScrollBar* bar = AreaOf(Widget())->verticalScrollBar();
    const int visible = std::max(VisibleRowCount(), 1);
    // setRange can pull the bar's value in by itself, so the flag covers it as well; otherwise
    // ScrolledTo would run in the middle of the update.
    m_settingScroll = true;
    bar->setRange(0, std::max(m_rowCount - visible, 0));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    // A shorter list or a taller grid may leave the top row too far down.
    const int top = m_topRow;
    m_topRow = std::clamp(top, 0, std::max(m_rowCount - visible, 0));
    bar->setValue(m_topRow);
    m_settingScroll = false;
    // Announced last, when the flag is down and the bar agrees with m_topRow, so a handler finds a
    // consistent scroll position.
    if (m_topRow != top) {
        InvalidateGrid();
        TopLeftChanged();
    }
}

void TStringGrid::MouseToCell(int x, int y, int& col, int& row) const
{
    col = -1;
    row = -1;
    if (x < 0 || y < 0 || y >= GridHeight())
        return;
    // With top row 3 and rows 24 high, y = 50 gives 3 + 50 / 24 = 5.
    const int r = m_topRow + y / m_rowHeight;
    if (r >= m_rowCount)
        return;
    int left = 0;
    for (int c = 0; c < ColCount(); ++c) {
        const int w = ColWidths(c);
        // A column of width 0 never matches and is passed over. Right of the last column the loop
        // runs out and both results stay -1.
        if (x < left + w) {
            col = c;
            row = r;
            return;
        }
        left += w;
    }
}

int TStringGrid::ColLeft(int col) const
{
    int left = 0;
    for (int c = 0; c < col && c < ColCount(); ++c)
        left += ColWidths(c);
    return left;
}

// A row cut by the lower edge still counts as visible and gets its full height, so the rectangle
// may reach past the area.
TRect TStringGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < m_topRow || row >= m_rowCount)
        return {};
    const int top = (row - m_topRow) * m_rowHeight;
    if (top >= GridHeight())
        return {};
    const int left = ColLeft(col);
    return {left, top, left + ColWidths(col), top + m_rowHeight};
}

int TStringGrid::GridWidth() const { return CellArea() ? CellArea()->width() : 0; }

int TStringGrid::GridHeight() const { return CellArea() ? CellArea()->height() : 0; }

void TStringGrid::InvalidateCell(int col, int row)
{
    const TRect r = CellRect(col, row);
    if (r.Width() > 0 && CellArea())
        CellArea()->update(r.Left, r.Top, r.Width(), r.Height());
}

void TStringGrid::InvalidateRow(int row)
{
    if (row < m_topRow || !CellArea())
        return;
    const int top = (row - m_topRow) * m_rowHeight;
    if (top < GridHeight())
        CellArea()->update(0, top, GridWidth(), m_rowHeight);
}

void TStringGrid::InvalidateRows(int first, int last)
{
    // Visits only the rows on screen, so a selection of thousands of rows costs no more than one
    // page.
    for (int r = std::max(first, m_topRow); r <= last && (r - m_topRow) * m_rowHeight < GridHeight(); ++r)
        InvalidateRow(r);
}

void TStringGrid::InvalidateGrid()
{
    if (CellArea())
        CellArea()->update();
}

void TStringGrid::PaintCells(const QRect& region)
{
    QWidget* area = CellArea();
    QPainter painter(area);
    m_canvas.Attach(&painter);
    const TGridRect sel = Selection();
    const bool focused = Focused();
    const int height = GridHeight();
    const int width = GridWidth();
    int bottom = 0;
    int right = ColLeft(ColCount());
    try {
        for (int r = m_topRow; r < m_rowCount; ++r) {
            const int top = (r - m_topRow) * m_rowHeight;
            if (top >= height)
                break;
            // Set before the skip, because the fill below the rows needs it even when the last row
            // is not redrawn. It is one past the row's last pixel, while region.bottom() is the
            // last pixel inside, hence <= in one test and > in the other.
            bottom = top + m_rowHeight;
            if (bottom <= region.top() || top > region.bottom())
                continue;
            int left = 0;
            for (int c = 0; c < ColCount(); ++c) {
                const int w = ColWidths(c);
                const QRect cell(left, top, w, m_rowHeight);
                if (w > 0 && cell.intersects(region)) {
                    TGridDrawState state = 0;
                    if (r >= sel.Top && r <= sel.Bottom && c >= sel.Left && c <= sel.Right)
                        state |= gdSelected;
                    if (focused && r == m_row && c == m_col)
                        state |= gdFocused;
                    // Undoes the clip and whatever DrawCell changes on the painter after each
                    // cell, also when DrawCell throws, so that nothing leaks into the next cell or
                    // the fills below.
                    const struct Saved {
                        QPainter& p;
                        explicit Saved(QPainter& painter) : p(painter) { p.save(); }
                        ~Saved() { p.restore(); }
                    } saved(painter);
                    painter.setClipRect(cell);
                    DrawCell(c, r, TRect{left, top, left + w, top + m_rowHeight}, state);
                }
                left += w;
            }
        }
    } catch (...) {
        // Painting only paints.
    }
    if (m_rowCount <= m_topRow)
        bottom = 0;
    const QColor background = ToQColor(Color());
    // Fills what no column or row covers: with columns ending at 320 in an area 400 wide, first
    // the 80 on the right, then the part under the last row.
    if (right < width)
        painter.fillRect(QRect(right, 0, width - right, height), background);
    if (bottom < height)
        painter.fillRect(QRect(0, bottom, std::min(right, width), height - bottom), background);
    // The painter dies with this call, so the canvas must let go of it; an exception that left the
    // function earlier would skip this.
    m_canvas.Detach();
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state)
{
    if (m_defaultDrawing) {
        const bool selected = (state & gdSelected) != 0;
        m_canvas.Brush().Color = selected ? clHighlight : Color();
        m_canvas.Brush().Style = TBrushStyle::bsSolid;
        m_canvas.FillRect(rect);
        m_canvas.Font().SetColor(selected ? clHighlightText : clWindowText);
        m_canvas.TextOut(rect.Left + 2, rect.Top + 2, Cells(col, row));
    }
    // Runs after the default drawing and so paints over it; with DefaultDrawing off the handler
    // has to fill the cell itself.
    m_onDrawCell(this, col, row, rect, state);
}

bool TStringGrid::SelectCell(int col, int row)
{
    // Stays true unless a handler clears it, so without one each move is allowed.
    bool can = true;
    m_onSelectCell(this, col, row, can);
    return can;
}

void TStringGrid::TopLeftChanged() { m_onTopLeftChanged(this); }

// With no rows or columns the limit is 0, not -1, so the indices rest at 0 in an empty grid.
void TStringGrid::ClampSelection()
{
    const int lastRow = std::max(m_rowCount - 1, 0);
    const int lastCol = std::max(ColCount() - 1, 0);
    m_row = std::clamp(m_row, 0, lastRow);
    m_anchorRow = std::clamp(m_anchorRow, 0, lastRow);
    m_col = std::clamp(m_col, 0, lastCol);
    m_anchorCol = std::clamp(m_anchorCol, 0, lastCol);
}

// Scrolls no further than needed: with rows 0 to 4 visible, row 7 gives top row 7 - 5 + 1 = 3,
// showing 3 to 7.
void TStringGrid::MakeVisible(int row)
{
    const int visible = std::max(VisibleRowCount(), 1);
    if (row < m_topRow)
        SetTopRow(row);
    else if (row >= m_topRow + visible)
        SetTopRow(row - visible + 1);
}

bool TStringGrid::MoveCurrent(int col, int row, bool extend)
{
    if (m_rowCount == 0 || ColCount() == 0)
        return false;
    // Targets outside the grid are pulled in, so callers may pass m_row - 1 or a page past the
    // end.
    row = std::clamp(row, 0, m_rowCount - 1);
    col = std::clamp(col, 0, ColCount() - 1);
    extend = extend && (m_options & goRangeSelect);
    const TGridRect old = Selection();
    // Nothing would change, so SelectCell is not asked. Without extend this also needs the anchor
    // on the same cell, or a larger selection would fail to shrink.
    if (row == m_row && col == m_col && (extend || (m_anchorRow == row && m_anchorCol == col)))
        return true;
    // A handler may destroy the grid while SelectCell runs; the expired token tells so without
    // touching a member.
    const std::weak_ptr<int> alive = LifeToken();
    if (!SelectCell(col, row) || alive.expired())
        return false;
    m_row = row;
    m_col = col;
    if (!extend) {
        m_anchorRow = row;
        m_anchorCol = col;
    }
    InvalidateRows(old.Top, old.Bottom);
    const TGridRect now = Selection();
    InvalidateRows(now.Top, now.Bottom);
    MakeVisible(row);
    return true;
}

void TStringGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // A release taken by a drag never reached MouseUp.
    m_selecting = false;
    m_collapsePending = false;
    if (CanFocus() && !Focused())
        SetFocus();
    int col = -1;
    int row = -1;
    MouseToCell(x, y, col, row);
    const std::weak_ptr<int> alive = LifeToken();
    if (button == TMouseButton::mbLeft && row >= 0 && !(shift & ssDouble)) {
        const TGridRect sel = Selection();
        // Only rows decide: with rows 2 to 5 selected, a plain press on row 3 waits for MouseUp,
        // whatever the column, while one on row 7 moves at once.
        const bool insideSeveral = sel.Bottom > sel.Top && row >= sel.Top && row <= sel.Bottom;
        if ((shift & ssShift) || !insideSeveral) {
            MoveCurrent(col, row, (shift & ssShift) != 0);
            m_selecting = !alive.expired();
        } else {
            m_collapsePending = true;
            m_pressCol = col;
            m_pressRow = row;
        }
    }
    if (alive.expired())
        return;
    TWinControl::MouseDown(button, shift, x, y);
}

void TStringGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    const bool collapse = m_collapsePending && button == TMouseButton::mbLeft;
    m_selecting = false;
    m_collapsePending = false;
    // No drag came of the press, so it was a click: the selection shrinks to the cell pressed, not
    // the one under the release.
    if (collapse && !Dragging())
        MoveCurrent(m_pressCol, m_pressRow, false);
    TWinControl::MouseUp(button, shift, x, y);
}

void TStringGrid::MouseMoved(int x, int y, bool leftHeld)
{
    // While a drag from here is armed or running, the mouse moves the drag, not the selection.
    if (!leftHeld || !m_selecting || !(m_options & goRangeSelect) || DragManager().Source() == this)
        return;
    int col = -1;
    int row = -1;
    MouseToCell(x, y, col, row);
    // Past the upper or lower edge, a move takes the row just beyond the visible page, and
    // MakeVisible scrolls it in; scrolling therefore pauses while the mouse rests. Beside the
    // columns or below the last row nothing changes.
    if (row < 0) {
        if (y < 0)
            row = std::max(m_topRow - 1, 0);
        else if (y >= GridHeight())
            row = std::min(m_topRow + VisibleRowCount(), m_rowCount - 1);
        else
            return;
        col = m_col;
    }
    MoveCurrent(col, row, true);
}

void TStringGrid::KeyDown(Word& key, TShiftState shift)
{
    const std::weak_ptr<int> alive = LifeToken();
    TWinControl::KeyDown(key, shift);
    // A key of 0 means that the base's handling has already used it up.
    if (alive.expired() || key == 0)
        return;
    const bool extend = (shift & ssShift) != 0;
    const int page = std::max(VisibleRowCount(), 1);
    switch (key) {
    case VK_UP: MoveCurrent(m_col, m_row - 1, extend); break;
    case VK_DOWN: MoveCurrent(m_col, m_row + 1, extend); break;
    case VK_PRIOR: MoveCurrent(m_col, m_row - page, extend); break;
    case VK_NEXT: MoveCurrent(m_col, m_row + page, extend); break;
    case VK_HOME:
        if (shift & ssCtrl)
            MoveCurrent(m_col, 0, extend);
        else
            MoveCurrent(0, m_row, extend);
        break;
    case VK_END:
        if (shift & ssCtrl)
            MoveCurrent(m_col, m_rowCount - 1, extend);
        else
            MoveCurrent(ColCount() - 1, m_row, extend);
        break;
    case VK_LEFT:
        // With whole rows selected the column does not move, yet the key still counts as handled.
        if (!(m_options & goRowSelect))
            MoveCurrent(m_col - 1, m_row, extend);
        break;
    case VK_RIGHT:
        if (!(m_options & goRowSelect))
            MoveCurrent(m_col + 1, m_row, extend);
        break;
    default: return;
    }
    // The scroll area would scroll by the same key again.
    key = 0;
}

} // namespace vcl
