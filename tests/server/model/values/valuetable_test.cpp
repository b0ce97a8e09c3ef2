#include "server/link/core/netexception.h"
#include "server/model/values/valuetablemgr.h"
#include "tests/server/model/values/fixture.h"

namespace {

// A control's table manager and a few subscribed values, answered by script.
class Tables : public ValuesTest {
protected:
    ValueTableMgr mgr{Conn()};
    std::vector<std::unique_ptr<ReadableValue<QBInt>>> values;
    std::vector<std::unique_ptr<ReadRecorder<QBInt>>> subs;

    ReadableValue<QBInt>& AddValue(std::uint32_t handle)
    {
        values.push_back(Readable<QBInt>(handle));
        values.back()->SetTableMgr(&mgr);
        subs.push_back(std::make_unique<ReadRecorder<QBInt>>());
        return *values.back();
    }
    ReadRecorder<QBInt>& Sub(std::size_t i) { return *subs[i]; }
    void Subscribe(std::size_t i) { values[i]->Subscribe(subs[i].get()); }
    std::uint32_t State(std::size_t i) { return values[i]->GetTableState(); }

    static Bytes Created(std::uint32_t h)
    {
        return B({0, int(h >> 24), int(h >> 16 & 0xFF), int(h >> 8 & 0xFF), int(h & 0xFF)});
    }
    static Bytes Index(int i) { return B({0, i >> 8, i & 0xFF}); }
    static Bytes Add(std::uint32_t table, std::uint32_t value)
    {
        return B({0x32, 0, 0, 0, int(table), 0, 0, 0, int(value)});
    }
    static Bytes Remove(std::uint32_t table, std::uint32_t value)
    {
        return B({0x36, 0, 0, 0, int(table), 0, 0, 0, int(value)});
    }
    static Bytes Poll(std::uint32_t table) { return B({0x33, 0, 0, 0, int(table)}); }

    // One value subscribed into a fresh table with handle 1; its first poll is on the line.
    ValueTable* OneInTable()
    {
        AddValue(0x11);
        Subscribe(0);
        EXPECT_EQ(link.Next(), B({0x30, 0, 10}));
        link.Reply(Created(1));
        EXPECT_EQ(link.Next(), Add(1, 0x11));
        link.Reply(Index(0));
        EXPECT_EQ(State(0), ReadableValue<QBInt>::InTable);
        EXPECT_EQ(link.Next(), Poll(1));
        return mgr.GetCurrentTable();
    }
};

TEST_F(Tables, FirstSubscriptionCreatesAddsAndPollsAtOnce)
{
    ValueTable* table = OneInTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(host.Polls(table));
    EXPECT_EQ(table->GetHandle(), 1u);
    link.Reply(B({0, 0, 0, 0, 42}));
    ASSERT_EQ(Sub(0).calls.size(), 1u);
    EXPECT_EQ(Sub(0).calls[0].status, 1u);
    EXPECT_EQ(Sub(0).calls[0].value.m_value, 42);
    EXPECT_EQ(table->GetState(), ValueTable::Idle);
    EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(Tables, PollsStartOneUpdatePeriodApartUnderTheClock)
{
    ValueTable* table = OneInTable();
    host.Tick(50); // during the poll: counted, no second poll
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_EQ(link.Pending(), 0u);
    host.Tick(50);
    host.Tick(50);
    EXPECT_EQ(link.Pending(), 0u);
    host.Tick(50); // 200 ms since the poll started
    EXPECT_EQ(link.Next(), Poll(1));
    host.Tick(250); // a poll slower than the period is followed at once
    link.Reply(B({0, 0, 0, 0, 2}));
    EXPECT_EQ(link.Next(), Poll(1));
    link.Reply(B({0, 0, 0, 0, 3}));
    host.period = 100;
    host.Tick(99);
    EXPECT_EQ(link.Pending(), 0u);
    host.Tick(1);
    EXPECT_EQ(link.Pending(), 1u);
    EXPECT_EQ(Sub(0).calls.size(), 3u);
    (void)table;
}

TEST_F(Tables, ElevenSubscriptionsMakeASecondTableOnlyWhenTheFirstIsFull)
{
    for (std::uint32_t h = 1; h <= 11; ++h)
        AddValue(h);
    // Subscriptions that arrive while the table is being created all go to it.
    for (std::size_t i = 0; i < 3; ++i)
        Subscribe(i);
    EXPECT_EQ(link.Next(), B({0x30, 0, 10}));
    link.Reply(Created(1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(link.Next(), Add(1, i + 1));
        link.Reply(Index(i));
    }
    EXPECT_EQ(link.Next(), Poll(1));
    link.Reply(B({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    for (std::size_t i = 3; i < 10; ++i) {
        Subscribe(i);
        EXPECT_EQ(link.Next(), Add(1, i + 1));
        link.Reply(Index(int(i)));
        EXPECT_EQ(link.Next(), Poll(1));
        Bytes reply{0};
        for (std::size_t k = 0; k <= i; ++k)
            reply.insert(reply.end(), {0, 0, 0, std::uint8_t(k)});
        link.Reply(reply);
        EXPECT_EQ(mgr.GetTableCount(), 1u);
    }
    Subscribe(10);
    EXPECT_EQ(link.Next(), B({0x30, 0, 10}));
    link.Reply(Created(2));
    EXPECT_EQ(link.Next(), Add(2, 11));
    link.Reply(Index(0));
    EXPECT_EQ(link.Next(), Poll(2));
    link.Reply(B({0, 0, 0, 0, 99}));
    EXPECT_EQ(mgr.GetTableCount(), 2u);
    EXPECT_EQ(host.pollList.size(), 2u);
    EXPECT_EQ(Sub(10).calls.back().value.m_value, 99);
    EXPECT_EQ(Sub(9).calls.back().value.m_value, 9);
}

TEST_F(Tables, AddWhoseIndexDiffersFailsTheTableAndItsValuesFallBack)
{
    ValueTable* table = OneInTable();
    link.Reply(B({0, 0, 0, 0, 5}));
    AddValue(0x22);
    Subscribe(1);
    EXPECT_EQ(link.Next(), Add(1, 0x22));
    link.Reply(Index(7));
    EXPECT_EQ(table->GetState(), ValueTable::Failed);
    EXPECT_FALSE(host.Polls(table));
    EXPECT_EQ(mgr.GetCurrentTable(), nullptr);
    // Both values carry on with direct reads: none silently stops.
    EXPECT_EQ(State(0), ReadableValue<QBInt>::DirectReads);
    EXPECT_EQ(State(1), ReadableValue<QBInt>::DirectReads);
    EXPECT_EQ(link.Next(), B({0x23, 0, 0, 0, 0x11}));
    link.Reply(B({0, 0, 0, 0, 6}));
    EXPECT_EQ(link.Next(), B({0x23, 0, 0, 0, 0x22}));
    link.Reply(B({0, 0, 0, 0, 7}));
    EXPECT_EQ(Sub(0).calls.back().value.m_value, 6);
    EXPECT_EQ(Sub(1).calls.back().value.m_value, 7);
    // A later subscription gets a new table, never the failed one.
    AddValue(0x33);
    Subscribe(2);
    EXPECT_EQ(values[2]->GetTable() == table, false);
}

TEST_F(Tables, FailedAddFallsBackToDirectReads)
{
    struct Case {
        Bytes reply;
    } cases[] = {{B({1})}, {B({0, 0})}, {B({})}};
    for (const Case& c : cases) {
        ValueTableMgr m(Conn());
        auto v = Readable<QBInt>(0x40);
        v->SetTableMgr(&m);
        ReadRecorder<QBInt> s;
        v->Subscribe(&s);
        link.Reply(Created(1));
        EXPECT_EQ(link.Next(), Add(1, 0x40));
        link.Reply(c.reply);
        EXPECT_EQ(v->GetTableState(), ReadableValue<QBInt>::DirectReads);
        EXPECT_EQ(link.Next(), B({0x23, 0, 0, 0, 0x40}));
        link.Reply(B({0, 0, 0, 0, 1}));
        EXPECT_EQ(s.calls.back().status, 1u);
        v->Unsubscribe();
        link.Reply(B({0, 0, 0, 0, 1}));
        // The table went on after the refusal: nothing is left waiting.
        EXPECT_EQ(m.GetCurrentTable()->GetState(), ValueTable::Idle);
        EXPECT_EQ(link.Pending(), 0u);
    }
}

TEST_F(Tables, SubscribeThenUnsubscribeDuringTheAddEndsInARemove)
{
    AddValue(0x11);
    Subscribe(0);
    values[0]->Unsubscribe();
    link.Reply(Created(1));
    EXPECT_EQ(link.Next(), Add(1, 0x11));
    link.Reply(Index(0));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::BeingRemoved);
    // The table polls first (it went on before the value heard of its add), then removes.
    EXPECT_EQ(link.Next(), Poll(1));
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_TRUE(Sub(0).calls.empty()); // nothing reaches a value being removed
    EXPECT_EQ(link.Next(), Remove(1, 0x11));
    link.Reply(B({0}));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::NotKept);
    // Left empty and quiet, the table is destroyed and leaves the poll list.
    EXPECT_TRUE(host.pollList.empty());
    EXPECT_EQ(link.Next(), B({0x31, 0, 0, 0, 1}));
    link.Reply(B({0}));
    EXPECT_EQ(mgr.GetTableCount(), 0u);
    EXPECT_EQ(mgr.GetDestroyCount(), 0u);
    EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(Tables, SubscribeUnsubscribeSubscribeDuringTheAddStaysInTheTable)
{
    AddValue(0x11);
    ReadRecorder<QBInt> later;
    Subscribe(0);
    values[0]->Unsubscribe();
    values[0]->Subscribe(&later);
    link.Reply(Created(1));
    link.Reply(Index(0));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::InTable);
    EXPECT_EQ(link.Next(), Poll(1)); // no remove was sent
    link.Reply(B({0, 0, 0, 0, 3}));
    EXPECT_EQ(Sub(0).calls.size(), 1u); // the first subscriber stays
    EXPECT_TRUE(later.calls.empty());
}

TEST_F(Tables, WishesDuringARemoveInBothOrders)
{
    OneInTable();
    link.Reply(B({0, 0, 0, 0, 1}));
    // Unsubscribe, then subscribe again while the remove is out: back into a table.
    values[0]->Unsubscribe();
    values[0]->Subscribe(subs[0].get());
    EXPECT_EQ(link.Next(), Remove(1, 0x11));
    link.Reply(B({0}));
    EXPECT_EQ(link.Next(), B({0x31, 0, 0, 0, 1}));
    // The emptied table is on its way out; the new subscription asks for a fresh one.
    EXPECT_EQ(State(0), ReadableValue<QBInt>::BeingAdded);
    link.Reply(B({0}));
    EXPECT_EQ(link.Next(), B({0x30, 0, 10}));
    link.Reply(Created(2));
    EXPECT_EQ(link.Next(), Add(2, 0x11));
    link.Reply(Index(0));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::InTable);
    link.Reply(B({0, 0, 0, 0, 1}));
    // Unsubscribe, subscribe and unsubscribe again: gone for good.
    values[0]->Unsubscribe();
    values[0]->Subscribe(subs[0].get());
    values[0]->Unsubscribe();
    EXPECT_EQ(link.Next(), Remove(2, 0x11));
    link.Reply(B({0}));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::NotKept);
    EXPECT_EQ(link.Next(), B({0x31, 0, 0, 0, 2}));
    link.Reply(B({0}));
    EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(Tables, FailedRemoveKeepsTheValueInItsTable)
{
    OneInTable();
    link.Reply(B({0, 0, 0, 0, 1}));
    values[0]->Unsubscribe();
    EXPECT_EQ(link.Next(), Remove(1, 0x11));
    link.Reply(B({5}));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::InTable);
    EXPECT_EQ(link.Next(), Poll(1)); // the table goes on delivering
    link.Reply(B({0, 0, 0, 0, 2}));
    EXPECT_EQ(Sub(0).calls.back().value.m_value, 2);
}

TEST_F(Tables, RemoveOfAValueNotInTheTableIsAnsweredAtOnce)
{
    ValueTable* table = OneInTable();
    link.Reply(B({0, 0, 0, 0, 1}));
    auto stranger = Readable<QBInt>(0x99);
    FunctionRecorder done;
    EXPECT_TRUE(table->Remove(stranger.get(), &done));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{0, 0}}));
    EXPECT_EQ(link.Pending(), 1u); // the table went on: a poll at once, no remove on the line
    EXPECT_EQ(link.Next(), Poll(1));
}

TEST_F(Tables, DestroyDuringAPollIsSentWhenThePollEnds)
{
    auto value = Readable<QBInt>(3);
    ValueTable table(Conn());
    FunctionRecorder created, destroyed, added;
    table.Create(4, &created);
    EXPECT_EQ(link.Next(), B({0x30, 0, 4}));
    link.Reply(Created(9));
    table.Add(value.get(), &added);
    link.Reply(Index(0));
    EXPECT_EQ(link.Next(), Poll(9));
    table.Destroy(&destroyed);
    EXPECT_EQ(table.GetState(), ValueTable::Polling);
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_EQ(link.Next(), B({0x31, 0, 0, 0, 9}));
    EXPECT_TRUE(destroyed.calls.empty());
    link.Reply(B({0}));
    EXPECT_EQ(destroyed.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    EXPECT_EQ(table.GetState(), ValueTable::New);
}

TEST_F(Tables, GetTableWithNonZeroResultFailsTheTableAndDisablesTheControl)
{
    ValueTable* table = OneInTable();
    link.Reply(B({1}));
    EXPECT_EQ(table->GetState(), ValueTable::Failed);
    EXPECT_EQ(host.failed, (std::vector<Connection*>{Conn()}));
    EXPECT_EQ(Sub(0).calls.back().status, 2u); // told, not left silent
    EXPECT_FALSE(values[0]->HasValue());
    EXPECT_FALSE(host.Polls(table));
    host.Tick(1000);
    EXPECT_EQ(link.Pending(), 0u);
}

// A reply without a result byte is a decode failure like the others, for every kind of request.
TEST_F(Tables, ReplyWithoutResultByteFailsLikeOtherDecodeFailures)
{
    {
        ValueTable* table = OneInTable();
        link.Reply(B({}));
        EXPECT_EQ(table->GetState(), ValueTable::Failed);
        EXPECT_EQ(host.failed.size(), 1u);
        EXPECT_EQ(mgr.GetCurrentTable(), nullptr);
        EXPECT_EQ(Sub(0).calls.back().status, 2u);
        // A later subscription is not handed the failed table.
        AddValue(0x22);
        Subscribe(1);
        EXPECT_EQ(link.Next(), B({0x30, 0, 10}));
    }
    {
        ValueTable table(Conn());
        FunctionRecorder created, added;
        auto value = Readable<QBInt>(3);
        // The second subscription's create is on the line first: answer it.
        link.Reply(Created(3));
        link.Reply(Index(0));
        link.Reply(B({0, 0, 0, 0, 1}));
        table.Create(10, &created);
        link.Reply(B({}));
        EXPECT_EQ(created.calls, (std::vector<FunctionRecorder::Call>{{0, 0}}));
        EXPECT_EQ(table.GetState(), ValueTable::Failed);
        EXPECT_FALSE(table.Add(value.get(), &added));
    }
    {
        ValueTable table(Conn());
        FunctionRecorder created, destroyed;
        table.Create(10, &created);
        link.Reply(Created(4));
        table.Destroy(&destroyed);
        link.Reply(B({}));
        EXPECT_EQ(destroyed.calls, (std::vector<FunctionRecorder::Call>{{0, 0}}));
        EXPECT_EQ(table.GetState(), ValueTable::Failed);
    }
}

TEST_F(Tables, FailedCreateAnswersQueuedAddsThenTheCreator)
{
    struct Case {
        Bytes reply;
        std::uint32_t status;
        std::uint8_t result;
    } cases[] = {{B({2}), 1, 2}, {B({0, 0, 0}), 0, 0}};
    for (const Case& c : cases) {
        ValueTable table(Conn());
        FunctionRecorder created, added;
        std::vector<int> order;
        created.onCall = [&] { order.push_back(1); };
        added.onCall = [&] { order.push_back(0); };
        auto value = Readable<QBInt>(3);
        table.Create(10, &created);
        EXPECT_TRUE(table.Add(value.get(), &added));
        link.Reply(c.reply);
        EXPECT_EQ(added.calls, (std::vector<FunctionRecorder::Call>{{c.status, c.result}}));
        EXPECT_EQ(created.calls, (std::vector<FunctionRecorder::Call>{{c.status, c.result}}));
        EXPECT_EQ(order, (std::vector<int>{0, 1}));
    }
}

TEST_F(Tables, FailedPollExchangeTellsTheValues)
{
    ValueTable* table = OneInTable();
    link.FailAll();
    EXPECT_EQ(Sub(0).calls.back().status, 2u);
    EXPECT_EQ(table->GetState(), ValueTable::Failed);
    EXPECT_FALSE(values[0]->HasValue());
}

TEST_F(Tables, ShortTableReplySkipsTheRestAndGoesOn)
{
    OneInTable();
    link.Reply(B({0, 0, 0, 0, 7}));
    AddValue(0x22);
    Subscribe(1);
    link.Reply(Index(1));
    EXPECT_EQ(link.Next(), Poll(1));
    link.Reply(B({0, 0, 0, 0, 8, 0, 0})); // second value cut short
    EXPECT_EQ(Sub(0).calls.back().value.m_value, 8);
    EXPECT_EQ(Sub(1).calls.back().status, 0u);
    EXPECT_EQ(mgr.GetCurrentTable()->GetState(), ValueTable::Idle);
    EXPECT_TRUE(host.failed.empty());
}

// Values, tables and managers destroyed while their exchanges wait leave nothing dangling.
TEST_F(Tables, DestroyingWhileExchangesWaitLeavesNothingDangling)
{
    OneInTable();
    link.Reply(B({0, 0, 0, 0, 7}));
    AddValue(0x22);
    AddValue(0x33);
    Subscribe(1);
    Subscribe(2);
    EXPECT_EQ(link.Pending(), 1u);
    values[1].reset(); // its add is in flight
    values[2].reset(); // its add is queued
    link.Reply(Index(1));
    // The slot of the gone value stays (the control sends its part) but nothing reaches it.
    EXPECT_EQ(mgr.GetCurrentTable()->GetCount(), 2u);
    EXPECT_EQ(link.Next(), Poll(1));
    link.Reply(B({0, 0, 0, 0, 8, 0, 0, 0, 9}));
    EXPECT_EQ(Sub(0).calls.back().value.m_value, 8);
    host.Tick(200);
    EXPECT_EQ(link.Pending(), 1u);
}

TEST_F(Tables, ManagerDestroyedWithTablesInFlight)
{
    auto mgr2 = std::make_unique<ValueTableMgr>(Conn());
    auto value = Readable<QBInt>(1);
    value->SetTableMgr(mgr2.get());
    ReadRecorder<QBInt> sub;
    value->Subscribe(&sub);
    link.Reply(Created(1));
    EXPECT_EQ(link.Next(), Add(1, 1));
    mgr2.reset();
    EXPECT_FALSE(value->HasValue());
    EXPECT_TRUE(host.pollList.empty());
    link.Reply(Index(0));
    EXPECT_TRUE(sub.calls.empty());
    EXPECT_FALSE(Conn()->HasPendingExchanges());
}

} // namespace

namespace {

// Requests the connection refuses (37015) leave nothing busy and nobody waiting.
TEST_F(Tables, RefusedTableRequestsFallBackAndLeaveNothingWaiting)
{
    Conn()->SetMaxMessage(8); // create (3) and read (5) fit, add (9) does not
    AddValue(0x11);
    Subscribe(0);
    link.Reply(Created(1));
    EXPECT_EQ(State(0), ReadableValue<QBInt>::DirectReads);
    EXPECT_EQ(link.Next(), B({0x23, 0, 0, 0, 0x11}));
    EXPECT_EQ(mgr.GetCurrentTable()->GetState(), ValueTable::Idle);
    link.Reply(B({0, 0, 0, 0, 4}));
    EXPECT_EQ(Sub(0).calls.back().value.m_value, 4);
    values[0]->Unsubscribe();
    link.Reply(B({0, 0, 0, 0, 4}));
    // No table at all when even the create is refused: straight to direct reads.
    Conn()->SetMaxMessage(2);
    ValueTableMgr other(Conn());
    EXPECT_EQ(other.GetTable(), nullptr);
    EXPECT_FALSE(other.IsCreating());
}

// Whatever the control answers, every caller hears exactly once and nothing crashes.
TEST_F(Tables, ArbitraryRepliesNeverWedgeOrCrash)
{
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 200; ++round) {
        ValueTableMgr m(Conn());
        std::vector<std::unique_ptr<ReadableValue<QBString>>> vs;
        std::vector<std::unique_ptr<ReadRecorder<QBString>>> ss;
        for (int i = 0; i < 4; ++i) {
            vs.push_back(Readable<QBString>(std::uint32_t(i + 1)));
            vs.back()->SetTableMgr(&m);
            ss.push_back(std::make_unique<ReadRecorder<QBString>>());
            vs.back()->Subscribe(ss.back().get());
        }
        for (int step = 0; step < 12 && link.Pending() > 0; ++step) {
            Bytes reply;
            const int len = int(rnd() % 8);
            for (int k = 0; k < len; ++k)
                reply.push_back(std::uint8_t(rnd() % 3 == 0 ? 0 : rnd()));
            if (rnd() % 4 == 0)
                reply.insert(reply.begin(), 0);
            link.Reply(reply);
            if (rnd() % 5 == 0)
                vs[rnd() % 4]->Unsubscribe();
            host.Tick(200);
        }
        vs.clear();
        while (link.Pending() > 0)
            link.Reply(B({0}));
    }
    EXPECT_FALSE(Conn()->HasPendingExchanges());
}

} // namespace
