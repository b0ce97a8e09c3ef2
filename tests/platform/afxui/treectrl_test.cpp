/*
 * Drives a real, shown tree control through its own calls and through simulated key presses and
 * clicks, and checks the item structure, the state bits, and the order of the expand and
 * label-edit notifications. The fixture builds the same small tree for each test: root with one
 * child, then other beside it. A recording subclass writes each notification to a log and answers
 * from flags, so a test sets the flags, acts, and then compares the log and the tree.
 */
#include "platform/afxui/treectrl.h"

#include "tests/support/qtapplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

using namespace afx;

namespace {

// Registered during static initialisation, so it is in place before the tests are run. GoogleTest
// takes ownership of the environment and deletes it.
const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Records the notifications; answers from its fields.
class RecordingTree : public CTreeCtrl {
public:
    // A true answer vetoes the change: the item stays as it is and OnItemExpanded does not follow.
    bool OnItemExpanding(HTREEITEM item, unsigned action) override
    {
        log.push_back("expanding " + GetItemText(item) + (action == TVE_EXPAND ? " open" : " close"));
        // Runs before the answer is returned, so the new child is there when the item opens. It is
        // added even when refuseExpand then turns the expansion down.
        if (addOnExpand && action == TVE_EXPAND)
            InsertItem("added", item);
        return refuseExpand;
    }
    void OnItemExpanded(HTREEITEM item, unsigned action) override
    {
        log.push_back("expanded " + GetItemText(item) + (action == TVE_EXPAND ? " open" : " close"));
    }
    bool OnBeginLabelEdit(HTREEITEM item) override
    {
        log.push_back("begin " + GetItemText(item));
        return refuseEdit;
    }
    // text is null when the edit was cancelled, so it is tested before it is dereferenced.
    bool OnEndLabelEdit(HTREEITEM item, const std::string* text) override
    {
        log.push_back("end " + GetItemText(item) + (text ? " '" + *text + "'" : " cancelled"));
        // Deletes the very item being edited while the control is still inside its notification.
        // The label is logged first because item must not be used afterwards.
        if (clearOnEnd)
            DeleteAllItems();
        return acceptEdit;
    }

    std::vector<std::string> log;
    bool addOnExpand = false;
    bool refuseExpand = false;
    bool refuseEdit = false;
    bool acceptEdit = true;
    bool clearOnEnd = false;
};

class TreeCtrlTest : public testing::Test {
protected:
    TreeCtrlTest()
    {
        tree.ModifyStyle(0, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS);
        images.Create(16, 16, true, 0, 4);
        // Solid fills with red 0, 100 and 200 let a test tell from one pixel which image is shown.
        for (int i = 0; i < 3; ++i) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(QColor(i * 100, 0, 0));
            images.Add(image, QImage());
        }
        tree.SetImageList(&images, TVSIL_STATE);
        root = tree.InsertItem("root");
        child = tree.InsertItem("child", root);
        other = tree.InsertItem("other");
        tree.resize(200, 200);
        tree.show();
        // Keys and clicks need a window that is really on screen. EXPECT is used because fatal
        // assertions cannot return from a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }

    // Ends an edit with the given key. Queued events are run before returning, so that work posted
    // by the key press is done when the caller checks.
    QLineEdit* Commit(QLineEdit* editor, const QString& text, Qt::Key key = Qt::Key_Return)
    {
        editor->setText(text);
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
        return editor;
    }

    // Declared before tree, which is given its address, so that it is destroyed after the tree.
    CImageList images;
    RecordingTree tree;
    HTREEITEM root = nullptr;
    HTREEITEM child = nullptr;
    HTREEITEM other = nullptr;
};

TEST_F(TreeCtrlTest, NavigationDataAndStateBits)
{
    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_EQ(tree.GetNextSiblingItem(root), other);
    EXPECT_EQ(tree.GetNextSiblingItem(other), nullptr);
    EXPECT_EQ(tree.GetChildItem(root), child);
    EXPECT_EQ(tree.GetParentItem(child), root);
    EXPECT_EQ(tree.GetParentItem(root), nullptr);
    EXPECT_TRUE(tree.ItemHasChildren(root));
    EXPECT_FALSE(tree.ItemHasChildren(other));
    EXPECT_EQ(tree.GetCount(), 3u);

    tree.SetItemData(child, 0xFEEDu);
    EXPECT_EQ(tree.GetItemData(child), 0xFEEDu);
    // The third argument selects the bits to change and the second gives their values, so image 2
    // replaces the whole state image field.
    tree.SetItemState(child, TVIS_EXPANDEDONCE | INDEXTOSTATEIMAGEMASK(2), TVIS_EXPANDEDONCE | TVIS_STATEIMAGEMASK);
    EXPECT_EQ(tree.GetItemState(child, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(tree.GetItemState(child, TVIS_EXPANDEDONCE), TVIS_EXPANDEDONCE);
    EXPECT_EQ(tree.GetItemState(child, TVIS_SELECTED), 0u);
    tree.SelectItem(child);
    EXPECT_EQ(tree.GetSelectedItem(), child);
    EXPECT_EQ(tree.GetItemState(child, ~0u) & TVIS_SELECTED, TVIS_SELECTED);
}

TEST_F(TreeCtrlTest, StateImageZeroShowsNothing)
{
    const struct {
        unsigned index;
        // The fixture adds three images, numbered 0 to 2. Index 0 means no state image, so image 0
        // is not shown by it, and 7 lies past the end of the list.
        bool shown;
    } cases[] = {{0, false}, {1, true}, {2, true}, {7, false}};
    for (const auto& c : cases) {
        tree.SetItemState(root, INDEXTOSTATEIMAGEMASK(c.index), TVIS_STATEIMAGEMASK);
        EXPECT_EQ(!root->icon(0).isNull(), c.shown) << c.index;
    }
    tree.SetItemState(root, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
    const QImage shown = root->icon(0).pixmap(16, 16).toImage();
    // State index 2 picks image 2 with no shift by one: its red is 2 * 100 = 200.
    EXPECT_EQ(QColor(shown.pixel(8, 8)).red(), 200);
}

TEST_F(TreeCtrlTest, ExpandingIsToldBeforeAndAfterAndMayAddChildren)
{
    tree.addOnExpand = true;
    tree.SelectItem(root);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Right);
    EXPECT_EQ(tree.log, (std::vector<std::string>{"expanding root open", "expanded root open"}));
    EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED));
    // The child from the fixture plus the one added during the notification.
    EXPECT_EQ(root->childCount(), 2);
    tree.log.clear();
    // root is open now, so the toggle closes it, which leaves it collapsed for the refused
    // expansion below.
    tree.Expand(root, TVE_TOGGLE);
    EXPECT_EQ(tree.log, (std::vector<std::string>{"expanding root close", "expanded root close"}));

    tree.log.clear();
    EXPECT_FALSE(tree.Expand(other, TVE_EXPAND)) << "no children";
    EXPECT_TRUE(tree.log.empty());
    EXPECT_FALSE(tree.GetItemState(other, TVIS_EXPANDED));

    tree.refuseExpand = true;
    tree.Expand(root, TVE_EXPAND);
    EXPECT_EQ(tree.log, std::vector<std::string>{"expanding root open"});
    EXPECT_FALSE(tree.GetItemState(root, TVIS_EXPANDED));
}

TEST_F(TreeCtrlTest, LabelEditEndsWithTheTextOrCancelled)
{
    struct Case {
        Qt::Key key;
        bool accept;
        const char* log;
        const char* label;
    };
    const Case cases[] = {
        {Qt::Key_Return, true, "end root 'renamed'", "renamed"},
        {Qt::Key_Return, false, "end root 'renamed'", "root"},
        {Qt::Key_Escape, true, "end root cancelled", "root"},
    };
    for (const Case& c : cases) {
        // An accepted edit in an earlier case changed the label, so it is put back.
        tree.SetItemText(root, "root");
        tree.log.clear();
        tree.acceptEdit = c.accept;
        QLineEdit* editor = tree.EditLabel(root);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), "root");
        Commit(editor, "renamed", c.key);
        EXPECT_EQ(tree.log, (std::vector<std::string>{"begin root", c.log}));
        EXPECT_EQ(tree.GetItemText(root), c.label);
        EXPECT_EQ(tree.GetEditControl(), nullptr);
    }
    tree.refuseEdit = true;
    EXPECT_EQ(tree.EditLabel(root), nullptr);
}

TEST_F(TreeCtrlTest, EndOfEditThatEmptiesTheTreeIsSafe)
{
    // The handler still answers true after deleting the items, so the control must not store the
    // text in an item that is gone.
    tree.clearOnEnd = true;
    QLineEdit* editor = tree.EditLabel(root);
    ASSERT_NE(editor, nullptr);
    Commit(editor, "gone");
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(TreeCtrlTest, ClickOnTheSelectedLabelEdits)
{
    // Used as a viewport position, since the clicks below go to the viewport and not to the tree
    // widget itself.
    const QPoint at = tree.GetLabelRect(other).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tree.GetSelectedItem(), other);
    EXPECT_EQ(tree.GetEditControl(), nullptr) << "the first click only selects";
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(tree.GetEditControl(), nullptr) << "not with a key held";
    // Makes other the selected item again, whatever the Ctrl click did to the selection, because a
    // plain click starts an edit on a label that is already selected.
    tree.SelectItem(other);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_NE(tree.GetEditControl(), nullptr);
    Commit(tree.GetEditControl(), "edited");
    EXPECT_EQ(tree.GetItemText(other), "edited");

    tree.ModifyStyle(TVS_EDITLABELS, 0);
    // The same starting point as for the click that did edit, so the missing style is the one
    // difference.
    tree.SelectItem(other);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tree.GetEditControl(), nullptr) << "labels not editable";
}

} // namespace
