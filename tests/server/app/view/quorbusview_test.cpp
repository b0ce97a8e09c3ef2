/*
 * Drives CQuorbusView against a document held in memory and checks its tree of names, update
 * hints, Copy command and alias editing, and also how CGlobal owns memory handles. FakeDoc holds
 * the controls and answers the view's questions; ViewTest joins it to a view, a memory clipboard
 * and scripted message boxes, and AliasEditTest adds a visible window for real clicks and keys.
 * Tests add controls first, then call OnInitialUpdate() or send a hint, and compare a text dump of
 * the tree. Levels are filled as items are opened, so a path may be missing until its parent has
 * been opened.
 */
#include "server/app/view/quorbusview.h"

#include "platform/afx/clipboard.h"
#include "platform/afx/commandids.h"
#include "platform/afx/document.h"
#include "platform/afx/exception.h"
#include "platform/win/globalmem.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/view/cglobal.h"
#include "server/app/view/chint.h"
#include "server/app/view/ctreeitem.h"
#include "server/link/core/bytestream.h"
#include "server/link/net/connection.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/values/value.h"
#include "tests/support/qtapplication.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QCoreApplication>
#include <QTest>

#include <deque>
#include <map>
#include <memory>
#include <set>

using afx::HTREEITEM;

namespace {

const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// A value's full dotted name and its access kind; kinds 1, 2 and 3 show as images 7, 8 and 9 in
// the tree.
struct Entry {
    std::string name;
    std::uint8_t access = 1;
};

struct FakeControl {
    // On the heap, so the control keeps one address for life; FakeDoc and the view tell controls
    // apart by address.
    std::unique_ptr<QBControl> control = std::make_unique<QBControl>();
    std::string name;
    std::string alias;
    std::vector<Entry> values;
    bool connected = true;
};

// A network document holding real controls; names, aliases and values are its own.
class FakeDoc : public afx::CDocument, public CControlTreeDoc {
public:
    // The document is a member or a local variable in these tests, so it must not delete itself
    // when its last view goes.
    FakeDoc() { m_bAutoDelete = false; }

    // The returned reference stays valid while more controls are added, until m_controls is
    // cleared.
    FakeControl& Add(std::string name, std::string alias, std::vector<Entry> values, bool connected = true)
    {
        FakeControl& c = m_controls.emplace_back();
        c.name = std::move(name);
        c.alias = std::move(alias);
        c.values = std::move(values);
        c.connected = connected;
        return c;
    }

    std::vector<QBControl*> GetConnectedControls() const override
    {
        std::vector<QBControl*> out;
        for (const FakeControl& c : m_controls)
            if (c.connected)
                out.push_back(c.control.get());
        return out;
    }
    std::string FindAlias(const QBControl& control) const override { return Of(control).alias; }
    std::string GetTopicName(const std::string& alias) const override { return "plant.net(" + alias + ")"; }
    bool RenameControl(const std::string& oldAlias, const std::string& newAlias) override
    {
        // Recorded before the refusal, so a test can tell a rename that was refused from one that
        // was never asked for. An alias not found is refused as well.
        m_renames.push_back(oldAlias + "->" + newAlias);
        if (m_refuseRename)
            return false;
        for (FakeControl& c : m_controls)
            if (c.alias == oldAlias) {
                c.alias = newAlias;
                return true;
            }
        return false;
    }
    std::string GetServiceName() const override { return "OrmixQuorbus"; }
    std::string GetControlName(const QBControl& control) const override { return Of(control).name; }
    void ForEachValue(const QBControl& control,
                      const std::function<void(const std::string&, std::uint8_t)>& fn) const override
    {
        // Counted so that a test can prove that reopening an item does not walk the values again.
        ++m_walks;
        for (const Entry& e : Of(control).values)
            fn(e.name, e.access);
    }
    bool HasValues(const QBControl& control) const override { return !Of(control).values.empty(); }

    // A deque, since adding at its end leaves references to earlier elements valid; with a vector,
    // the `pump` a test still holds could dangle once the next control is added.
    std::deque<FakeControl> m_controls;
    std::vector<std::string> m_renames;
    bool m_refuseRename = false;
    mutable int m_walks = 0;

private:
    // Matches by address. Asking about a control the document does not hold throws, so a stale
    // pointer in the view fails the test instead of yielding an empty name.
    const FakeControl& Of(const QBControl& control) const
    {
        for (const FakeControl& c : m_controls)
            if (c.control.get() == &control)
                return c;
        throw std::logic_error("not a control of this document");
    }
};

class ViewTest : public testing::Test {
protected:
    ViewTest()
    {
        // The test clipboard replaces the current one for the fixture's lifetime; the destructor
        // puts the previous one back, so the real clipboard is left alone and later tests do not
        // meet a dead object.
        m_previousClipboard = afx::ClipboardService::SetCurrent(&m_clipboard);
        m_doc.AddView(&m_view);
        m_view.resize(300, 400);
    }
    ~ViewTest() override
    {
        // m_view is declared after m_doc and so is destroyed first; it is detached here so that
        // the document is not left with a pointer to it.
        m_doc.RemoveView(&m_view);
        afx::ClipboardService::SetCurrent(m_previousClipboard);
    }

    afx::CTreeCtrl& Tree() { return m_view.GetTree(); }

    // The state image number sits in the four bits from bit 12 up, so a state of 0x7000 gives
    // image 7.
    static unsigned Image(afx::CTreeCtrl& tree, HTREEITEM item)
    {
        return tree.GetItemState(item, afx::TVIS_STATEIMAGEMASK) >> 12;
    }
    // "text(image)[children]" for every root, in order.
    std::string Dump(HTREEITEM first = nullptr, bool top = true)
    {
        std::string out;
        // The outer call starts at the first root; the recursive calls pass `top` as false and
        // start at the child they are given. An opened root with one readable value gives
        // "Boiler1(2)[abc(7)]".
        for (HTREEITEM item = top ? Tree().GetRootItem() : first; item; item = Tree().GetNextSiblingItem(item)) {
            if (!out.empty())
                out += " ";
            out += Tree().GetItemText(item) + "(" + std::to_string(Image(Tree(), item)) + ")";
            if (HTREEITEM child = Tree().GetChildItem(item))
                out += "[" + Dump(child, false) + "]";
        }
        return out;
    }
    // The item reached by texts from the roots; null when missing.
    HTREEITEM Find(const std::vector<std::string>& path)
    {
        // Sees only items already in the tree and takes the first sibling with a matching text. An
        // empty path gives null.
        HTREEITEM item = nullptr;
        for (const std::string& text : path) {
            HTREEITEM c = item ? Tree().GetChildItem(item) : Tree().GetRootItem();
            while (c && Tree().GetItemText(c) != text)
                c = Tree().GetNextSiblingItem(c);
            if (!c)
                return nullptr;
            item = c;
        }
        return item;
    }
    void Open(const std::vector<std::string>& path)
    {
        HTREEITEM item = Find(path);
        // A failing ASSERT returns from this helper only; the test itself goes on with the item
        // unopened.
        ASSERT_NE(item, nullptr);
        Tree().Expand(item, afx::TVE_EXPAND);
    }
    void OpenEverything()
    {
        // Opening an item can add new ones, also in places the iterator has passed, so whole
        // passes are repeated until one finds nothing left to open.
        for (bool more = true; more;) {
            more = false;
            for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
                if ((*it)->childCount() && !(*it)->isExpanded()) {
                    Tree().Expand(*it, afx::TVE_EXPAND);
                    more = true;
                }
        }
    }
    void Select(const std::vector<std::string>& path)
    {
        HTREEITEM item = Find(path);
        ASSERT_NE(item, nullptr);
        Tree().SelectItem(item);
    }
    bool Enabled(std::uint32_t id)
    {
        afx::CCmdUI ui(id);
        // Starts as disabled, so a true result can come only from the view's own handler.
        ui.m_enabled = false;
        EXPECT_TRUE(m_view.OnCmdMsg(id, afx::CCmdTarget::CN_UPDATE_COMMAND_UI, &ui));
        return ui.m_enabled;
    }
    void Update(std::intptr_t code, const std::string& text = {})
    {
        // The hint lives on the stack, so views may use it only during the call. No sender is
        // named, which means that m_view is not left out.
        CHint hint(code, text);
        m_doc.UpdateAllViews(nullptr, code, &hint);
    }

    afx::MemoryClipboard m_clipboard;
    afx::ClipboardService* m_previousClipboard = nullptr;
    ScriptedMsgBoxPresenter m_boxes;
    afx::CWinApp m_app{"Quorbus Server"};
    FakeDoc m_doc;
    CQuorbusView m_view;
};

TEST(SplitNameTest, SplitsAtTheLastTwoDotsAndTrims)
{
    struct Case {
        const char* name;
        const char* category;
        const char* block;
        const char* field;
    };
    // The text after the last dot is the field, the text between the last two dots is the block,
    // and whatever stands before is the category, dots included: "w.x.y.z" gives "w.x", "y" and
    // "z". With a single dot there is no block. Trimming works on the ends of each part, so "w .
    // x" keeps its inner spaces.
    const Case cases[] = {
        {"abc", "", "", "abc"},       {"x.y", "x", "", "y"},     {"a.b.c", "a", "b", "c"},
        {"w.x.y.z", "w.x", "y", "z"}, {" x . y ", "x", "", "y"}, {" w . x. y .z ", "w . x", "y", "z"},
        {".y", "", "", "y"},          {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const auto parts = CQuorbusView::SplitName(c.name);
        EXPECT_EQ(parts.category, c.category) << c.name;
        EXPECT_EQ(parts.block, c.block) << c.name;
        EXPECT_EQ(parts.field, c.field) << c.name;
    }
}

// Each case: the control's values, then items to open in turn with the tree after each step (the
// first step opens nothing: the tree after the full update).
TEST_F(ViewTest, TreeOfNamesIsFilledALevelAtATime)
{
    struct Step {
        std::vector<std::string> open;
        std::string tree;
    };
    struct Case {
        std::vector<Entry> values;
        std::vector<Step> steps;
    };
    // Images come in closed and open pairs: 1 and 2 for a control, 3 and 4 for a category, 5 and 6
    // for a block; values have 7 to 9. An item not yet opened holds just its first child, taken
    // down to a value. For "x.y.a" and "x.z.b" the full update therefore shows x, y and a; opening
    // Boiler1 finds no further category, and opening x adds z with b.
    const Case cases[] = {
        {{{"abc"}}, {{{}, "Boiler1(1)[abc(7)]"}, {{"Boiler1"}, "Boiler1(2)[abc(7)]"}}},
        {{{"x.y"}}, {{{}, "Boiler1(1)[x(3)[y(7)]]"}, {{"Boiler1", "x"}, "Boiler1(1)[x(4)[y(7)]]"}}},
        {{{"w.x.y.z"}},
         {{{}, "Boiler1(1)[w.x(3)[y(5)[z(7)]]]"},
          {{"Boiler1"}, "Boiler1(2)[w.x(3)[y(5)[z(7)]]]"},
          {{"Boiler1", "w.x", "y"}, "Boiler1(2)[w.x(3)[y(6)[z(7)]]]"}}},
        {{{"x.y.a"}, {"x.z.b"}},
         {{{}, "Boiler1(1)[x(3)[y(5)[a(7)]]]"},
          {{"Boiler1"}, "Boiler1(2)[x(3)[y(5)[a(7)]]]"},
          {{"Boiler1", "x"}, "Boiler1(2)[x(4)[y(5)[a(7)] z(5)[b(7)]]]"}}},
        // Images by access kind; each run of a category shows once.
        {{{"r", 1}, {"t", 2}, {"c", 3}, {"p.q", 2}, {"p.s", 3}},
         {{{}, "Boiler1(1)[r(7)]"},
          {{"Boiler1"}, "Boiler1(2)[r(7) t(8) c(9) p(3)[q(8)]]"},
          {{"Boiler1", "p"}, "Boiler1(2)[r(7) t(8) c(9) p(4)[q(8) s(9)]]"}}},
        // A control without values stands alone.
        {{}, {{{}, "Boiler1(1)"}}},
    };
    for (const Case& c : cases) {
        // This destroys the controls the tree still refers to, so OnInitialUpdate() has to rebuild
        // it before an item is opened.
        m_doc.m_controls.clear();
        m_doc.Add("PUMP", "Boiler1", c.values);
        m_view.OnInitialUpdate();
        for (const Step& step : c.steps) {
            if (!step.open.empty())
                Open(step.open);
            EXPECT_EQ(Dump(), step.tree) << (c.values.empty() ? "(none)" : c.values[0].name);
        }
    }
}

TEST_F(ViewTest, ClosingAnItemShowsItsClosedImage)
{
    m_doc.Add("PUMP", "Boiler1", {{"x.y"}});
    m_view.OnInitialUpdate();
    Open({"Boiler1"});
    Tree().Expand(Find({"Boiler1"}), afx::TVE_COLLAPSE);
    EXPECT_EQ(Image(Tree(), Find({"Boiler1"})), 1u);
    Tree().Expand(Find({"Boiler1"}), afx::TVE_EXPAND);
    EXPECT_EQ(Image(Tree(), Find({"Boiler1"})), 2u);
    // A value has no children, so expanding it must change nothing.
    Tree().Expand(Find({"Boiler1", "x", "y"}), afx::TVE_EXPAND);
    EXPECT_EQ(Image(Tree(), Find({"Boiler1", "x", "y"})), 7u) << "a value never shows an open image";
}

// Every value ends up in the tree exactly once, whatever the order of the names, also when a
// field and a category or block share a text.
TEST_F(ViewTest, OpeningEverythingShowsEveryValueOnce)
{
    // Names mix so that one text serves at several levels. In the second set "b" is a field and
    // "b.a" puts a field under category b: both need the path Boiler1/b, and the count of 1 below
    // means that a single item serves for both.
    const std::vector<std::vector<std::string>> cases = {
        {"w.q.z", "x.p.a", "x.q.b", "x.r.c"},
        {"b.a", "b", "b.b.b", "b.b.a", "a.a.b", "a.a"},
        {"b.b.a", "b.b", "b.b.b", "b.a.b"},
        {"a", "a.a.a", "b.a", "a.b"},
        {"a.a", "a.a.b", "b.a.b"},
        {"b.b.b", "a", "a.a.b", "b.a.a", "b", "b.b.a"},
    };
    for (const auto& names : cases) {
        std::vector<Entry> values;
        std::set<std::string> expected;
        for (const std::string& n : names) {
            values.push_back({n});
            const auto parts = CQuorbusView::SplitName(n);
            std::string path = "Boiler1";
            // Empty parts are left out, as the tree has no item for them: "x.y" becomes
            // "Boiler1/x/y", without a block.
            for (const std::string* p : {&parts.category, &parts.block, &parts.field})
                if (!p->empty())
                    path += "/" + *p;
            expected.insert(path);
        }
        m_doc.m_controls.clear();
        m_doc.Add("PUMP", "Boiler1", values);
        m_view.OnInitialUpdate();
        OpenEverything();
        // A multiset keeps repeats; a plain set would hide an item that was added twice.
        std::multiset<std::string> shown;
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
            std::string path = Tree().GetItemText(*it);
            for (HTREEITEM p = Tree().GetParentItem(*it); p; p = Tree().GetParentItem(p))
                path = Tree().GetItemText(p) + "/" + path;
            shown.insert(path);
        }
        // Only the paths of values are counted. Items that are merely a category or a block are in
        // `shown` too, but are not looked up.
        for (const std::string& path : expected)
            EXPECT_EQ(shown.count(path), 1u) << path << " of " << names[0];
    }
}

TEST_F(ViewTest, EachLevelIsFilledOncePerItem)
{
    m_doc.Add("PUMP", "Boiler1", {{"x.y.a"}, {"x.z.b"}});
    m_view.OnInitialUpdate();
    Open({"Boiler1"});
    // Noted after the first opening, which has filled the level. Closing and reopening must leave
    // the count as it is; a second filling could add the same children again.
    const int walks = m_doc.m_walks;
    Tree().Expand(Find({"Boiler1"}), afx::TVE_COLLAPSE);
    Tree().Expand(Find({"Boiler1"}), afx::TVE_EXPAND);
    EXPECT_EQ(m_doc.m_walks, walks);
    EXPECT_TRUE(Tree().GetItemState(Find({"Boiler1"}), afx::TVIS_EXPANDEDONCE));
}

TEST_F(ViewTest, FullUpdateShowsConnectedControlsInNetworkOrderByAlias)
{
    m_doc.Add("PUMP[1]", "Boiler1", {{"a"}});
    m_doc.Add("PUMP[2]", "Boiler2", {{"a"}}, false);
    // A blank alias makes the tree fall back to the control's name, here PUMP[3]. Boiler2 is not
    // connected and stays out.
    m_doc.Add("PUMP[3]", "", {});
    m_doc.Add("FAN", "Fan", {{"b"}});
    m_view.OnInitialUpdate();
    EXPECT_EQ(Dump(), "Boiler1(1)[a(7)] PUMP[3](1) Fan(1)[b(7)]");
    // A second full update replaces the roots instead of adding them again.
    m_view.OnInitialUpdate();
    EXPECT_EQ(Dump(), "Boiler1(1)[a(7)] PUMP[3](1) Fan(1)[b(7)]");
}

TEST_F(ViewTest, HintsAddOnceClearAndSetBusy)
{
    FakeControl& pump = m_doc.Add("PUMP", "Boiler1", {{"x.y.a"}, {"x.z.b"}});
    m_view.OnInitialUpdate();
    Open({"Boiler1"});
    Open({"Boiler1", "x"});
    const std::string opened = Dump();

    // The hint carries the control's name, not its alias. A control already shown is left as it
    // is, with its opened items still open.
    Update(CHint::ControlAdded, "PUMP");
    EXPECT_EQ(Dump(), opened);

    FakeControl& fan = m_doc.Add("FAN", "Fan", {{"b"}}, false);
    Update(CHint::ControlAdded, "FAN");
    EXPECT_EQ(Dump(), opened) << "a control not connected is not shown";
    fan.connected = true;
    // The same hint as before now adds the root, at the end and closed, because the document
    // reports the control as connected.
    Update(CHint::ControlAdded, "FAN");
    EXPECT_EQ(Dump(), opened + " Fan(1)[b(7)]");

    Update(CHint::Busy);
    EXPECT_TRUE(m_view.IsBusy());
    EXPECT_EQ(m_view.cursor().shape(), Qt::WaitCursor);
    Update(CHint::Idle);
    EXPECT_FALSE(m_view.IsBusy());
    // A code the view does not know must change nothing.
    Update(99);
    EXPECT_EQ(Dump(), opened + " Fan(1)[b(7)]");

    Update(CHint::Clear);
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(m_view.GetControl(nullptr), nullptr);
    // After a clear the control can be added again. It comes back closed and with just its first
    // path, so what was opened before is not remembered.
    Update(CHint::ControlAdded, "PUMP");
    EXPECT_EQ(Dump(), "Boiler1(1)[x(3)[y(5)[a(7)]]]");
    EXPECT_EQ(m_view.GetControl(Find({"Boiler1"})), pump.control.get());
}

// The root keeps its control: after a rename expansion, hint 4 and Copy still find it.
TEST_F(ViewTest, RenamedRootStillReachesItsControl)
{
    m_doc.Add("PUMP", "Boiler1", {{"a.b.c"}, {"a.d.e"}, {"f"}});
    m_view.OnInitialUpdate();
    // The label editor is driven by real key events, so the window has to be on screen first.
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    HTREEITEM root = Find({"Boiler1"});
    Tree().SelectItem(root);
    QLineEdit* editor = Tree().EditLabel(root);
    ASSERT_NE(editor, nullptr);
    editor->setText("Boiler2");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor commits from the event loop; until it runs, neither the document nor the label
    // has the new alias.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_doc.m_renames, std::vector<std::string>{"Boiler1->Boiler2"});
    EXPECT_EQ(Tree().GetItemText(root), "Boiler2");

    // The levels are filled after the rename, so the values must be found through the control the
    // root keeps and not through the label it had. a.d.e is still missing, because a has not been
    // opened.
    Open({"Boiler2"});
    EXPECT_EQ(Dump(), "Boiler2(2)[a(3)[b(5)[c(7)]] f(7)]");
    // The name PUMP still leads to the renamed root, so no second root appears for it.
    Update(CHint::ControlAdded, "PUMP");
    EXPECT_EQ(Dump(), "Boiler2(2)[a(3)[b(5)[c(7)]] f(7)]");
    Open({"Boiler2", "a"});
    Select({"Boiler2", "a", "b", "c"});
    EXPECT_TRUE(m_view.ExecuteCommand(afx::ID_EDIT_COPY));
    const auto text = m_clipboard.GetData(afx::CF_TEXT);
    // The link names the alias in use now, Boiler2. Building the string from data() stops at the
    // closing null character.
    EXPECT_EQ(std::string(text.data()), "OrmixQuorbus|plant.net(Boiler2)!a.b.c");
}

TEST_F(ViewTest, CopyPutsTheLinkAndTheText)
{
    m_doc.Add("PUMP", "PUMP", {{"a.b.c"}});
    m_view.OnInitialUpdate();
    Select({"PUMP", "a", "b", "c"});
    ASSERT_TRUE(m_view.ExecuteCommand(afx::ID_EDIT_COPY));
    const std::string text = "OrmixQuorbus|plant.net(PUMP)!a.b.c";
    const auto textBlock = m_clipboard.GetData(afx::CF_TEXT);
    // Compared by the block's full size, so exactly one null character must follow the text, with
    // no padding.
    EXPECT_EQ(std::string(textBlock.begin(), textBlock.end()), text + '\0');
    const auto link = m_clipboard.GetData(afx::ClipboardService::RegisterFormat("Link"));
    // Service, topic and item each end in a null character, and one more ends the block: 12+1,
    // 15+1 and 5+2 make 36 bytes. The length is passed because a plain literal would stop at the
    // first null.
    EXPECT_EQ(std::string(link.begin(), link.end()), std::string("OrmixQuorbus\0plant.net(PUMP)\0a.b.c\0\0", 36));
    // Clipboard format names ignore case, so "link" and "Link" must give the same number.
    EXPECT_EQ(m_view.GetLinkFormat(), afx::ClipboardService::RegisterFormat("link"));
    EXPECT_EQ(m_clipboard.FormatCount(), 2u);
    EXPECT_FALSE(m_clipboard.IsOpen());
    EXPECT_TRUE(m_boxes.History().empty());
}

TEST_F(ViewTest, CopyAndPasteLinkAreOfferedForValuesOnly)
{
    m_doc.Add("PUMP", "Boiler1", {{"a.b.c"}, {"f"}});
    m_doc.Add("FAN", "Fan", {});
    m_view.OnInitialUpdate();
    Open({"Boiler1"});
    struct Case {
        std::vector<std::string> select;
        bool enabled;
    };
    const Case cases[] = {
        {{}, false},
        {{"Boiler1"}, false},
        {{"Fan"}, false}, // a root without values names no item
        {{"Boiler1", "a"}, false},
        {{"Boiler1", "a", "b"}, false},
        {{"Boiler1", "a", "b", "c"}, true},
        {{"Boiler1", "f"}, true},
    };
    for (const Case& c : cases) {
        if (c.select.empty())
            Tree().SelectItem(nullptr);
        else
            Select(c.select);
        const std::string where = c.select.empty() ? "nothing" : c.select.back();
        EXPECT_EQ(Enabled(afx::ID_EDIT_COPY), c.enabled) << where;
        EXPECT_EQ(Enabled(afx::ID_EDIT_PASTE_LINK), c.enabled) << where;
        // Executed even where the command is disabled: the handler itself must then copy nothing,
        // not merely rely on the menu state.
        m_view.ExecuteCommand(afx::ID_EDIT_COPY);
        EXPECT_EQ(m_clipboard.HasFormat(afx::CF_TEXT), c.enabled) << where;
        // Emptied after each case, or text copied for one value would count for the next.
        m_clipboard.Open(nullptr);
        m_clipboard.Empty();
        m_clipboard.Close();
    }
    Select({"Boiler1", "f"});
    // Paste Link reports success on a value but must leave the clipboard unopened, which the
    // unchanged count of opens shows.
    const int opens = m_clipboard.m_opens;
    EXPECT_TRUE(m_view.ExecuteCommand(afx::ID_EDIT_PASTE_LINK));
    EXPECT_EQ(m_clipboard.FormatCount(), 0u);
    EXPECT_EQ(m_clipboard.m_opens, opens) << "Paste Link does not touch the clipboard";
}

TEST_F(ViewTest, RefusedClipboardSaysSoAndKeepsItsContents)
{
    m_doc.Add("PUMP", "PUMP", {{"a.b.c"}});
    m_view.OnInitialUpdate();
    Select({"PUMP", "a", "b", "c"});
    ASSERT_TRUE(m_view.ExecuteCommand(afx::ID_EDIT_COPY));
    const auto before = m_clipboard.GetData(afx::CF_TEXT);
    // With another alias a second copy would produce a different text, so finding the old one
    // afterwards proves that nothing was written.
    m_doc.m_controls[0].alias = "Other";
    m_clipboard.m_refuseOpen = true;
    // Queued ahead of the command, because the box asks for its answer while the command is still
    // running.
    m_boxes.QueueModalAnswer(IDOK);
    ASSERT_TRUE(m_view.ExecuteCommand(afx::ID_EDIT_COPY));
    ASSERT_EQ(m_boxes.History().size(), 1u);
    EXPECT_EQ(m_boxes.History()[0].layout.text, "Cannot open the Clipboard");
    EXPECT_TRUE(m_boxes.History()[0].layout.HasButton(IDOK));
    EXPECT_FALSE(m_boxes.History()[0].layout.HasButton(IDCANCEL));
    EXPECT_EQ(m_clipboard.GetData(afx::CF_TEXT), before);
}

class AliasEditTest : public ViewTest {
protected:
    // Real mouse clicks need an exposed window. If it does not appear, the ASSERT fails the setup
    // and googletest skips the test body.
    void SetUp() override
    {
        m_doc.Add("PUMP", "Boiler1", {{"a.b"}});
        m_view.OnInitialUpdate();
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    }
    // Clicks the label of an item twice: the first selects it, the second may start editing.
    QLineEdit* ClickSelectedLabel(HTREEITEM item)
    {
        // Both clicks use this one point. The result is the open editor, or null when the second
        // click started none.
        const QPoint at = Tree().GetLabelRect(item).center();
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(Tree().GetSelectedItem(), item);
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return Tree().GetEditControl();
    }
    void Type(QLineEdit* editor, const QString& text, Qt::Key end = Qt::Key_Return)
    {
        editor->setText(text);
        QTest::keyClick(editor, end);
        QCoreApplication::processEvents(); // the editor commits from the event loop
    }
};

TEST_F(AliasEditTest, ClickOnTheSelectedRootEditsItsAliasOnly)
{
    Open({"Boiler1"});
    // A category is selected by the first click like a root, but the second must not open an
    // editor on it.
    EXPECT_EQ(ClickSelectedLabel(Find({"Boiler1", "a"})), nullptr);
    QLineEdit* editor = ClickSelectedLabel(Find({"Boiler1"}));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Boiler1");
    Type(editor, "Boiler7");
    EXPECT_EQ(Tree().GetItemText(Find({"Boiler7"})), "Boiler7");
    EXPECT_EQ(m_doc.m_controls[0].alias, "Boiler7");
}

TEST_F(AliasEditTest, EscapeKeepsTheLabelAndAsksNothing)
{
    QLineEdit* editor = ClickSelectedLabel(Find({"Boiler1"}));
    ASSERT_NE(editor, nullptr);
    // The text is blank as well, so this also shows that leaving with Escape skips the question
    // about a blank alias.
    Type(editor, "", Qt::Key_Escape);
    EXPECT_TRUE(m_boxes.History().empty());
    EXPECT_TRUE(m_doc.m_renames.empty());
    EXPECT_NE(Find({"Boiler1"}), nullptr);
    EXPECT_EQ(Tree().GetEditControl(), nullptr);
}

TEST_F(AliasEditTest, EmptyAliasAsksAndYesEditsAgain)
{
    QLineEdit* editor = ClickSelectedLabel(Find({"Boiler1"}));
    ASSERT_NE(editor, nullptr);
    m_boxes.QueueModalAnswer(IDYES);
    Type(editor, "");
    ASSERT_EQ(m_boxes.History().size(), 1u);
    EXPECT_EQ(m_boxes.History()[0].layout.text, "The Control Alias cannot be blank.  Do you wish to enter a new one?");
    EXPECT_EQ(m_boxes.History()[0].layout.caption, "Error");
    EXPECT_TRUE(m_boxes.History()[0].layout.HasButton(IDNO));
    // Yes opens an editor anew on the same root. Fetch it from the tree, as the earlier one has
    // already ended its edit.
    QLineEdit* again = Tree().GetEditControl();
    ASSERT_NE(again, nullptr);
    Type(again, "Boiler9");
    // A single entry: the blank alias was stopped in the view and did not reach the document.
    EXPECT_EQ(m_doc.m_renames, std::vector<std::string>{"Boiler1->Boiler9"});
    EXPECT_NE(Find({"Boiler9"}), nullptr);
}

TEST_F(AliasEditTest, EmptyAliasAnsweredNoAndRefusedRenamesKeepTheLabel)
{
    QLineEdit* editor = ClickSelectedLabel(Find({"Boiler1"}));
    ASSERT_NE(editor, nullptr);
    m_boxes.QueueModalAnswer(IDNO);
    Type(editor, "");
    EXPECT_EQ(Tree().GetEditControl(), nullptr);
    EXPECT_TRUE(m_doc.m_renames.empty());

    // The second half lets a valid alias reach the document, which refuses it. The attempt is
    // recorded, yet the root keeps its old label.
    m_doc.m_refuseRename = true;
    editor = Tree().EditLabel(Find({"Boiler1"}));
    ASSERT_NE(editor, nullptr);
    Type(editor, "Taken");
    EXPECT_EQ(m_doc.m_renames, std::vector<std::string>{"Boiler1->Taken"});
    EXPECT_NE(Find({"Boiler1"}), nullptr);
    // The one box is the question from the first half; the view shows none of its own for a
    // refused rename.
    EXPECT_EQ(m_boxes.History().size(), 1u);
}

TEST_F(AliasEditTest, EnterOpensAndClosesTheSelectedItem)
{
    Tree().setFocus();
    Select({"Boiler1"});
    // Return opens a closed item and closes an open one, and the root's image follows: 2, then 1.
    QTest::keyClick(&Tree(), Qt::Key_Return);
    EXPECT_TRUE(Tree().GetItemState(Find({"Boiler1"}), afx::TVIS_EXPANDED));
    EXPECT_EQ(Image(Tree(), Find({"Boiler1"})), 2u);
    QTest::keyClick(&Tree(), Qt::Key_Return);
    EXPECT_FALSE(Tree().GetItemState(Find({"Boiler1"}), afx::TVIS_EXPANDED));
    EXPECT_EQ(Image(Tree(), Find({"Boiler1"})), 1u);
}

// The document's own value walk: the control's value set, in its order, with access kinds.
class ValueSetDoc : public FakeDoc {
public:
    // Skips FakeDoc's list of entries and its walk counter and calls the base document's walk, so
    // that code is tested too.
    void ForEachValue(const QBControl& control,
                      const std::function<void(const std::string&, std::uint8_t)>& fn) const override
    {
        CControlTreeDoc::ForEachValue(control, fn);
    }
    bool HasValues(const QBControl& control) const override { return CControlTreeDoc::HasValues(control); }
};

TEST(ValueSetTreeTest, ValuesComeFromTheControlsValueSet)
{
    ValueSetDoc doc;
    afx::CWinApp app("Quorbus Server");
    FakeControl& pump = doc.Add("PUMP", "Boiler1", {});
    doc.Add("FAN", "Fan", {});
    ValueSet& set = pump.control->GetValueSet();
    const struct {
        const char* name;
        std::uint8_t access;
        std::uint8_t type;
    } values[] = {{"Status", 1, 0x50}, {"Loop.Gain", 2, 0x01}, {"Loop.Mode", 3, 0x01}};
    for (const auto& v : values) {
        QBHandle handle;
        handle.m_value = 1;
        ByteStream none;
        Value* value = set.CreateValue(QBString(v.name), handle, v.access, v.type, none);
        ASSERT_NE(value, nullptr) << v.name;
        // The set takes over the value made by CreateValue(); DeleteValues() at the end of the
        // test releases the adopted values.
        set.Adopt(value);
    }
    CQuorbusView view;
    doc.AddView(&view);
    view.OnInitialUpdate();
    auto& tree = view.GetTree();
    tree.Expand(tree.GetRootItem(), afx::TVE_EXPAND);
    // Status is the root's first child and Loop the next. Opening Loop brings in Mode, as until
    // then it holds only Gain.
    HTREEITEM loop = tree.GetNextSiblingItem(tree.GetChildItem(tree.GetRootItem()));
    tree.Expand(loop, afx::TVE_EXPAND);
    std::vector<std::string> shown;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        shown.push_back(tree.GetItemText(*it) + std::to_string(tree.GetItemState(*it, afx::TVIS_STATEIMAGEMASK) >> 12));
    // Each string is an item's text followed by its image, from top to bottom: "Boiler12" is
    // Boiler1 with image 2, an open control, and "Fan1" is Fan with image 1. Gain and Mode get 8
    // and 9 from their access kinds 2 and 3.
    EXPECT_EQ(shown, (std::vector<std::string>{"Boiler12", "Status7", "Loop4", "Gain8", "Mode9", "Fan1"}));
    // The view is still alive here and goes before the document, so it is taken off the document's
    // list first.
    doc.RemoveView(&view);
    set.DeleteValues();
}

TEST(ValueSetTreeTest, ControlsWithoutALiveConnectionAreNotConnected)
{
    QBControl none;
    EXPECT_FALSE(CControlTreeDoc::IsConnected(none));
    PointToPointConnection connection;
    // Having a connection object is not enough; this one has not been connected.
    QBControl idle(&connection);
    EXPECT_FALSE(CControlTreeDoc::IsConnected(idle)) << "never connected";
}

TEST(CGlobalTest, FreesWhatItOwnsAndLetsGo)
{
    win::HGLOBAL kept = 0;
    {
        CGlobal block(win::GMEM_ZEROINIT, 8);
        auto* bytes = static_cast<unsigned char*>(block.Lock());
        EXPECT_EQ(bytes[7], 0);
        block.Unlock();
        // The handle is noted before GiveUp(), after which the block no longer owns the memory;
        // its destructor must then leave the 8 bytes allocated.
        kept = block.GetHandle();
        block.GiveUp();
    }
    EXPECT_EQ(win::GlobalSize(kept), 8u);
    win::HGLOBAL freed = 0;
    {
        CGlobal block(win::GHND, 4);
        freed = block.GetHandle();
    }
    // A size of 0 means that the handle is no longer valid, so the destructor has freed it.
    EXPECT_EQ(win::GlobalSize(freed), 0u);
    // The test has to free the memory it kept; GlobalFree() returns 0 on success.
    EXPECT_EQ(win::GlobalFree(kept), 0u);
    // A block of zero bytes is refused with an exception, so there is no CGlobal without memory to
    // check for.
    EXPECT_THROW(CGlobal(win::GHND, 0), afx::CMemoryException);
}

} // namespace
