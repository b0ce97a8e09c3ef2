// The variable tree: its shape from item lists (odd names included), copying categories, blocks
// and fields, Ctrl+C, a drag to a drop target, and the header iterators.

#include "client/app/core/variableclipboard.h"
#include "client/controls/headeriterator.h"
#include "client/controls/quorbustreeview.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/stringgrid.h"
#include "tests/client/controls/fakecontrols.h"
#include "tests/platform/vcl/ui/gridtest_support.h"
#include "tests/support/qtapplication.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace client;
using controlstest::FakeControl;

namespace {

// Registered during static initialisation, so the Qt application exists before the first test
// runs; GoogleTest takes ownership of the object.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Writes a node and its descendants as one string, with children in brackets and commas between
// siblings, as in B1(F1,F2). A node without a name adds nothing, so an unnamed block holding field
// B reads (B).
std::string Shape(const vcl::TTreeNode* n)
{
    std::string s = n->Text();
    if (n->HasChildren()) {
        s += "(";
        for (const vcl::TTreeNode* c = n->GetFirstChild(); c; c = c->GetNextSibling())
            s += Shape(c) + (c->GetNextSibling() ? "," : "");
        s += ")";
    }
    return s;
}

// Joins the roots with spaces, in the order in which the tree shows them.
std::string Shape(const vcl::TTreeView& tree)
{
    std::string s;
    for (const vcl::TTreeNode* n = tree.GetFirstNode(); n; n = n->GetNextSibling())
        s += (s.empty() ? "" : " ") + Shape(n);
    return s;
}

// Collects the item names in clipboard order. On the way it checks that each entry belongs to the
// given control and has an empty description, so every caller tests that as well.
std::vector<std::string> Names(const TVariableClipboard& clipboard, const TVariableControl* control)
{
    std::vector<std::string> names;
    for (auto it = clipboard.GetIterator(); it->IsValid(); it->Next()) {
        EXPECT_EQ(it->Control(), control);
        EXPECT_EQ(it->Description(), "");
        names.push_back(it->ItemName());
    }
    return names;
}

// Walks down one level per path element and takes the first sibling with that text, so of two
// blocks with the same name it finds the earlier one. Gives null as soon as an element is not
// found.
vcl::TTreeNode* Find(vcl::TTreeView& tree, const std::vector<std::string>& path)
{
    vcl::TTreeNode* n = tree.GetFirstNode();
    for (std::size_t i = 0; i < path.size(); ++i) {
        while (n && n->Text() != path[i])
            n = n->GetNextSibling();
        if (!n || i + 1 == path.size())
            return n;
        n = n->GetFirstChild();
    }
    return n;
}

class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new vcl::TForm(nullptr);
        form->SetBounds(30, 30, 400, 300);
        tree = new TQuorbusTreeView(form);
        tree->SetParent(form);
        tree->SetBounds(0, 0, 200, 300);
        tree->SetControl(&control);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    // The tree goes with the form, while the control and the clipboard are fixture members and
    // outlive it.
    void TearDown() override { delete form; }

    // Replaces the control's item list and reads it into the tree, dropping the nodes of an
    // earlier call.
    void Build(const std::vector<std::string>& names)
    {
        control.names = names;
        tree->Rebuild();
    }

    // The tests expect this object to be the one VariableClipboard() returns: the tree fills it
    // without being handed a pointer to it.
    TVariableClipboard clipboard;
    FakeControl control{"Pump"};
    vcl::TForm* form = nullptr;
    TQuorbusTreeView* tree = nullptr;
};

TEST_F(TreeViewTest, ShapesOfItemLists)
{
    struct Case {
        std::vector<std::string> names;
        std::string shape;
    };
    // Names are split from the right: the last part is the field, the one before it the block, and
    // the rest the category. So "..." has the category "." with an empty block and an empty field.
    // The bracketed roots each go to the front when first met, so with Service before Configure in
    // the list, Configure stands first in the tree. Other categories follow in list order.
    // "Service: " with the colon leads to the bracketed root, while "Service.B1.F1" makes an
    // ordinary category called Service.
    const Case cases[] = {
        {{"Alpha.B1.F1", "Alpha.B1.F2", "Configure: C1.X", "Service: S1.Y"},
         "<<Service>>(S1(Y)) <<Configure>>(C1(X)) Alpha(B1(F1,F2))"},
        {{"Solo"}, "<<no category>>(<<no block>>(Solo))"},
        {{"Speed.Set", "Speed.Act", "Solo", "Other", "Flow.Gain"},
         "<<no category>>(Speed(Set,Act),<<no block>>(Solo,Other),Flow(Gain))"},
        // Each root keeps its own current block.
        {{"Service: B1.A", "Service.B1.F1", "Service: B1.Z"}, "<<Service>>(B1(A,Z)) Service(B1(F1))"},
        {{"A.B1.X", "Configure: B1.C", "A.B1.Y"}, "<<Configure>>(B1(C)) A(B1(X,Y))"},
        // A category again after another one is a new root; names are compared exactly.
        {{"A.B.X", "C.B.Y", "A.B.Z", "a.B.W"}, "A(B(X)) C(B(Y)) A(B(Z)) a(B(W))"},
        {{"Cat.B1.F", "Cat.B2.F", "Cat.B1.G"}, "Cat(B1(F),B2(F),B1(G))"},
        {{"Late", "Service: S.F", "Configure: C.F", "X.Y.Z"},
         "<<Configure>>(C(F)) <<Service>>(S(F)) <<no category>>(<<no block>>(Late)) X(Y(Z))"},
        // Odd dots build a tree all the same.
        {{"A..B", ".B.F", "A.B.", "...", ""}, "<<no category>>(B(F),<<no block>>()) A((B),B()) .(())"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        Build(c.names);
        EXPECT_EQ(Shape(*tree), c.shape) << c.shape;
    }
}

TEST_F(TreeViewTest, NodesCarryTheirImagesAndRootsKeepTheDefault)
{
    Build({"Alpha.B1.F1"});
    const vcl::TTreeNode* root = tree->GetFirstNode();
    const vcl::TTreeNode* block = root->GetFirstChild();
    const vcl::TTreeNode* field = block->GetFirstChild();
    EXPECT_EQ(std::make_pair(root->ImageIndex(), root->SelectedIndex()), std::make_pair(-1, -1));
    // A block changes its image when selected, from 0 to 1; a field shows 2 in both states.
    EXPECT_EQ(std::make_pair(block->ImageIndex(), block->SelectedIndex()), std::make_pair(0, 1));
    EXPECT_EQ(std::make_pair(field->ImageIndex(), field->SelectedIndex()), std::make_pair(2, 2));
}

TEST_F(TreeViewTest, CopyingACategoryBlockOrFieldFillsTheClipboardInTreeOrder)
{
    Build({"Alpha.B1.F1", "Alpha.B1.F2", "Alpha.B2.F3", "Service: S1.Y", "Service: S1.Z", "Solo", "Pair.One"});
    struct Case {
        std::vector<std::string> path;
        std::vector<std::string> names;
    };
    // The clipboard gets the full item names although the nodes show just a part: selecting Z
    // under S1 copies "Service: S1.Z". Bracketed root and block texts never become part of a name,
    // so Solo is copied as plain Solo.
    const Case cases[] = {
        {{"Alpha"}, {"Alpha.B1.F1", "Alpha.B1.F2", "Alpha.B2.F3"}},
        {{"Alpha", "B2"}, {"Alpha.B2.F3"}},
        {{"Alpha", "B1", "F2"}, {"Alpha.B1.F2"}},
        {{"<<Service>>"}, {"Service: S1.Y", "Service: S1.Z"}},
        {{"<<Service>>", "S1", "Z"}, {"Service: S1.Z"}},
        {{"<<no category>>"}, {"Solo", "Pair.One"}},
        {{"<<no category>>", "<<no block>>", "Solo"}, {"Solo"}},
        {{"<<no category>>", "Pair"}, {"Pair.One"}},
    };
    for (const Case& c : cases) {
        vcl::TTreeNode* node = Find(*tree, c.path);
        ASSERT_NE(node, nullptr) << c.path.back();
        tree->SetSelected(node);
        tree->CopySelection();
        EXPECT_EQ(Names(clipboard, &control), c.names) << c.path.back();
    }
    // A root without blocks empties the clipboard.
    tree->SetSelected(tree->Add(nullptr, "Empty"));
    tree->CopySelection();
    EXPECT_TRUE(clipboard.IsEmpty());
}

TEST_F(TreeViewTest, CtrlCCopiesOnce)
{
    Build({"Alpha.B1.F1", "Alpha.B1.F2"});
    int changes = 0;
    struct Counter : vcl::TObject {
        // Points to a counter in the test body, since the event has to be a method of an object.
        int* n;
        void Changed(vcl::TObject*) { ++*n; }
    } counter;
    counter.n = &changes;
    clipboard.OnChange = vcl::Method<void(vcl::TObject*)>(&counter, &Counter::Changed);
    tree->SetSelected(Find(*tree, {"Alpha", "B1"}));
    tree->SetFocus();
    QTest::keyClick(tree->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Names(clipboard, &control), (std::vector<std::string>{"Alpha.B1.F1", "Alpha.B1.F2"}));
    EXPECT_EQ(changes, 3); // one clear, two adds
    // C without Ctrl must not copy, so the count stays at 3.
    QTest::keyClick(tree->Widget(), Qt::Key_C);
    EXPECT_EQ(changes, 3);
    // The counter is local to this test while the clipboard lives on in the fixture, so the
    // callback must be taken off before the counter goes.
    clipboard.OnChange = {};
}

TEST_F(TreeViewTest, AFailedItemListLeavesTheTreeEmpty)
{
    Build({"Alpha.B1.F1"});
    control.failList = true;
    EXPECT_THROW(tree->Rebuild(), std::runtime_error);
    // A failed read must not leave the old nodes behind, nor a service root that points to a
    // deleted node.
    EXPECT_EQ(tree->Count(), 0);
    EXPECT_EQ(tree->ServiceRoot(), nullptr);
    tree->SetControl(nullptr);
    control.failList = false;
    tree->Rebuild();
    // Build and the failed Rebuild read the list once each; Rebuild without a control reads
    // nothing and does not throw.
    EXPECT_EQ(control.listReads, 2);
}

// A drop target that asks the dragged clipboard to fill itself, as an Inspector grid does.
struct DropTarget : vcl::TObject {
    vcl::TObject* source = nullptr;
    std::vector<std::string> names;
    FakeControl* control = nullptr;
    // Accepts just the variable clipboard as the drag source, not the tree from which the drag
    // began.
    void Over(vcl::TObject*, vcl::TObject* s, int, int, bool& accept) { accept = s == VariableClipboard(); }
    void Drop(vcl::TObject*, vcl::TObject* s, int, int)
    {
        source = s;
        // The names must be read after Fill, because until then the clipboard still holds its
        // earlier entries.
        VariableClipboard()->Fill();
        names = Names(*VariableClipboard(), control);
    }
};

TEST_F(TreeViewTest, ADragCarriesTheClipboardFilledOnlyAtTheDrop)
{
    Build({"Alpha.B1.F1", "Alpha.B1.F2", "Beta.B.G"});
    auto* target = new vcl::TStringGrid(form);
    target->SetParent(form);
    target->SetBounds(200, 0, 200, 300);
    DropTarget drop;
    drop.control = &control;
    target->SetOnDragOver(vcl::TDragOverEvent(&drop, &DropTarget::Over));
    target->SetOnDragDrop(vcl::TDragDropEvent(&drop, &DropTarget::Drop));
    // An entry from before the drag, to show that filling at the drop replaces the contents and
    // does not add to them.
    clipboard.Add("Old.Entry", "kept", nullptr);
    // Lets the pending layout and show events run first, as the drag works with real positions on
    // the screen.
    QApplication::processEvents();

    // A block under a closed root has no visible rectangle, so its centre could not be used as the
    // start of the drag.
    tree->GetFirstNode()->Expand(true);
    vcl::TTreeNode* block = Find(*tree, {"Alpha", "B1"});
    const QPoint at = tree->TreeWidget()->visualItemRect(block->WidgetItem()).center();
    gridtest::DragFromTo(tree->ItemArea(), at, target->CellArea(), {20, 20});
    EXPECT_EQ(drop.source, &clipboard);
    EXPECT_EQ(drop.names, (std::vector<std::string>{"Alpha.B1.F1", "Alpha.B1.F2"}));
    // The fill callback went with the drag.
    tree->SetSelected(Find(*tree, {"Beta"}));
    clipboard.Fill();
    // Beta has a single field, so a callback still in place would have left one entry. Two means
    // that the contents of the drop were not touched.
    EXPECT_EQ(clipboard.Count(), 2);
}

TEST_F(TreeViewTest, HeaderIteratorsWalkTheBlocksOfTheirRoot)
{
    Build({"Service: A&B&C.F1", "Service: A&B&C.F2", "Service: Plain.G", "Alpha.B1.F1"});
    TServiceHeaderIterator service;
    std::vector<std::string> captions;
    std::vector<std::vector<std::string>> contents;
    for (service.First(tree); service.IsValid(); service.Next()) {
        captions.push_back(service.Caption());
        // First and Next each put the variables of the current block on the clipboard, so they
        // must be collected inside the loop, before the next step replaces them.
        contents.push_back(Names(clipboard, &control));
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"A&&B&C", "Plain"}));
    // Alpha's block is absent, since the iterator stays below the Service root.
    EXPECT_EQ(contents, (std::vector<std::vector<std::string>>{{"Service: A&B&C.F1", "Service: A&B&C.F2"},
                                                               {"Service: Plain.G"}}));
    // The last block's variables stay; a further Next does nothing.
    service.Next();
    EXPECT_FALSE(service.IsValid());
    EXPECT_EQ(service.Caption(), "");
    EXPECT_EQ(clipboard.Count(), 1);

    // No Configure root: nothing to walk, the clipboard untouched.
    TConfigureHeaderIterator configure;
    configure.First(tree);
    EXPECT_FALSE(configure.IsValid());
    EXPECT_EQ(clipboard.Count(), 1);
}

} // namespace
