// The string grid as a widget: geometry, selection by mouse and keys, scrolling and painting.

#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/stringgrid.h"
#include "tests/platform/vcl/ui/gridtest_support.h"
#include "tests/support/qtapplication.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace vcl;

namespace {

// The widget application of the whole binary (drag and tree tests too).
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Receives the grid's events and keeps them for the tests to check; each entry in draws is column,
// row and state in that order.
struct Recorder : TObject {
    std::vector<std::tuple<int, int, TGridDrawState>> draws;
    std::vector<int> selects;
    int topLeft = 0;
    // The default -1 is no valid row, so Select refuses nothing until a test sets this.
    int refuseRow = -1;
    int mouseDowns = 0;
    // Copied inside the handler, because the release that follows a press may change the live
    // selection before the test looks.
    TGridRect selectionAtMouseDown;
    // Down uses this without a null check, so it must be set before the first press; SetUp does
    // that.
    TStringGrid* grid = nullptr;

    void Draw(TObject*, int c, int r, TRect, TGridDrawState s) { draws.emplace_back(c, r, s); }
    // Writes can only to refuse; otherwise the value the grid passed in stands.
    void Select(TObject*, int, int r, bool& can)
    {
        selects.push_back(r);
        if (r == refuseRow)
            can = false;
    }
    void TopLeft(TObject*) { ++topLeft; }
    void Down(TObject*, TMouseButton, TShiftState, int, int)
    {
        ++mouseDowns;
        selectionAtMouseDown = grid->Selection();
    }
};

// Shows a fresh grid of 12 rows and 3 columns for each test. The form owns the grid, so TearDown
// deletes just the form; rec is a member of the fixture and is still alive at that point, so the
// handlers never point at a dead object while the grid exists.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm(nullptr);
        form->SetBounds(20, 20, 400, 200);
        grid = new TStringGrid(form);
        grid->SetParent(form);
        grid->SetColCount(3);
        // The widths 50, 30 and 100 put the column edges at 50, 80 and 180. The grid is 300 wide,
        // so x from 180 on lies beside the cells.
        grid->SetColWidths(0, 50);
        grid->SetColWidths(1, 30);
        grid->SetColWidths(2, 100);
        grid->SetDefaultRowHeight(20);
        grid->SetOptions(goRangeSelect | goRowSelect | goThumbTracking);
        grid->SetDefaultDrawing(false);
        grid->SetBounds(0, 0, 300, 100); // 5 whole rows
        // With 5 of 12 rows visible the top row can run from 0 to 7, the limit the scrolling tests
        // below rely on.
        grid->SetRowCount(12);
        rec.grid = grid;
        grid->SetOnDrawCell(TDrawCellEvent(&rec, &Recorder::Draw));
        grid->SetOnSelectCell(TSelectCellEvent(&rec, &Recorder::Select));
        grid->SetOnTopLeftChanged(TNotifyEvent(&rec, &Recorder::TopLeft));
        grid->SetOnMouseDown(TMouseEvent(&rec, &Recorder::Down));
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        // Lets the first paint finish here, before the test body starts.
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }

    // A point 3 pixels inside the top left corner of the cell. It comes from the current CellRect,
    // so work it out after any scrolling: at top row 0, cell (1, 3) starts at (50, 60) and gives
    // (53, 63).
    QPoint CellPoint(int col, int row) const
    {
        const TRect r = grid->CellRect(col, row);
        return {r.Left + 3, r.Top + 3};
    }
    void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(grid->CellArea(), Qt::LeftButton, mods, CellPoint(0, row));
    }
    // Keys go to the grid's own widget, while the mouse helpers aim at CellArea().
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(grid->Widget(), key, mods); }
    // First and last selected row, both inclusive; a single row gives the same number twice.
    std::pair<int, int> Rows() const { return {grid->Selection().Top, grid->Selection().Bottom}; }

    TForm* form = nullptr;
    TStringGrid* grid = nullptr;
    Recorder rec;
};

// The row is the top row plus y / 20: with top row 4, y 45 gives 4 + 2 = 6. A point outside the
// cells sets both column and row to -1, as for x 180 past the last column, or y 100 with top row
// 7, which would be row 12.
TEST_F(GridTest, MouseToCellFollowsWidthsRowsAndTopRow)
{
    struct Case {
        int top, x, y, col, row;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},   {0, 49, 19, 0, 0},   {0, 50, 20, 1, 1},    {0, 80, 99, 2, 4},
        {0, 179, 0, 2, 0}, {0, 180, 0, -1, -1}, {0, -1, 5, -1, -1},   {4, 10, 0, 0, 4},
        {4, 10, 45, 0, 6}, {7, 10, 95, 0, 11},  {7, 10, 100, -1, -1},
    };
    for (const Case& c : cases) {
        grid->SetTopRow(c.top);
        // An ASSERT, since the expected rows mean nothing if the grid did not take the top row.
        ASSERT_EQ(grid->TopRow(), c.top);
        int col = 0;
        int row = 0;
        grid->MouseToCell(c.x, c.y, col, row);
        EXPECT_EQ(std::make_pair(col, row), std::make_pair(c.col, c.row)) << c.top << " " << c.x << "," << c.y;
    }
    // The top row stops where the last row is the last one visible.
    grid->SetTopRow(50);
    EXPECT_EQ(grid->TopRow(), 7);
}

// Row 2, clicked first, stays the anchor for both shift clicks: 4 gives 2 to 4, then 0 gives 0 to
// 2 and not 0 to 4. With goRowSelect a click in column 0 covers columns 0 to 2.
TEST_F(GridTest, ClickSelectsRowShiftClickExtendsAndRefusalKeepsSelection)
{
    Click(2);
    EXPECT_EQ(Rows(), std::make_pair(2, 2));
    EXPECT_EQ(grid->Selection().Left, 0);
    EXPECT_EQ(grid->Selection().Right, 2);
    Click(4, Qt::ShiftModifier);
    EXPECT_EQ(Rows(), std::make_pair(2, 4));
    Click(0, Qt::ShiftModifier);
    EXPECT_EQ(Rows(), std::make_pair(0, 2));
    // Row 3 lies outside the selected 0 to 2, so an unchanged range shows that the refusal took
    // effect on the press.
    rec.refuseRow = 3;
    Click(3);
    EXPECT_EQ(Rows(), std::make_pair(0, 2));
    // The mouse handler sees the selection the press made.
    Click(4);
    EXPECT_EQ(rec.selectionAtMouseDown.Top, 4);
    EXPECT_EQ(rec.selectionAtMouseDown.Bottom, 4);
}

// A press on a row that is already part of a larger selection does not collapse it at once; the
// release without a move does, leaving the pressed row 2.
TEST_F(GridTest, PressInsideSeveralRowsKeepsThemUntilRelease)
{
    // The order is left, top, right, bottom: columns 0 to 2, rows 1 to 3.
    grid->SetSelection({0, 1, 2, 3});
    QTest::mousePress(grid->CellArea(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 2));
    EXPECT_EQ(Rows(), std::make_pair(1, 3));
    EXPECT_EQ(rec.selectionAtMouseDown.Bottom, 3);
    QTest::mouseRelease(grid->CellArea(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 2));
    EXPECT_EQ(Rows(), std::make_pair(2, 2));
}

TEST_F(GridTest, DraggingTheMouseExtendsTheRange)
{
    QTest::mousePress(grid->CellArea(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 1));
    // The pointer also crosses into column 1, which makes no difference to the rows. Unlike a
    // plain click inside a range, the release after this move keeps rows 1 to 3.
    gridtest::MoveHeld(grid->CellArea(), CellPoint(1, 3));
    QTest::mouseRelease(grid->CellArea(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 3));
    EXPECT_EQ(Rows(), std::make_pair(1, 3));
}

TEST_F(GridTest, KeysMoveAndExtendAndScrollTheCurrentRowIntoView)
{
    grid->SetFocus();
    Key(Qt::Key_Down);
    EXPECT_EQ(Rows(), std::make_pair(1, 1));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Rows(), std::make_pair(1, 3));
    // Without Shift the range collapses and the step counts from its moving end: 3 goes to 2, not
    // 1 to 0.
    Key(Qt::Key_Up);
    EXPECT_EQ(Rows(), std::make_pair(2, 2));
    EXPECT_EQ(rec.topLeft, 0);
    // Jumps from row 2 to row 11. The top row goes straight to 7, so the handler hears of one
    // change and not one per row passed.
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Rows(), std::make_pair(11, 11));
    EXPECT_EQ(grid->TopRow(), 7);
    EXPECT_EQ(rec.topLeft, 1);
    Key(Qt::Key_Down);
    EXPECT_EQ(Rows(), std::make_pair(11, 11));
    // A page is the 5 visible rows: 11 - 5 = 6. Row 6 is just above top row 7, so the grid scrolls
    // by one to show it.
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Rows(), std::make_pair(6, 6));
    EXPECT_EQ(grid->TopRow(), 6);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->TopRow(), 0);
}

TEST_F(GridTest, InvalidatingACellRepaintsOnlyThatCell)
{
    grid->SetSelection({0, 1, 2, 1});
    // Paints what the selection change left pending, so that clearing draws leaves just the effect
    // of InvalidateCell to count.
    QApplication::processEvents();
    rec.draws.clear();
    grid->InvalidateCell(2, 3);
    QApplication::processEvents();
    ASSERT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(std::get<0>(rec.draws[0]), 2);
    EXPECT_EQ(std::get<1>(rec.draws[0]), 3);
    rec.draws.clear();
    grid->InvalidateRow(1);
    QApplication::processEvents();
    // One draw for each of the 3 columns.
    ASSERT_EQ(rec.draws.size(), 3u);
    for (const auto& d : rec.draws) {
        EXPECT_EQ(std::get<1>(d), 1);
        EXPECT_TRUE(std::get<2>(d) & gdSelected);
    }
    // Rows out of view are not drawn.
    rec.draws.clear();
    // With top row 0 the visible rows are 0 to 4.
    grid->InvalidateRow(9);
    QApplication::processEvents();
    EXPECT_TRUE(rec.draws.empty());
}

TEST_F(GridTest, AnExceptionWhileDrawingStaysInPainting)
{
    struct Thrower : TObject {
        int calls = 0;
        void Draw(TObject*, int, int, TRect, TGridDrawState)
        {
            ++calls;
            throw std::runtime_error("draw");
        }
    } thrower;
    grid->SetOnDrawCell(TDrawCellEvent(&thrower, &Thrower::Draw));
    grid->InvalidateGrid();
    QApplication::processEvents();
    // At least one call is all that is asked, as the number of cells tried after a throw is left
    // open. Reaching this line shows that the exception did not leave processEvents.
    EXPECT_GE(thrower.calls, 1);
    // thrower dies with this test body, before TearDown deletes the grid, so its handler has to be
    // taken off first.
    grid->SetOnDrawCell({});
}

TEST_F(GridTest, FewerRowsClampSelectionAndTopRow)
{
    grid->SetTopRow(7);
    grid->SetSelection({0, 9, 2, 11});
    // With 6 rows the last top row is 6 - 5 = 1, and the selection 9 to 11, wholly past the end,
    // shrinks to the last row, 5.
    grid->SetRowCount(6);
    EXPECT_EQ(grid->TopRow(), 1);
    EXPECT_EQ(Rows(), std::make_pair(5, 5));
    grid->SetRowCount(0);
    EXPECT_EQ(grid->TopRow(), 0);
    int col = 0;
    int row = 0;
    grid->MouseToCell(5, 5, col, row);
    EXPECT_EQ(row, -1);
    // Keys on an empty grid select nothing.
    grid->SetFocus();
    Key(Qt::Key_Down);
    // selects is not cleared in this test, so this also shows that neither SetSelection nor the
    // clamping asked the handler.
    EXPECT_EQ(rec.selects.size(), 0u);
}

TEST_F(GridTest, TheScrollBarMovesTheTopRow)
{
    auto* area = static_cast<QAbstractScrollArea*>(grid->Widget());
    // The bar counts in rows, not pixels: 3 is the new top row, and its maximum is 12 - 5 = 7.
    area->verticalScrollBar()->setValue(3);
    EXPECT_EQ(grid->TopRow(), 3);
    EXPECT_EQ(rec.topLeft, 1);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 7);
}

} // namespace
