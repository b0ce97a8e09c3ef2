// The Inspector grid on a sheet of fake items: what cells draw, where editors go and when, the
// limits in the status bar, keys, the description editor and drags of rows.

#include "client/app/core/variableclipboard.h"
#include "client/app/core/vtvariablelist.h"
#include "client/controls/quorbustreeview.h"
#include "client/controls/vtgrid.h"
#include "platform/vcl/statusbar.h"
#include "platform/vcl/ui/dragmanager.h"
#include "platform/vcl/ui/edit.h"
#include "platform/vcl/ui/form.h"
#include "tests/client/controls/fakecontrols.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/platform/vcl/ui/gridtest_support.h"
#include "tests/support/qtapplication.h"

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace client;
using namespace controlstest;

namespace {

// Puts a TVTGrid on a shown form, feeds it variable lists built from a fake control and checks
// texts, editor placement, status bar, clipboard and drags. Each grid gets a factory that makes
// fake editors and notes them by kind, so a test can see which one was bound, where it lies and
// whether it is enabled. Sheet fills a list by way of the clipboard, pushes the values and shows
// it. A click or key places its editor only from the message loop, so tests either place it
// directly through Select or let events run with Settle before they look. The drag tests build on
// the same fixture.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

class FakeStatusBar : public vcl::TCustomStatusBar {
public:
    FakeStatusBar() : vcl::TCustomStatusBar(nullptr) {}
    int PanelCount() const override { return 2; }
    std::string PanelText(int i) const override { return i >= 0 && i < 2 ? panels[i] : std::string(); }
    void SetPanelText(int i, const std::string& t) override
    {
        if (i >= 0 && i < 2)
            panels[i] = t;
    }
    std::string panels[2];
};

// Stands in for a bound editor: records what the grid asks of it.
class FakeEditor : public TGridValueEditor {
public:
    // The edit belongs to the owner component passed in; this object keeps a plain pointer and
    // deletes nothing.
    FakeEditor(TGridEditorKind kind, vcl::TComponent* owner) : kind(kind), edit(new vcl::TEdit(owner)) {}
    vcl::TWinControl* Control() override { return edit; }
    void Release() override { log.push_back("release"); }
    // A failing bind throws before it is logged, so the log holds successful bindings only.
    void Bind(TVariableControl*, const std::string& item) override
    {
        if (fail)
            throw std::runtime_error("no such item");
        log.push_back("bind " + item);
    }
    void SetDecimalPlaces(int places) override { decimals = places; }

    TGridEditorKind kind;
    vcl::TEdit* edit;
    std::vector<std::string> log;
    bool fail = false;
    // -1 means that the grid has not set the decimal places yet.
    int decimals = -1;
};

// Paint regions of a widget, to see what a change repaints.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    // Returning false lets the event go on to the widget, which still paints. What is stored is
    // the bounding rectangle of each paint event, not its exact region.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
    std::vector<QRect> regions;
};

struct Row {
    std::string name;
    int classType;
    int dataType;
    // Empty means that no value is pushed at all, which differs from pushing an empty text.
    std::string value;
    std::string min = "0";
    std::string max = "5000";
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new vcl::TForm(nullptr);
        form->SetBounds(20, 20, 700, 400);
        grid = MakeGrid(0, editors);
        grid->SetStatusBar(&status);
        form->Show();
        form->Widget()->activateWindow();
        // Clicks, focus and paint events need a window that is really on screen, so a test does
        // not start without one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    void TearDown() override
    {
        // The form takes its grids with it, so they are gone before the lists they show are
        // destroyed.
        delete form;
        lists.clear();
    }

    TVTGrid* MakeGrid(int top, std::map<TGridEditorKind, FakeEditor*>& made)
    {
        // The returned pointer hands the editor over to the grid, while the map keeps a plain
        // pointer for the test to inspect. The map is captured by reference, so it must be alive
        // whenever the grid calls this factory.
        auto* g = new TVTGrid(form, [&made](TGridEditorKind kind, vcl::TComponent* owner) {
            auto e = std::make_unique<FakeEditor>(kind, owner);
            made[kind] = e.get();
            return std::unique_ptr<TGridValueEditor>(std::move(e));
        });
        g->SetParent(form);
        g->SetBounds(0, top, 700, 200); // 7 whole rows
        return g;
    }

    TVTVariableList* Sheet(TVTGrid* g, const std::vector<Row>& rows)
    {
        lists.push_back(std::make_unique<TVTVariableList>("Sheet", ModifiedHandler(),
                                                          VariableChangedHandler(g, &TVTGrid::ListChanged)));
        TVTVariableList* list = lists.back().get();
        for (const Row& r : rows) {
            // The fake control is asked for items by their upper-case names, while the list gets
            // the name in its original spelling. Type and limits are set before the insert, so
            // they are in place when the list takes the variable.
            FakeItem* item = control.Item(Upper(r.name));
            item->classType = r.classType;
            item->dataType = r.dataType;
            item->min = r.min;
            item->max = r.max;
            // Emptying the clipboard for each row makes the insert take just this one variable,
            // and -1 appends it, so the list keeps the order of rows.
            clipboard.Clear();
            clipboard.Add(r.name, "about " + r.name, &control);
            list->InsertFromClipboard(-1);
            if (!r.value.empty())
                item->Push(r.value);
        }
        clipboard.Clear();
        list->Activate();
        for (const Row& r : rows) {
            if (!r.value.empty())
                control.Item(Upper(r.name))->Push(r.value);
        }
        g->ShowList(list);
        // Lets pending paints and editor placements finish, so that they do not show up in what a
        // test records afterwards.
        Settle();
        return list;
    }

    // Rows N0..N(n-1), tunable integers.
    TVTVariableList* Numbered(TVTGrid* g, int n, const std::string& prefix = "R")
    {
        // The last part of the name is prefix plus index and the value is the index: n = 3 gives
        // the fields R0, R1 and R2 with the values 0, 1 and 2.
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({"Cat.B." + prefix + std::to_string(i), kTunable, kInteger, std::to_string(i)});
        return Sheet(g, rows);
    }

    static std::string Upper(std::string s)
    {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    std::vector<std::string> Fields(const TVTVariableList* list) const
    {
        std::vector<std::string> out;
        list->ForEachVariable([&](TVTVariable& v) { out.push_back(v.Field()); });
        return out;
    }

    // Selects whole rows, columns 0 to 6, and places the editors at once instead of waiting for
    // the message loop. Tests about the delayed placement must therefore not use it.
    void Select(TVTGrid* g, int top, int bottom)
    {
        g->Grid()->SetSelection({0, top, 6, bottom});
        g->PlaceEditors();
    }

    static void Settle()
    {
        // Handling one event can post another, such as the editor placement after a click, hence
        // more than one pass.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    QPoint CellPoint(TVTGrid* g, int col, int row) const
    {
        // Six pixels inside the cell's corner stays clear of its borders. The point is relative to
        // the cell area, so it must be sent to that widget.
        const vcl::TRect r = g->Grid()->CellRect(col, row);
        return {r.Left + 6, r.Top + 6};
    }

    vcltest::ScriptedDialogs boxes;
    TVariableClipboard clipboard;
    FakeControl control{"PUMP"};
    FakeStatusBar status;
    std::map<TGridEditorKind, FakeEditor*> editors;
    vcl::TForm* form = nullptr;
    TVTGrid* grid = nullptr;
    std::vector<std::unique_ptr<TVTVariableList>> lists;
};

TEST_F(GridTest, RowsDrawTheirPartsAndValuesByType)
{
    Sheet(grid, {
                    {"Pump.Drive.Running", kTunable, kBoolean, "1"},
                    {"Pump.Drive.Fault", kMonitor, kBoolean, "0"},
                    {"Pump.Flow.Gain", kTunable, kReal, "3.14159"},
                    {"Pump.Flow.Odd", kMonitor, kReal, "inf"},
                    {"Pump.Flow.Bad", kMonitor, kReal, "abc"},
                    {"Pump.Flow.None", kMonitor, kReal, ""},
                    {"Pump.Speed.Actual", kMonitor, kInteger, "1498"},
                    {"Pump.Label.Text", kConfigure, kString, "Main pump"},
                });
    // A row covered by an editor draws no value of its own. Selecting row 7 leaves rows 0 to 6
    // free to show theirs.
    Select(grid, 7, 7);
    const std::vector<std::string> row0 = {grid->CellText(0, 0), grid->CellText(1, 0), grid->CellText(2, 0),
                                           grid->CellText(3, 0), grid->CellText(4, 0), grid->CellText(5, 0),
                                           grid->CellText(6, 0)};
    EXPECT_EQ(row0,
              (std::vector<std::string>{"PUMP", "", "PUMP", "DRIVE", "RUNNING", "True", "about Pump.Drive.Running"}));
    struct Case {
        int row;
        std::string text;
    };
    // With the default two places 3.14159 becomes 3.14, while inf and abc come through as they
    // are. Row 5 never got a value and stays empty.
    const Case values[] = {{0, "True"}, {1, "False"}, {2, "3.14"}, {3, "inf"}, {4, "abc"}, {5, ""}, {6, "1498"}};
    for (const Case& c : values)
        EXPECT_EQ(grid->CellText(5, c.row), c.text) << c.row;
    // More than 16 decimals is ignored; 4 are taken.
    grid->SetDecimalPlaces(17);
    EXPECT_EQ(grid->CellText(5, 2), "3.14");
    grid->SetDecimalPlaces(4);
    EXPECT_EQ(grid->CellText(5, 2), "3.1416");
    // Beyond the sheet nothing; painting all of it raises nothing.
    EXPECT_EQ(grid->CellText(0, 8), "");
    grid->Grid()->Repaint();
}

TEST_F(GridTest, ANewValueRepaintsOnlyItsCell)
{
    Sheet(grid, {{"A.B.One", kMonitor, kInteger, "1"}, {"A.B.Two", kMonitor, kInteger, "2"}});
    // Both rows are monitor rows, so no value editor lies over the cell that is about to change.
    Select(grid, 0, 0);
    Settle();
    PaintSpy spy(grid->Grid()->CellArea());
    control.Item("A.B.TWO")->Push("3");
    Settle();
    ASSERT_EQ(spy.regions.size(), 1u);
    const vcl::TRect cell = grid->Grid()->CellRect(5, 1);
    // Since the spy keeps bounding rectangles, repainting a further cell would either add an entry
    // or make this rectangle larger.
    EXPECT_EQ(spy.regions[0], QRect(cell.Left, cell.Top, cell.Width(), cell.Height()));
    EXPECT_EQ(grid->CellText(5, 1), "3");
}

TEST_F(GridTest, TheSelectedRowGetsTheEditorOfItsType)
{
    Sheet(grid, {
                    {"A.B.Int", kTunable, kInteger, "7"},
                    {"A.B.Real", kTunable, kReal, "0.25", "-1.5", "1.5"},
                    {"A.B.Flag", kConfigure, kBoolean, "1"},
                    {"A.B.Text", kTunable, kString, "x", "A", "zzzz"},
                    {"A.B.Hold", kTunable, kTimer, "240", "0", "14400"},
                    {"A.B.When", kTunable, kTime, "1105524000"},
                    {"A.B.Seen", kMonitor, kInteger, "5"},
                });
    struct Case {
        int row;
        std::string name;
        bool hasEditor;
        TGridEditorKind kind;
        int dx, dy, dw; // against the Value cell
        std::string status;
        // Empty where an editor covers the cell; a row without an editor goes on showing its
        // value, such as 5 for Seen.
        std::string cellText; // while selected
    };
    // The offsets show how an editor sits in its cell. The toggle starts 5 pixels further right
    // and is 5 narrower, so its right edge still meets the cell's. Real limits are written with
    // two decimals, so -1.5 reads -1.50, while text limits appear as they were given.
    const Case cases[] = {
        {0, "Int", true, TGridEditorKind::Spin, 2, 2, 0, "Min = 0 : Max = 5000", ""},
        {1, "Real", true, TGridEditorKind::Spin, 2, 2, 0, "Min = -1.50 : Max = 1.50", ""},
        {2, "Flag", true, TGridEditorKind::Toggle, 5, 4, -5, "Min = 0 : Max = 5000", ""},
        {3, "Text", true, TGridEditorKind::String, 2, 2, 0, "Min = A : Max = zzzz", ""},
        {4, "Hold", true, TGridEditorKind::Timer, 2, 2, 0, "Min = 0 : Max = 14400", ""},
        {5, "When", false, TGridEditorKind::Spin, 0, 0, 0, "", ""},
        {6, "Seen", false, TGridEditorKind::Spin, 0, 0, 0, "", "5"},
    };
    for (const Case& c : cases) {
        // A leftover text proves that a row without limits to show clears the panel instead of
        // leaving it alone.
        status.panels[0] = "stale";
        Select(grid, c.row, c.row);
        TGridValueEditor* placed = grid->PlacedEditor();
        ASSERT_EQ(placed != nullptr, c.hasEditor) << c.row;
        EXPECT_EQ(status.panels[0], c.status) << c.row;
        // The description editor lies over the Description cell with the row's text.
        EXPECT_EQ(grid->DescriptionEditor()->Text(), "about A.B." + c.name);
        EXPECT_EQ(grid->CellText(5, c.row), c.cellText) << c.row;
        if (!c.hasEditor)
            continue;
        FakeEditor* e = editors[c.kind];
        EXPECT_EQ(placed, e);
        EXPECT_EQ(e->log.back(), "bind " + grid->List()->GetVariable(c.row)->ItemName());
        const vcl::TRect cell = grid->Grid()->CellRect(5, c.row);
        EXPECT_EQ(e->edit->Left(), cell.Left + c.dx) << c.row;
        // Editors are siblings of the inner grid, while CellRect is relative to that grid, so the
        // inner grid's own top has to be added.
        EXPECT_EQ(e->edit->Top(), grid->Grid()->Top() + cell.Top + c.dy) << c.row;
        EXPECT_EQ(e->edit->Width(), cell.Width() + c.dw) << c.row;
        EXPECT_TRUE(e->edit->Enabled());
        // Qt stacks sibling widgets in the order of the child list, so a higher index means that
        // the editor lies above the grid.
        EXPECT_EQ(grid->Widget()->children().indexOf(e->edit->Widget()) >
                      grid->Widget()->children().indexOf(grid->Grid()->Widget()),
                  true);
    }
    EXPECT_EQ(editors[TGridEditorKind::Spin]->decimals, 2); // the real row came last
    Select(grid, 0, 0);
    // The integer row must set the places back to 0, or the spin editor would keep the 2 of the
    // real row.
    EXPECT_EQ(editors[TGridEditorKind::Spin]->decimals, 0);
    // Two rows: no value editor, none enabled.
    Select(grid, 0, 1);
    EXPECT_EQ(grid->PlacedEditor(), nullptr);
    for (auto& [kind, e] : editors)
        EXPECT_FALSE(e->edit->Enabled());
    // With the editors gone, the value and description cells draw their own text again.
    EXPECT_EQ(grid->CellText(5, 0), "7");
    EXPECT_EQ(grid->CellText(6, 0), "about A.B.Int");
}

TEST_F(GridTest, RealLimitsThatDoNotConvertLeaveEmptyWords)
{
    // The upper limit 2 would convert, but one limit that does not is enough to leave both words
    // empty.
    Sheet(grid, {{"A.B.Real", kTunable, kReal, "1", "abc", "2"}});
    Select(grid, 0, 0);
    EXPECT_EQ(status.panels[0], "Min = : Max = ");
}

TEST_F(GridTest, PaintingPlacesNoEditorTheChangeDoes)
{
    Sheet(grid, {{"A.B.Int", kTunable, kInteger, "7"}, {"A.B.Two", kTunable, kInteger, "8"}});
    FakeEditor* spin = editors[TGridEditorKind::Spin];
    grid->HideEditors();
    // Cleared after HideEditors, so that the log starts empty and anything in it comes from the
    // steps below.
    spin->log.clear();
    // Set on the inner grid directly, because Select would place the editor itself.
    grid->Grid()->SetSelection({0, 1, 6, 1});
    grid->Grid()->Repaint();
    grid->Header()->Repaint();
    EXPECT_TRUE(spin->log.empty());
    EXPECT_EQ(grid->PlacedEditor(), nullptr);
    // A click on a row: the editor comes from the message loop after it.
    QTest::mouseClick(grid->Grid()->CellArea(), Qt::LeftButton, Qt::NoModifier, CellPoint(grid, 0, 0));
    EXPECT_EQ(grid->PlacedEditor(), nullptr);
    Settle();
    EXPECT_EQ(grid->PlacedEditor(), spin);
    // One click gives exactly one placement: the editor is released first and then bound to the
    // new row's item.
    EXPECT_EQ(spin->log, (std::vector<std::string>{"release", "bind A.B.INT"}));
}

TEST_F(GridTest, ABindingFailureIsReportedOncePerSelection)
{
    Numbered(grid, 3);
    // Switched on after the sheet is shown, so the click on row 1 brings the first failing bind.
    editors[TGridEditorKind::Spin]->fail = true;
    boxes.Answer(vcl::mrOk);
    QTest::mouseClick(grid->Grid()->CellArea(), Qt::LeftButton, Qt::NoModifier, CellPoint(grid, 0, 1));
    Settle();
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, "Error during request of data:");
    EXPECT_EQ(boxes.log[0].kind, vcl::TMsgDlgType::mtError);
    EXPECT_EQ(boxes.log[0].buttons, vcl::mbOK);
    // Repaints, values and layout changes of the same selection stay silent.
    grid->Grid()->Repaint();
    control.Item("CAT.B.R1")->Push("9");
    grid->SetColumnWidths({70, 90, 90, 90, 110, 100});
    grid->ListChanged(grid->List(), -1);
    Settle();
    EXPECT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(grid->PlacedEditor(), nullptr);
    // Another selection tries again.
    boxes.Answer(vcl::mrOk);
    // Moves from row 1 to row 2. That is a new selection, so a second box is due and needs an
    // answer of its own.
    QTest::keyClick(grid->Grid()->Widget(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(boxes.log.size(), 2u);
}

TEST_F(GridTest, KeysActOnceEach)
{
    TVTVariableList* list = Numbered(grid, 4);
    int changes = 0;
    struct Counter : vcl::TObject {
        int* n;
        void Changed(vcl::TObject*) { ++*n; }
    } counter;
    counter.n = &changes;
    clipboard.OnChange = vcl::Method<void(vcl::TObject*)>(&counter, &Counter::Changed);
    int editStates = 0;
    struct States : vcl::TObject {
        int* n;
        void Changed(vcl::TObject*) { ++*n; }
    } states;
    states.n = &editStates;
    grid->OnEditStateChange = vcl::TNotifyEvent(&states, &States::Changed);
    QWidget* w = grid->Grid()->Widget();
    grid->SetFocus();
    Select(grid, 1, 2);
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.Count(), 2);
    // Copying two rows raises the clipboard's event three times and the cut below three times
    // more. A key handled twice would push these counts higher.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(list->Count(), 4);
    QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"R0", "R3"}));
    // Cutting rows 1 and 2 makes R3 row 1, and the selection stays on that index. R3 is also the
    // last row now, so the paste puts R1 and R2 after it.
    EXPECT_EQ(grid->Grid()->Selection().Top, 1);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"R0", "R3", "R1", "R2"}));
    Select(grid, 0, 0);
    QTest::keyClick(w, Qt::Key_Delete);
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"R3", "R1", "R2"}));
    EXPECT_EQ(grid->Grid()->Selection().Top, 0);
    EXPECT_EQ(status.panels[0], "");
    // Four keys and the three Ctrl keys pressed with them.
    EXPECT_EQ(editStates, 7);
    // Both handlers point at objects local to this test, while clipboard and grid live on in the
    // fixture, so they must be unhooked before the locals go.
    clipboard.OnChange = {};
    grid->OnEditStateChange = {};
}

TEST_F(GridTest, AnEmptySheetIgnoresCutCopyDeleteAndDrags)
{
    TVTVariableList* list = Sheet(grid, {});
    // One entry already on the clipboard shows that cutting or copying nothing does not empty it.
    // It is also what the paste at the end inserts.
    clipboard.Add("KEPT", "", &control);
    QWidget* w = grid->Grid()->Widget();
    grid->SetFocus();
    for (auto [key, mods] : {std::pair{Qt::Key_X, Qt::ControlModifier}, std::pair{Qt::Key_C, Qt::ControlModifier},
                             std::pair{Qt::Key_Delete, Qt::NoModifier}})
        QTest::keyClick(w, key, mods);
    EXPECT_EQ(clipboard.Count(), 1);
    EXPECT_EQ(list->Count(), 0);
    QTest::mousePress(grid->Grid()->CellArea(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    // Moving 50 pixels each way with the button held is enough to start a drag, if there were a
    // row to take.
    gridtest::MoveHeld(grid->Grid()->CellArea(), {60, 60});
    EXPECT_EQ(vcl::DragManager().GetState(), vcl::TDragManager::State::Idle);
    QTest::mouseRelease(grid->Grid()->CellArea(), Qt::LeftButton, Qt::NoModifier, {60, 60});
    grid->Grid()->Repaint();
    // Pasting into it works.
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(list->Count(), 1);
}

TEST_F(GridTest, TheDescriptionEditorMovesTheSelectionAndEditsTheDescription)
{
    TVTVariableList* list = Numbered(grid, 3);
    Select(grid, 0, 0);
    TVTGridEdit* edit = grid->DescriptionEditor();
    edit->SetFocus();
    struct Step {
        Qt::Key key;
        int row;
    };
    // Return moves down just as the Down key does. The repeated Down at row 2 and the repeated Up
    // at row 0 check that the selection stops at both ends and does not wrap.
    const Step steps[] = {{Qt::Key_Return, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2},
                          {Qt::Key_Up, 1},     {Qt::Key_Up, 0},   {Qt::Key_Up, 0}};
    for (const Step& s : steps) {
        QTest::keyClick(edit->Widget(), s.key);
        Settle();
        EXPECT_EQ(grid->Grid()->Selection().Top, s.row) << s.key;
        EXPECT_EQ(grid->Grid()->Selection().Bottom, s.row) << s.key;
        EXPECT_TRUE(edit->Focused());
        EXPECT_EQ(edit->Text(), "about Cat.B.R" + std::to_string(s.row));
    }
    // The steps ended on row 0, so the typing must change variable 0 and leave variable 1 as it
    // was.
    edit->LineEdit()->selectAll();
    QTest::keyClicks(edit->Widget(), "new");
    EXPECT_EQ(list->GetVariable(0)->Description(), "new");
    EXPECT_EQ(list->GetVariable(1)->Description(), "about Cat.B.R1");
}

TEST_F(GridTest, ColumnsFollowTheHeaderAndNeverGoBelowZero)
{
    // Six widths serve seven columns: column 1 is not among them and is always 18 wide. The last
    // width given, 100, is not used, because the description column takes what is left.
    grid->SetColumnWidths({80, 90, 90, 90, 120, 100});
    EXPECT_EQ(grid->Header()->Sections(1)->Width(), 18);
    // The first three grid columns are one pixel narrower than their header sections: 80, 18 and
    // 90 become 79, 17 and 89. These six add up to 485, which leaves 215 of the 700 pixels for the
    // last column.
    const int widths[] = {79, 17, 89, 90, 90, 120};
    int sum = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(grid->Grid()->ColWidths(i), widths[i]) << i;
        sum += widths[i];
    }
    EXPECT_EQ(grid->Grid()->ColWidths(6), 700 - sum);
    EXPECT_EQ(grid->GetColumnWidths()[4], 120);
    EXPECT_EQ(grid->GetColumnWidths()[5], 700 - 80 - 18 - 90 - 90 - 90 - 120);
    // The negative width is raised to 0. The sections before the last now need 300 + 18 + 300 +
    // 300 + 0 + 100 = 1018 of 700 pixels, so the rest would be negative and is held at 0 too.
    grid->SetColumnWidths({300, 300, 300, -4, 100, 100});
    EXPECT_EQ(grid->GetColumnWidths()[3], 0);
    EXPECT_EQ(grid->Header()->Sections(6)->Width(), 0);
    EXPECT_EQ(grid->Grid()->ColWidths(6), 0);
}

TEST_F(GridTest, ASheetShownAgainKeepsItsTopRowAndSelection)
{
    TVTVariableList* first = Numbered(grid, 20);
    grid->Grid()->SetTopRow(6);
    grid->Grid()->SetSelection({0, 8, 6, 10});
    // Showing another sheet is the moment when the grid stores the top row and the selection in
    // the list it leaves. ShowList takes them from there when the first sheet returns.
    TVTVariableList* second = Numbered(grid, 2, "S");
    EXPECT_EQ(grid->Grid()->RowCount(), 2);
    EXPECT_EQ(first->TopRow, 6);
    EXPECT_EQ(first->SelectionTop, 8);
    EXPECT_EQ(first->SelectionBottom, 10);
    grid->ShowList(first);
    EXPECT_EQ(grid->Grid()->TopRow(), 6);
    EXPECT_EQ(grid->Grid()->Selection().Top, 8);
    EXPECT_EQ(grid->Grid()->Selection().Bottom, 10);
    EXPECT_EQ(second->SelectionTop, 0);
}

// Drags: rows of a sheet within it, to another grid, and from the variable tree.
class GridDragTest : public GridTest {
protected:
    void Drag(TVTGrid* from, int row, TVTGrid* to, int dropRow)
    {
        // A negative dropRow aims 3 pixels above the grid's lower edge. That is below the last row
        // only while the rows do not fill the grid. The caller sets the selection first, and it
        // decides which rows travel.
        const QPoint target = dropRow < 0 ? QPoint(10, to->Grid()->GridHeight() - 3) : CellPoint(to, 0, dropRow);
        gridtest::DragFromTo(from->Grid()->CellArea(), CellPoint(from, 0, row), to->Grid()->CellArea(), target);
        Settle();
    }
};

TEST_F(GridDragTest, RowsMovedWithinOneSheet)
{
    struct Case {
        int first, last, drop;
        std::vector<std::string> order;
        int selected;
    };
    // The moved rows go in before the row they are dropped on: 2 and 3 dropped on 5 land between
    // R4 and R5. A drop on one of the moved rows themselves leaves the order alone, and a drop
    // below the last row appends.
    const Case cases[] = {
        {2, 3, 5, {"R0", "R1", "R4", "R2", "R3", "R5", "R6"}, 4},
        {2, 3, 3, {"R0", "R1", "R2", "R3", "R4", "R5", "R6"}, 2},
        {2, 3, 2, {"R0", "R1", "R2", "R3", "R4", "R5", "R6"}, 2},
        {4, 5, 1, {"R0", "R4", "R5", "R1", "R2", "R3", "R6"}, 1},
        {1, 1, 4, {"R0", "R2", "R3", "R1", "R4", "R5", "R6"}, 3},
        {0, 1, -1, {"R2", "R3", "R4", "R5", "R6", "R0", "R1"}, 6},
    };
    for (const Case& c : cases) {
        // A fresh sheet for each case, so that no order builds on the one before.
        TVTVariableList* list = Numbered(grid, 7);
        grid->Grid()->SetSelection({0, c.first, 6, c.last});
        Drag(grid, c.first, grid, c.drop);
        EXPECT_EQ(Fields(list), c.order) << c.first << "-" << c.last << " on " << c.drop;
        EXPECT_EQ(grid->Grid()->Selection().Top, c.selected) << c.drop;
        EXPECT_EQ(vcl::DragManager().GetState(), vcl::TDragManager::State::Idle);
    }
}

TEST_F(GridDragTest, RowsDroppedOnAnotherGridMoveThere)
{
    std::map<TGridEditorKind, FakeEditor*> otherEditors;
    TVTGrid* other = MakeGrid(200, otherEditors);
    QApplication::processEvents();
    TVTVariableList* source = Numbered(grid, 5);
    TVTVariableList* target = Numbered(other, 3, "T");
    grid->Grid()->SetSelection({0, 2, 6, 3});
    Drag(grid, 2, other, 1);
    EXPECT_EQ(Fields(source), (std::vector<std::string>{"R0", "R1", "R4"}));
    // Dropped on row 1, the two rows go in before T1. They become rows 1 and 2 of the target and
    // are selected there.
    EXPECT_EQ(Fields(target), (std::vector<std::string>{"T0", "R2", "R3", "T1", "T2"}));
    EXPECT_EQ(other->Grid()->Selection().Top, 1);
    EXPECT_EQ(other->Grid()->Selection().Bottom, 2);
    EXPECT_EQ(target->GetVariable(1)->Description(), "about Cat.B.R2");
    // Below the last row: appended.
    grid->Grid()->SetSelection({0, 0, 6, 0});
    Drag(grid, 0, other, -1);
    EXPECT_EQ(Fields(target).back(), "R0");
    EXPECT_EQ(Fields(source), (std::vector<std::string>{"R1", "R4"}));
}

TEST_F(GridDragTest, VariablesDroppedFromTheTreeAreInsertedAtTheDropRow)
{
    auto* tree = new TQuorbusTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(0, 200, 300, 200);
    control.names = {"Pump.Speed.Setpoint", "Pump.Speed.Actual"};
    tree->SetControl(&control);
    tree->Rebuild();
    // Only an item in an expanded branch has a rectangle on screen to press on, so the node is
    // opened and the events run before the position is read.
    tree->GetFirstNode()->Expand(true);
    QApplication::processEvents();
    TVTVariableList* list = Numbered(grid, 3);
    // The drag takes the block, not a single variable, so both variables below it arrive together,
    // in the order of the tree.
    vcl::TTreeNode* block = tree->GetFirstNode()->GetFirstChild();
    const QPoint at = tree->TreeWidget()->visualItemRect(block->WidgetItem()).center();
    gridtest::DragFromTo(tree->ItemArea(), at, grid->Grid()->CellArea(), CellPoint(grid, 0, 1));
    Settle();
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"R0", "SETPOINT", "ACTUAL", "R1", "R2"}));
    EXPECT_EQ(grid->Grid()->Selection().Top, 1);
    EXPECT_EQ(grid->Grid()->Selection().Bottom, 2);
}

} // namespace

namespace {

TEST_F(GridDragTest, AnEscapedDragMovesNothingAndLeavesNoFillBehind)
{
    TVTVariableList* list = Numbered(grid, 5);
    grid->Grid()->SetSelection({0, 1, 6, 2});
    QWidget* area = grid->Grid()->CellArea();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, CellPoint(grid, 0, 1));
    // The first short move starts the drag and the second carries it over row 4. Without a running
    // drag, Escape would have nothing to cancel.
    gridtest::MoveHeld(area, CellPoint(grid, 0, 1) + QPoint(10, 10));
    gridtest::MoveHeld(area, CellPoint(grid, 0, 4));
    ASSERT_TRUE(grid->Grid()->Dragging());
    QTest::keyClick(grid->Grid()->Widget(), Qt::Key_Escape);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, CellPoint(grid, 0, 4));
    Settle();
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"R0", "R1", "R2", "R3", "R4"}));
    clipboard.Add("KEPT", "", &control);
    // If the cancelled drag had left a request to fill the clipboard, Fill would bring in its rows
    // and the count would not stay at 1.
    clipboard.Fill();
    EXPECT_EQ(clipboard.Count(), 1);
    EXPECT_EQ(list->Count(), 5);
}

} // namespace
