// The in-process drag manager between two grids and a tree: arming, starting, asking targets,
// dropping, refusing and cancelling.

#include "platform/vcl/ui/dragmanager.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/stringgrid.h"
#include "platform/vcl/ui/treeview.h"
#include "tests/platform/vcl/ui/gridtest_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcl;

namespace {

// Drives drags with synthetic mouse events and checks what each side is told. A left press runs
// Party::Down, which only arms the drag; enough movement starts it and asks the source for a drag
// object through Start. From then on the control under the pointer is asked through Over, and the
// release leads to Drop on an accepting target and to End on the source. Carried notes how a drag
// object was finished, while the two Party objects log the events of their own grid. The drag
// manager is shared by the tests, so each drag has to be brought to an end.
struct Carried : TDragObject {
    std::vector<std::string> ends;
    void Finished(TObject* target, int, int, bool accepted) override
    {
        // Builds a short code: "target+" for an accepted drop, "none-" for a refused one,
        // "none-cancelled" for a cancelled drag.
        ends.push_back(std::string(target ? "target" : "none") + (accepted ? "+" : "-") +
                       (Cancelling() ? "cancelled" : ""));
    }
};

struct Party : TObject {
    TDragClient* self = nullptr;
    // Left null, the drag has no object of its own and targets are handed the source control
    // instead.
    TDragObject* give = nullptr;
    bool accept = true;
    std::vector<std::string> log;
    TObject* lastSource = nullptr;
    int lastX = -1;
    int lastY = -1;

    void Down(TObject*, TMouseButton b, TShiftState, int, int)
    {
        // With false the drag does not start at once: it waits, armed, until the mouse has moved
        // far enough, so a plain click still works.
        if (b == TMouseButton::mbLeft)
            self->BeginDrag(false);
    }
    void Start(TObject*, TDragObject*& object)
    {
        log.push_back("start");
        object = give;
    }
    // Not logged, since the number of calls depends on how many moves are sent, and the logs are
    // compared exactly.
    void Over(TObject*, TObject* source, int, int, bool& ok)
    {
        lastSource = source;
        ok = accept;
    }
    void Drop(TObject*, TObject* source, int x, int y)
    {
        log.push_back("drop");
        lastSource = source;
        lastX = x;
        lastY = y;
    }
    // Only tells whether there was a target: "end@none" stands for a refusal as well as a cancel.
    void End(TObject*, TObject* target, int, int) { log.push_back(target ? "end@target" : "end@none"); }
};

class DragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm(nullptr);
        form->SetBounds(30, 30, 500, 200);
        a = MakeGrid(0);
        b = MakeGrid(250);
        Wire(pa, a);
        Wire(pb, b);
        form->Show();
        // The events go to real widgets and positions are mapped through the screen, so the window
        // must be up before a test starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    // The grids were created with the form as their owner and go with it. One that a test has
    // already freed must not be deleted here again.
    void TearDown() override { delete form; }

    TStringGrid* MakeGrid(int left)
    {
        auto* g = new TStringGrid(form);
        g->SetParent(form);
        // Placed at 0 and 250 with a width of 200, the two grids leave a gap and do not overlap.
        g->SetBounds(left, 0, 200, 150);
        g->SetColCount(2);
        g->SetRowCount(6);
        g->SetDefaultRowHeight(20);
        return g;
    }
    // The handlers keep the address of `p`. The fixture's parties are members, so they are still
    // there when TearDown deletes the form.
    void Wire(Party& p, TStringGrid* g)
    {
        p.self = g;
        g->SetOnMouseDown(TMouseEvent(&p, &Party::Down));
        g->SetOnStartDrag(TStartDragEvent(&p, &Party::Start));
        g->SetOnDragOver(TDragOverEvent(&p, &Party::Over));
        g->SetOnDragDrop(TDragDropEvent(&p, &Party::Drop));
        g->SetOnEndDrag(TEndDragEvent(&p, &Party::End));
    }

    TForm* form = nullptr;
    TStringGrid* a = nullptr;
    TStringGrid* b = nullptr;
    Party pa;
    Party pb;
};

TEST_F(DragTest, ADropOnAnotherGridCarriesTheSourceControlAndTheDropPoint)
{
    gridtest::DragFromTo(a->CellArea(), {10, 10}, b->CellArea(), {15, 65});
    EXPECT_EQ(pa.log, (std::vector<std::string>{"start", "end@target"}));
    EXPECT_EQ(pb.log, (std::vector<std::string>{"drop"}));
    EXPECT_EQ(pb.lastSource, a);
    EXPECT_EQ(pb.lastX, 15);
    // The drop point is in the coordinates of b's cell area, not of the source. With rows 20 high,
    // y = 65 lies past rows 0 to 2 and so in row 3.
    EXPECT_EQ(pb.lastY, 65);
    int col = 0;
    int row = 0;
    b->MouseToCell(pb.lastX, pb.lastY, col, row);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(DragManager().GetState(), TDragManager::State::Idle);
}

TEST_F(DragTest, ADragObjectIsWhatTargetsSeeAndEndsOnce)
{
    Carried carried;
    pa.give = &carried;
    gridtest::DragFromTo(a->CellArea(), {10, 10}, b->CellArea(), {15, 25});
    EXPECT_EQ(pb.lastSource, &carried);
    EXPECT_EQ(carried.ends, (std::vector<std::string>{"target+"}));
}

TEST_F(DragTest, ARefusingTargetGetsNoDrop)
{
    Carried carried;
    pa.give = &carried;
    pb.accept = false;
    gridtest::DragFromTo(a->CellArea(), {10, 10}, b->CellArea(), {15, 25});
    EXPECT_EQ(pb.log, std::vector<std::string>{});
    // The source still hears of the end, but without a target, although the pointer was over b at
    // the release.
    EXPECT_EQ(pa.log, (std::vector<std::string>{"start", "end@none"}));
    EXPECT_EQ(carried.ends, (std::vector<std::string>{"none-"}));
}

TEST_F(DragTest, AReleaseBeforeTheMouseMovedIsOnlyAClick)
{
    QTest::mouseClick(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 30});
    EXPECT_EQ(pa.log, std::vector<std::string>{});
    // The press at y = 30 lies in row 1 (20 to 40), so the grid still selects as usual while a
    // drag is armed.
    EXPECT_EQ(a->Selection().Top, 1);
    EXPECT_EQ(DragManager().GetState(), TDragManager::State::Idle);
    // A move of a pixel or two does not start it either.
    QTest::mousePress(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    // Two pixels across and one down stay below the starting distance, so the state remains Armed
    // and Start is not called.
    gridtest::MoveHeld(a->CellArea(), {12, 11});
    EXPECT_EQ(DragManager().GetState(), TDragManager::State::Armed);
    QTest::mouseRelease(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {12, 11});
    EXPECT_EQ(pa.log, std::vector<std::string>{});
}

TEST_F(DragTest, EscapeCancelsAndTheReleaseDropsNothing)
{
    Carried carried;
    pa.give = &carried;
    QTest::mousePress(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    gridtest::MoveHeld(a->CellArea(), {40, 40});
    ASSERT_TRUE(a->Dragging());
    // The key goes to the source control, not to the control under the pointer.
    QTest::keyClick(a->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(a->Dragging());
    EXPECT_EQ(carried.ends, (std::vector<std::string>{"none-cancelled"}));
    // The flag was set while Finished ran, as the recorded text shows, and is cleared again
    // afterwards.
    EXPECT_FALSE(carried.Cancelling());
    QTest::mouseRelease(b->CellArea(), Qt::LeftButton, Qt::NoModifier, {15, 25});
    EXPECT_EQ(pb.log, std::vector<std::string>{});
    EXPECT_EQ(pa.log, (std::vector<std::string>{"start", "end@none"}));
}

TEST_F(DragTest, TheTargetUnderThePointerIsAskedWhileMoving)
{
    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    // Lies below the grids, which end at 150, so a point over the tree is over nothing else.
    tree->SetBounds(0, 160, 200, 40);
    Party pt;
    pt.self = tree;
    tree->SetOnDragOver(TDragOverEvent(&pt, &Party::Over));
    QApplication::processEvents();
    QTest::mousePress(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    gridtest::MoveHeld(a->CellArea(), {30, 30});
    // The source is a possible target too, as long as the pointer is still over it.
    EXPECT_EQ(DragManager().Target(), a);
    // Moves keep going to the control that was pressed, so the point over the tree is converted to
    // a's coordinates, where it lies outside a's own area.
    const QPoint overTree = a->CellArea()->mapFromGlobal(tree->ItemArea()->mapToGlobal(QPoint(5, 5)));
    gridtest::MoveHeld(a->CellArea(), overTree);
    EXPECT_EQ(DragManager().Target(), tree);
    EXPECT_EQ(pt.lastSource, a);
    EXPECT_TRUE(DragManager().TargetAccepts());
    QTest::mouseRelease(tree->ItemArea(), Qt::LeftButton, Qt::NoModifier, {5, 5});
    // The tree has no drop handler: the drop reaches nobody, and nothing breaks.
    EXPECT_EQ(pa.log, (std::vector<std::string>{"start", "end@target"}));
}

TEST_F(DragTest, FreeingTheSourceWhileDraggingEndsTheDrag)
{
    Carried carried;
    pa.give = &carried;
    QTest::mousePress(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    gridtest::MoveHeld(a->CellArea(), {40, 40});
    ASSERT_TRUE(a->Dragging());
    delete a;
    a = nullptr;
    EXPECT_EQ(DragManager().GetState(), TDragManager::State::Idle);
    // Freeing the source must finish the drag object once, with no second call when the button is
    // released below.
    EXPECT_EQ(carried.ends.size(), 1u);
    QTest::mouseRelease(b->CellArea(), Qt::LeftButton, Qt::NoModifier, {15, 25});
    EXPECT_EQ(pb.log, std::vector<std::string>{});
}

} // namespace

namespace {

TEST_F(DragTest, AMoveWithoutTheButtonEndsALostDrag)
{
    Carried carried;
    pa.give = &carried;
    QTest::mousePress(a->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    gridtest::MoveHeld(a->CellArea(), {40, 40});
    ASSERT_TRUE(a->Dragging());
    // Built by hand because the move must carry no pressed button, which is how a release that
    // never arrived shows itself.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(a->CellArea()->mapToGlobal(QPoint(50, 50))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(a->CellArea(), &move);
    EXPECT_FALSE(a->Dragging());
    // A lost drag ends as a cancel, not as a drop at the last position.
    EXPECT_EQ(carried.ends, (std::vector<std::string>{"none-cancelled"}));
    EXPECT_EQ(pb.log, std::vector<std::string>{});
}

} // namespace
