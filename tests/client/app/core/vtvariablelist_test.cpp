/*
 * Exercises one sheet of variables against fake controls that count subscriptions, descriptor
 * loads and waiting binds. Rows enter singly through AddVariable or in bulk from the clipboard,
 * and they subscribe to their items while the sheet is active. The sheet reports through two
 * handlers: one names a row, or -1 for the whole list, and the other says that the sheet was
 * modified. The tests compare these reports, the row order and the subscriber counts after each
 * operation.
 */
#include "client/app/core/vtvariablelist.h"

#include "client/app/core/variableclipboard.h"
#include "tests/client/app/core/fakevariables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using client::TVTVariableList;
using clienttest::FakeControl;

// Receives both handlers of a sheet and keeps what they report until Reset.
class Recorder : public vcl::TObject {
public:
    void OnVariableChanged(TVTVariableList* list, int index) { changed.emplace_back(list, index); }
    void OnModified(vcl::TObject* sender)
    {
        // The sheet passes no sender with this notice, so a handler cannot learn from it which
        // sheet changed.
        EXPECT_EQ(sender, nullptr);
        ++modified;
    }
    void Reset()
    {
        changed.clear();
        modified = 0;
    }
    std::vector<std::pair<TVTVariableList*, int>> changed;
    int modified = 0;
};

// The control, clipboard and recorder are fixture members, so they outlive the sheets, which are
// local to each test and still unsubscribe when destroyed.
class SheetTest : public ::testing::Test {
protected:
    // Builds an inactive, unmodified sheet. Each description is the name as given with "d " in
    // front, which the description test relies on.
    std::unique_ptr<TVTVariableList> MakeSheet(const std::vector<std::string>& names)
    {
        auto sheet = std::make_unique<TVTVariableList>("Sheet",
                                                       client::ModifiedHandler(&recorder, &Recorder::OnModified),
                                                       client::VariableChangedHandler(&recorder,
                                                                                      &Recorder::OnVariableChanged));
        for (const auto& n : names) {
            sheet->AddVariable(n, "d " + n, &pump);
        }
        return sheet;
    }
    // Collects the names from top to bottom and also checks that each row's own index matches its
    // place, so every comparison of rows tests the numbering too.
    static std::vector<std::string> Rows(const TVTVariableList& sheet)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < sheet.Count(); ++i) {
            EXPECT_EQ(sheet.GetVariable(i)->Index(), i);
            rows.push_back(sheet.GetVariable(i)->ItemName());
        }
        return rows;
    }
    // Expects the name in upper case, the form in which rows look up their items.
    int Subscribed(const std::string& upperName) { return static_cast<int>(pump.Item(upperName)->subscribers.size()); }

    FakeControl pump{"PUMP"};
    // InsertFromClipboard takes only a position; this is the clipboard it reads from.
    client::TVariableClipboard clipboard;
    Recorder recorder;
};

// Adding a row is silent: no handler runs, the sheet stays unmodified, and even on an active sheet
// the new row is not subscribed.
TEST_F(SheetTest, AddVariableNotifiesNothingAndUpperCasesTheItem)
{
    auto sheet = MakeSheet({"old0", "Pump.Speed.Setpoint"});
    sheet->Activate();
    sheet->AddVariable("late", "", &pump);
    EXPECT_EQ(Rows(*sheet), (std::vector<std::string>{"OLD0", "PUMP.SPEED.SETPOINT", "LATE"}));
    EXPECT_TRUE(recorder.changed.empty());
    EXPECT_EQ(recorder.modified, 0);
    EXPECT_FALSE(sheet->IsModified());
    EXPECT_EQ(Subscribed("LATE"), 0);
    EXPECT_EQ(sheet->GetVariable(1)->Category(), "PUMP");
    EXPECT_EQ(sheet->GetVariable(1)->Block(), "SPEED");
    EXPECT_EQ(sheet->GetVariable(1)->Field(), "SETPOINT");
    EXPECT_EQ(sheet->GetVariable(1)->ControlId(), "PUMP");
    // An index just past the end or below zero gives null instead of failing.
    EXPECT_EQ(sheet->GetVariable(3), nullptr);
    EXPECT_EQ(sheet->GetVariable(-1), nullptr);
}

TEST_F(SheetTest, InsertFromClipboardPlacesEntriesInClipboardOrder)
{
    struct Case {
        std::vector<std::string> rows;
        int position;
        std::vector<std::string> expected;
    };
    // The position is the row before which the entries go. Position 1 in a list of three puts them
    // between OLD0 and OLD1; -1, the count itself and anything larger append them.
    const Case cases[] = {
        {{"old0", "old1", "old2"}, 1, {"OLD0", "NEW1", "NEW2", "OLD1", "OLD2"}},
        {{"old0", "old1", "old2"}, 0, {"NEW1", "NEW2", "OLD0", "OLD1", "OLD2"}},
        {{"old0", "old1", "old2"}, 2, {"OLD0", "OLD1", "NEW1", "NEW2", "OLD2"}},
        {{"old0", "old1", "old2"}, -1, {"OLD0", "OLD1", "OLD2", "NEW1", "NEW2"}},
        {{"old0", "old1", "old2"}, 3, {"OLD0", "OLD1", "OLD2", "NEW1", "NEW2"}},
        {{"old0", "old1", "old2"}, 99, {"OLD0", "OLD1", "OLD2", "NEW1", "NEW2"}},
        {{}, 0, {"NEW1", "NEW2"}},
    };
    // The entries are added once and used by all the cases, so inserting must leave the
    // clipboard's content in place.
    clipboard.Add("new1", "first", &pump);
    clipboard.Add("new2", "second", &pump);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        recorder.Reset();
        auto sheet = MakeSheet(c.rows);
        sheet->InsertFromClipboard(c.position);
        EXPECT_EQ(Rows(*sheet), c.expected);
        // Two rows were inserted, yet there is one notice with index -1, meaning that the whole
        // list has to be redrawn.
        EXPECT_EQ(recorder.changed, (std::vector<std::pair<TVTVariableList*, int>>{{sheet.get(), -1}}));
        EXPECT_EQ(recorder.modified, 1);
        EXPECT_TRUE(sheet->IsModified());
        // Nothing subscribes while the sheet is inactive.
        EXPECT_EQ(Subscribed("NEW1"), 0);
        sheet.reset();
    }
}

TEST_F(SheetTest, PastedRowsOfAnActiveSheetSubscribeAtOnce)
{
    auto sheet = MakeSheet({"old0"});
    sheet->Activate();
    EXPECT_EQ(Subscribed("OLD0"), 1);
    clipboard.Add("new1", "", &pump);
    sheet->InsertFromClipboard(0);
    EXPECT_EQ(Subscribed("NEW1"), 1);

    // The paste at position 0 moved OLD0 from row 0 to row 1. Its update must be reported under
    // the new index, though it subscribed under the old one.
    pump.Item("OLD0")->Push("12.5");
    EXPECT_EQ(recorder.changed.back(), std::make_pair(sheet.get(), 1));
    EXPECT_EQ(sheet->GetVariable(1)->Value(), "12.5");

    sheet->Deactivate();
    EXPECT_EQ(Subscribed("OLD0"), 0);
    EXPECT_EQ(Subscribed("NEW1"), 0);
    // Not advising any more: the row shows no value.
    EXPECT_EQ(sheet->GetVariable(1)->Value(), "");
    // Activating twice must not subscribe twice, or each update would be reported double.
    sheet->Activate();
    sheet->Activate();
    EXPECT_EQ(Subscribed("OLD0"), 1);
}

// Runs once inactive and once active, because deleting a row has to end its subscription only in
// the second case while the notices are the same in both.
TEST_F(SheetTest, DeleteRenumbersFreesAndMarksModified)
{
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        recorder.Reset();
        auto sheet = MakeSheet({"old0", "old1", "old2"});
        if (active) {
            sheet->Activate();
        }
        // Removing the first row shifts all the others, so each of them needs a new index.
        sheet->Delete(0);
        EXPECT_EQ(Rows(*sheet), (std::vector<std::string>{"OLD1", "OLD2"}));
        EXPECT_EQ(Subscribed("OLD0"), 0);
        EXPECT_EQ(Subscribed("OLD1"), active ? 1 : 0);
        EXPECT_TRUE(sheet->IsModified());
        EXPECT_EQ(recorder.changed, (std::vector<std::pair<TVTVariableList*, int>>{{sheet.get(), -1}}));
        EXPECT_EQ(recorder.modified, 1);

        // An index out of range is ignored: no row goes and no further modified notice is sent.
        sheet->Delete(5); // no such row
        EXPECT_EQ(sheet->Count(), 2);
        EXPECT_EQ(recorder.modified, 1);
    }
}

// One item is told to fail when a row unsubscribes. Clear must still finish, remove the other row
// as well and send a single pair of notices.
TEST_F(SheetTest, ClearAndDestructionUnsubscribeEvenWhenTheServerIsGone)
{
    auto sheet = MakeSheet({"a", "b"});
    sheet->Activate();
    pump.Item("A")->failUnsubscribe = true;
    sheet->Clear();
    EXPECT_EQ(sheet->Count(), 0);
    EXPECT_EQ(Subscribed("A"), 0);
    EXPECT_EQ(Subscribed("B"), 0);
    EXPECT_EQ(recorder.changed.size(), 1u);
    EXPECT_EQ(recorder.modified, 1);

    auto other = MakeSheet({"c"});
    other->Activate();
    // Destroying an active sheet has to end its subscriptions without an earlier Deactivate, since
    // the item lives on in the control.
    other.reset();
    EXPECT_EQ(Subscribed("C"), 0);
}

// The second argument false makes a control whose items are not bound yet. A row on it registers
// one waiter and loads no descriptor, while the row on the bound pump loads at once. Binding then
// loads the descriptor and reports row 0.
TEST_F(SheetTest, ARowMadeBeforeItsControlIsBoundLoadsOnBindingAndReports)
{
    FakeControl late("LATE", false);
    auto sheet = MakeSheet({});
    sheet->AddVariable("Pump.Flow.Gain", "", &late);
    sheet->AddVariable("Pump.Flow.Gain", "", &pump);
    clienttest::FakeItem* item = late.Item("PUMP.FLOW.GAIN");
    EXPECT_FALSE(sheet->GetVariable(0)->DescriptorLoaded());
    EXPECT_EQ(item->descriptorLoads, 0);
    ASSERT_EQ(item->bindWaiters.size(), 1u);
    EXPECT_TRUE(sheet->GetVariable(1)->DescriptorLoaded());

    item->Bind();
    EXPECT_TRUE(sheet->GetVariable(0)->DescriptorLoaded());
    // Binding loads the descriptor exactly once; the row neither skipped it nor asked twice.
    EXPECT_EQ(item->descriptorLoads, 1);
    EXPECT_EQ(recorder.changed, (std::vector<std::pair<TVTVariableList*, int>>{{sheet.get(), 0}}));

    // A row freed while it still waits withdraws its wait.
    FakeControl later("LATER", false);
    sheet->AddVariable("X", "", &later);
    // This control is declared after the sheet and so destroyed before it, which is why its row
    // has to be gone by the end of the test.
    sheet->Delete(2);
    EXPECT_TRUE(later.Item("X")->bindWaiters.empty());
}

// Setting the text the row already has changes nothing, while a difference in case alone counts as
// a change. An edit sets the sheet's modified flag but calls neither handler, so code that relies
// on the notices alone will not hear of it.
TEST_F(SheetTest, DescriptionChangesMarkTheSheetOnly)
{
    auto sheet = MakeSheet({"a"});
    auto* row = sheet->GetVariable(0);
    row->SetDescription("d a");
    EXPECT_FALSE(sheet->IsModified());
    row->SetDescription("D A");
    EXPECT_TRUE(sheet->IsModified());
    EXPECT_EQ(row->Description(), "D A");
    EXPECT_EQ(recorder.modified, 0);
    EXPECT_TRUE(recorder.changed.empty());
}

} // namespace
