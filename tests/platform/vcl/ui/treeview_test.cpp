// The tree view: node order of the adding operations, walking, deleting, selection events,
// icons by state, and mouse handlers seeing the selection the press made.

#include "platform/vcl/ui/bitmap.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/headercontrol.h"
#include "platform/vcl/ui/imagelist.h"
#include "platform/vcl/ui/treeview.h"
#include "tests/platform/vcl/ui/gridtest_support.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcl;

namespace {

// Roots and children as "a(b,c) d".
std::string Shape(const TTreeNode* n)
{
    // A leaf is its text alone; a node with children adds them in parentheses by recursion, so
    // grandchildren nest as in "a(b(c))".
    std::string s = n->Text();
    if (n->HasChildren()) {
        s += "(";
        // The comma depends on there being a next sibling, so a wrong sibling link shows up in the
        // string too.
        for (const TTreeNode* c = n->GetFirstChild(); c; c = c->GetNextSibling())
            s += Shape(c) + (c->GetNextSibling() ? "," : "");
        s += ")";
    }
    return s;
}

// Walks the roots by their sibling links and puts a space between them; an empty tree gives an
// empty string.
std::string Shape(const TTreeView& tree)
{
    std::string s;
    for (const TTreeNode* n = tree.GetFirstNode(); n; n = n->GetNextSibling())
        s += (s.empty() ? "" : " ") + Shape(n);
    return s;
}

// Records selection changes as node texts and not as pointers, so the log can still be read after
// the nodes are deleted. A change to no selection is logged as "null".
struct Changes : TObject {
    std::vector<std::string> log;
    TTreeView* tree = nullptr;
    std::string selectedAtDown;
    void Change(TObject*, TTreeNode* n) { log.push_back(n ? n->Text() : "null"); }
    // Stores what is selected at the moment of the press; "none" means that the handler ran with
    // nothing selected.
    void Down(TObject*, TMouseButton, TShiftState, int, int)
    {
        selectedAtDown = tree->Selected() ? tree->Selected()->Text() : "none";
    }
};

// Shows a form filled by an empty tree. TearDown deletes the form and the tree with it while
// changes, a member of the fixture, still exists, so a late event would find its target.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm(nullptr);
        form->SetBounds(40, 40, 300, 300);
        tree = new TTreeView(form);
        tree->SetParent(form);
        tree->SetBounds(0, 0, 300, 300);
        // Down reads the selection through this pointer, so it is set before any mouse handler is
        // attached.
        changes.tree = tree;
        tree->SetOnChange(TTVChangedEvent(&changes, &Changes::Change));
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    void TearDown() override { delete form; }

    TForm* form = nullptr;
    TTreeView* tree = nullptr;
    Changes changes;
};

// The given node sets the level: Add appends to its siblings, AddFirst goes before them, Insert
// goes right before the node and AddChild appends below it. A null node means the roots, where
// Insert appends. The roots go b, then b c, then a b c, then a b c d; the children of b go x, then
// x z, then x y z, then w x y z.
TEST_F(TreeTest, AddingOperationsPlaceNodesWhereTheySay)
{
    TTreeNode* b = tree->Add(nullptr, "b");
    tree->Add(b, "c");
    tree->AddFirst(nullptr, "a");
    TTreeNode* x = tree->AddChild(b, "x");
    tree->AddChild(b, "z");
    tree->Insert(x->GetNextSibling(), "y");
    tree->AddFirst(x, "w");
    tree->Insert(nullptr, "d");
    EXPECT_EQ(Shape(*tree), "a b(w,x,y,z) c d");
    // Counts nodes on all levels: 4 roots and 4 children.
    EXPECT_EQ(tree->Count(), 8);
    EXPECT_EQ(b->Level(), 0);
    EXPECT_EQ(x->Level(), 1);
    EXPECT_EQ(tree->AddChild(x, "deep")->Level(), 2);
    EXPECT_EQ(x->Parent(), b);
    // Children are numbered from 0, so 3 is the last of w, x, y and z.
    EXPECT_EQ(b->Item(3)->Text(), "z");
    EXPECT_EQ(b->GetFirstChild()->GetPrevSibling(), nullptr);
    EXPECT_EQ(b->Item(3)->GetNextSibling(), nullptr);
}

TEST_F(TreeTest, DeleteTakesTheSubtreeAndClearReportsNoSelection)
{
    TTreeNode* a = tree->Add(nullptr, "a");
    TTreeNode* b = tree->Add(nullptr, "b");
    TTreeNode* x = tree->AddChild(a, "x");
    tree->AddChild(x, "y");
    // Removes x and y along with a: 4 nodes become 1.
    tree->Delete(a);
    EXPECT_EQ(Shape(*tree), "b");
    EXPECT_EQ(tree->Count(), 1);
    tree->SetSelected(b);
    // A selection made by code is reported as well. The single entry also shows that adding the
    // nodes and deleting a, which was not selected, reported nothing.
    EXPECT_EQ(changes.log, (std::vector<std::string>{"b"}));
    EXPECT_TRUE(b->Selected());
    tree->Clear();
    EXPECT_EQ(changes.log, (std::vector<std::string>{"b", "null"}));
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Count(), 0);
    // Nothing is selected any more, so a second Clear adds no second "null".
    tree->Clear();
    EXPECT_EQ(changes.log.size(), 2u);
}

TEST_F(TreeTest, AClickSelectsBeforeTheMouseHandlerRuns)
{
    tree->Add(nullptr, "one");
    TTreeNode* two = tree->Add(nullptr, "two");
    tree->SetOnMouseDown(TMouseEvent(&changes, &Changes::Down));
    // Lets the tree process the new nodes before their place on screen is asked for.
    QApplication::processEvents();
    const QRect r = tree->TreeWidget()->visualItemRect(two->WidgetItem());
    QTest::mouseClick(tree->ItemArea(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_EQ(changes.selectedAtDown, "two");
    // Exactly one entry: press and release together make one change.
    EXPECT_EQ(changes.log, (std::vector<std::string>{"two"}));
    // GetNodeAt takes the same coordinates as the item rectangle, those of the area that was
    // clicked.
    EXPECT_EQ(tree->GetNodeAt(r.center().x(), r.center().y()), two);
}

TEST_F(TreeTest, LabelsAreReadOnlyAndTheSelectionStaysVisible)
{
    TTreeNode* n = tree->Add(nullptr, "fixed");
    tree->SetHideSelection(false);
    tree->SetSelected(n);
    // A double click and F2 are the usual ways to start editing an item in Qt; the text must come
    // through both unchanged.
    QTest::mouseDClick(tree->ItemArea(), Qt::LeftButton, Qt::NoModifier,
                       tree->TreeWidget()->visualItemRect(n->WidgetItem()).center());
    QTest::keyClick(tree->Widget(), Qt::Key_F2);
    EXPECT_EQ(tree->TreeWidget()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(n->WidgetItem()->text(0), "fixed");
    // With HideSelection off, the highlight of an inactive window must equal the active one, or
    // the selection would seem to fade when the focus leaves.
    const QPalette pal = tree->TreeWidget()->palette();
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight), pal.color(QPalette::Active, QPalette::Highlight));
}

// Image 0 is red with one white corner pixel masked out, image 1 is plain green. The node's icon
// must carry both, red for the normal and green for the selected mode.
TEST_F(TreeTest, NodesShowTheirImageAndTheSelectedImageWhenSelected)
{
    TImageList images(nullptr);
    images.SetSize(4, 4);
    TBitmap red;
    red.SetSize(4, 4);
    red.Canvas().Brush().Color = clRed;
    red.Canvas().FillRect({0, 0, 4, 4});
    red.Canvas().Brush().Color = clWhite;
    red.Canvas().FillRect({0, 0, 1, 1});
    TBitmap green;
    green.SetSize(4, 4);
    green.Canvas().Brush().Color = clLime;
    green.Canvas().FillRect({0, 0, 4, 4});
    // Both adding calls return the index of the new image, which the node uses below.
    EXPECT_EQ(images.AddMasked(red, clWhite), 0);
    EXPECT_EQ(images.Add(green), 1);
    // The masked colour is transparent; the rest stays.
    const QImage masked = images.Pixmap(0).toImage();
    // Checked through qAlpha, because a QColor built from a pixel value ignores its alpha.
    EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(masked.pixel(2, 2)), QColor(Qt::red));

    tree->SetImages(&images);
    TTreeNode* n = tree->Add(nullptr, "n");
    n->SetImageIndex(0);
    n->SetSelectedIndex(1);
    const QIcon icon = n->WidgetItem()->icon(0);
    EXPECT_EQ(QColor(icon.pixmap(4, 4, QIcon::Normal).toImage().pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(icon.pixmap(4, 4, QIcon::Selected).toImage().pixel(2, 2)), QColor(Qt::green));
    // An index past the two images gives a null pixmap and no error.
    EXPECT_TRUE(images.Pixmap(5).isNull());
    // images is local and goes away before TearDown deletes the tree, so the tree must let go of
    // it first.
    tree->SetImages(nullptr);
}

// The header: edges dragged resize their section, never below zero.
struct Resizes : TObject {
    // Section index and new width, one pair for each resize event.
    std::vector<std::pair<int, int>> log;
    void Resized(TObject*, THeaderSection* s) { log.emplace_back(s->Index(), s->Width()); }
};

TEST(HeaderControlTest, DraggingAnEdgeResizesItsSectionDownToZero)
{
    TForm form(nullptr);
    form.SetBounds(50, 50, 300, 60);
    // Declared after form and so destroyed before it; the form is its owner and must not be left
    // to delete an object on the stack.
    THeaderControl header(&form);
    header.SetParent(&form);
    header.SetBounds(0, 0, 300, 20);
    // The widths 80, 20 and 90 put the edges at 80, 100 and 190, so section 2 starts at 100.
    for (int w : {80, 20, 90}) {
        THeaderSection* s = header.AddSection();
        s->SetWidth(w);
        s->SetText("S" + std::to_string(w));
        s->SetAlignment(TAlignment::taCenter);
    }
    Resizes resizes;
    header.SetOnSectionResize(TSectionNotifyEvent(&resizes, &Resizes::Resized));
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    EXPECT_EQ(header.Sections(2)->Left(), 100);

    QWidget* w = header.Widget();
    // One pixel left of the edge at 100 still grabs it. The move by 30 makes section 1 20 + 30 =
    // 50 wide, and the release at the same point logs nothing more.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, {99, 10});
    gridtest::MoveHeld(w, {129, 10});
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, {129, 10});
    EXPECT_EQ(header.Sections(1)->Width(), 50);
    EXPECT_EQ(resizes.log, (std::vector<std::pair<int, int>>{{1, 50}}));

    // The edge of section 0 is still at 80. The first move leaves 80 - 70 = 10; the second would
    // give 80 - 120 = -40 and stops at 0.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, {80, 10});
    gridtest::MoveHeld(w, {10, 10});
    gridtest::MoveHeld(w, {-40, 10});
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, {-40, 10});
    EXPECT_EQ(header.Sections(0)->Width(), 0);
    EXPECT_EQ(resizes.log.back(), std::make_pair(0, 0));
    // The same lower limit holds for a width set by code.
    header.Sections(2)->SetWidth(-5);
    EXPECT_EQ(header.Sections(2)->Width(), 0);
    // An index past the last section gives null.
    EXPECT_EQ(header.Sections(3), nullptr);
    // Moves without a press resize nothing.
    const auto count = resizes.log.size();
    QTest::mouseMove(w, {60, 10});
    EXPECT_EQ(resizes.log.size(), count);
}

} // namespace
