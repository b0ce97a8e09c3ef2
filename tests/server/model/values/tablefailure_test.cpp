// A value whose remove is under way when its table fails: whatever the remove's outcome and whoever
// goes first (the manager or the values), the value ends out of the failed table, a subscriber that
// asked again is kept up to date, and teardown touches nothing freed (run under ASan).
#include "server/model/values/valuetablemgr.h"
#include "tests/server/model/values/fixture.h"

namespace {

Bytes Created(int h) { return B({0, 0, 0, 0, h}); }
Bytes Index(int i) { return B({0, 0, i}); }

enum class RemoveEnd { Refused, LinkFailed };
enum class Teardown { ManagerFirst, ValuesFirst };

struct Case {
    const char* name;
    RemoveEnd end;
    Teardown order;
    bool subscribeAgain; // the value is subscribed again while its remove is under way
};

class TableFailure : public ValuesTest {
protected:
    void Run(const Case& c)
    {
        ScriptedLink link; // one line per case: a failed link stays aborted
        auto mgr = std::make_unique<ValueTableMgr>(&link.Conn());
        auto a = std::make_unique<ReadableValue<QBInt>>(&link.Conn(), Text("A"), Handle(0x11), 1);
        auto b = std::make_unique<ReadableValue<QBInt>>(&link.Conn(), Text("B"), Handle(0x12), 1);
        a->SetTableMgr(mgr.get());
        b->SetTableMgr(mgr.get());
        ReadRecorder<QBInt> subA, subB;
        a->Subscribe(&subA);
        link.Reply(Created(1));
        link.Reply(Index(0)); // A is in table 1
        ASSERT_EQ(a->GetTableState(), ReadableValue<QBInt>::InTable);
        ASSERT_EQ(link.Next(), B({0x33, 0, 0, 0, 1}));
        // While the poll is out: B asks in, A asks out; both go once the poll is answered.
        b->Subscribe(&subB);
        a->Unsubscribe();
        if (c.subscribeAgain)
            a->Subscribe(&subA);
        link.Reply(B({0, 0, 0, 0, 7}));
        ASSERT_EQ(link.Next(), B({0x32, 0, 0, 0, 1, 0, 0, 0, 0x12}));
        link.Reply(Index(5)); // the control's table is not ours: the table fails
        ValueTable* failed = a->GetTable();
        ASSERT_NE(failed, nullptr);
        ASSERT_EQ(failed->GetState(), ValueTable::Failed);
        ASSERT_EQ(link.Next(), B({0x36, 0, 0, 0, 1, 0, 0, 0, 0x11}));
        const std::size_t toldBefore = subA.calls.size();
        if (c.end == RemoveEnd::Refused)
            link.Reply(B({5}));
        else
            link.FailAll();

        EXPECT_NE(a->GetTable(), failed) << "the value waits in a failed table";
        if (c.subscribeAgain) {
            // Kept up to date again (a new table or direct reads), or told that it cannot be.
            EXPECT_TRUE(a->HasValue() || subA.calls.size() > toldBefore);
        } else {
            EXPECT_FALSE(a->HasValue());
        }
        if (c.order == Teardown::ManagerFirst) {
            mgr.reset();
            a.reset();
            b.reset();
        } else {
            a.reset();
            b.reset();
            mgr.reset();
        }
        while (link.Pending() > 0)
            link.Reply(B({0})); // what the case left on the line
    }
};

TEST_F(TableFailure, RemoveUnderWayWhenTheTableFails)
{
    const Case cases[] = {
        {"refused, manager first", RemoveEnd::Refused, Teardown::ManagerFirst, false},
        {"refused, values first", RemoveEnd::Refused, Teardown::ValuesFirst, false},
        {"link failed, manager first", RemoveEnd::LinkFailed, Teardown::ManagerFirst, false},
        {"link failed, values first", RemoveEnd::LinkFailed, Teardown::ValuesFirst, false},
        {"link failed and subscribed again, manager first", RemoveEnd::LinkFailed, Teardown::ManagerFirst, true},
        {"refused and subscribed again, manager first", RemoveEnd::Refused, Teardown::ManagerFirst, true},
        {"refused and subscribed again, values first", RemoveEnd::Refused, Teardown::ValuesFirst, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c);
    }
}

} // namespace
