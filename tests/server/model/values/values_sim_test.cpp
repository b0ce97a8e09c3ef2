// The value classes against the simulated control through the real serial device.
#include <gtest/gtest.h>

#include "server/model/values/controlproperties.h"
#include "server/model/values/valueset.h"
#include "server/model/values/valuetablemgr.h"
#include "tests/server/model/values/fixture.h"
#include "tests/support/simline.h"
#include "tests/support/samplevalues.h"
#include "tools/simctl/values_handlers.h"
#include "tools/simctl/values_state.h"

namespace {


// The members depend on the ones above them: the line makes the connection, and the manager and
// the set use it. Destruction runs the other way round, so the set goes before its manager, and
// both go before the connection. Keep this order when adding members.
class AgainstSimulator : public ::testing::Test {
protected:
    FakeHost host;
    testsupport::SimLine line{sim::Values(testsupport::SimctlProcess::SampleValues()) + sim::Size(200)};
    Connection& conn = line.ConnectPointToPoint();
    ValueTableMgr mgr{&conn};
    ValueSet set{&conn};
    FunctionRecorder read;

    void SetUp() override
    {
        // The manager has to be in place before the read, because the values get it when the read
        // makes them.
        set.SetTableMgr(&mgr);
        set.ReadSymbolTable(&read);
        ASSERT_TRUE(line.PumpUntil([&] { return !read.calls.empty(); }));
        ASSERT_EQ(read.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    }
    // A missing name and a wrong type both give null and fail the test, but the test goes on. A
    // caller that uses the pointer has to assert that it is not null first.
    template <class V>
    V* Get(const char* name)
    {
        auto* v = dynamic_cast<V*>(set.Find(name));
        EXPECT_NE(v, nullptr) << name;
        return v;
    }
};

TEST_F(AgainstSimulator, SymbolTableIsReadInPagesWithTypesAccessAndLimits)
{
    EXPECT_EQ(set.GetCount(), simvalues::kCount);
    EXPECT_GT(line.SentWithCode(0x22), 10u); // 200-byte replies: many pages
    auto* setpoint = Get<ModifiableValue<QBInt>>(simvalues::kSetpoint);
    ASSERT_NE(setpoint, nullptr);
    EXPECT_EQ(setpoint->GetMinimum().m_value, 0);
    EXPECT_EQ(setpoint->GetMaximum().m_value, 5000);
    EXPECT_EQ(setpoint->GetAccess(), 2);
    EXPECT_EQ(setpoint->GetTableMgr(), &mgr);
    auto* running = Get<ModifiableValue<QBBoolean>>(simvalues::kRunning);
    ASSERT_NE(running, nullptr);
    // A boolean has no limits in its symbol record, so this maximum of 1 is supplied on our side.
    EXPECT_EQ(running->GetMaximum().m_value, 1);
    EXPECT_NE(Get<ReadableValue<QBUnsignedShort>>(simvalues::kCount16), nullptr);
    EXPECT_NE(Get<ReadableValue<QBHandle>>(simvalues::kTable), nullptr);
    EXPECT_NE(Get<ReadableValue<QBAddress>>(simvalues::kBase), nullptr);
    EXPECT_NE(Get<ReadableValue<QBDouble>>(simvalues::kTotal), nullptr);
    EXPECT_NE(Get<ReadableValue<QBBmTime>>(simvalues::kStarted), nullptr);
    EXPECT_NE(Get<ModifiableValue<QBTimer>>(simvalues::kHold), nullptr);
    EXPECT_NE(Get<ModifiableValue<QBChar>>(simvalues::kMode), nullptr);
    EXPECT_NE(Get<ModifiableValue<QBShort>>(simvalues::kStep), nullptr);
    EXPECT_NE(Get<ReadableValue<QBUnsignedInt>>(simvalues::kHours), nullptr);
    auto* fine = Get<ModifiableValue<QBLongFixed>>(simvalues::kFine);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->GetMinimum().m_integer, -1);
    auto* trim = Get<ModifiableValue<QBFixed>>(simvalues::kTrim);
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->GetAccess(), 3);
    // A fixed value counts in steps of 1/65536, so this limit is 2.0.
    EXPECT_EQ(trim->GetMaximum().m_value, 2 * 65536);
    auto* label = Get<ModifiableValue<QBString>>(simvalues::kLabel);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetMaximum().m_value, "zzzz");
    EXPECT_NE(Get<ReadableValue<QBFloat>>("Tank299.Level.Value"), nullptr);
    EXPECT_NE(Get<ModifiableValue<QBInt>>("Tank39.Level.Limit"), nullptr);
    // Reading the symbol table raises the time-out while it runs; this checks that the old one was
    // put back.
    EXPECT_EQ(conn.GetTimeOut(), Connection::DefaultTimeOut);
}

TEST_F(AgainstSimulator, ElevenSubscriptionsFillOneTableThenStartASecond)
{
    std::vector<ReadableValue<QBFloat>*> values;
    std::vector<std::unique_ptr<ReadRecorder<QBFloat>>> subs;
    for (int i = 0; i < 11; ++i) {
        values.push_back(Get<ReadableValue<QBFloat>>(("Tank" + std::to_string(i) + ".Level.Value").c_str()));
        subs.push_back(std::make_unique<ReadRecorder<QBFloat>>());
    }
    for (int i = 0; i < 10; ++i)
        values[i]->Subscribe(subs[i].get());
    // Tells whether the first n values are in a table, so the same test serves for the ten and for
    // the eleventh.
    auto allIn = [&](int n) {
        for (int i = 0; i < n; ++i)
            if (values[i]->GetTableState() != ReadableValue<QBFloat>::InTable)
                return false;
        return true;
    };
    // Waiting for an idle line as well keeps the counts below from being taken in the middle of an
    // exchange.
    ASSERT_TRUE(line.PumpUntil([&] { return allIn(10) && conn.GetInFlightCount() == 0; }));
    EXPECT_EQ(mgr.GetTableCount(), 1u);
    EXPECT_EQ(mgr.GetCurrentTable()->GetCount(), 10u);
    // The first table is full with ten values, so this one makes the manager create another: one
    // 0x30 request and one entry in the poll list per table.
    values[10]->Subscribe(subs[10].get());
    ASSERT_TRUE(line.PumpUntil([&] { return allIn(11); }));
    EXPECT_EQ(mgr.GetTableCount(), 2u);
    EXPECT_EQ(line.SentWithCode(0x30), 2u);
    EXPECT_EQ(host.pollList.size(), 2u);
    // Every value arrived through the polls, with the simulator's value.
    ASSERT_TRUE(line.PumpUntil([&] { return !subs[10]->calls.empty(); }));
    for (auto& s : subs) {
        ASSERT_FALSE(s->calls.empty());
        EXPECT_EQ(s->calls.back().value.m_value, 1.5f);
    }
    EXPECT_EQ(line.SentWithCode(0x23), 0u); // no direct reads were needed
}

TEST_F(AgainstSimulator, SubscribedValuesArePolledAtTheUpdatePeriodOfADrivenClock)
{
    auto* value = Get<ReadableValue<QBInt>>(simvalues::kActual);
    ReadRecorder<QBInt> sub;
    value->Subscribe(&sub);
    // The poll count below is a baseline, so the first poll has to be finished before it is taken.
    ASSERT_TRUE(line.PumpUntil([&] { return sub.calls.size() == 1 && conn.GetInFlightCount() == 0; }));
    EXPECT_EQ(sub.calls[0].value.m_value, 1498);
    const std::size_t polls = line.SentWithCode(0x33);
    for (int tick = 0; tick < 3; ++tick) {
        // Three ticks of 50 ms make 150, short of the period of 200. The condition in the pump is
        // always false, so it runs for its full 30 ms and gives a poll sent too early time to
        // show. That real time does not move the clock of the tables.
        host.Tick(50);
        line.PumpUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(line.SentWithCode(0x33), polls);
    }
    host.Tick(50); // 200 ms since the poll started
    ASSERT_TRUE(line.PumpUntil([&] { return sub.calls.size() == 2; }));
    EXPECT_EQ(line.SentWithCode(0x33), polls + 1);
    value->Unsubscribe();
    // Without values the table is given up. Waiting for both counts to reach zero lets the destroy
    // request be sent and settled before it is counted.
    ASSERT_TRUE(line.PumpUntil([&] { return mgr.GetTableCount() == 0 && mgr.GetDestroyCount() == 0; }));
    EXPECT_EQ(line.SentWithCode(0x31), 1u);
}

TEST_F(AgainstSimulator, WriteReachesTheSimulatorAndReadsBack)
{
    auto* setpoint = Get<ModifiableValue<QBInt>>(simvalues::kSetpoint);
    // The same recorder serves the three writes of this test, so its calls 0, 1 and 2 match them
    // in order as long as one write is waited for before the next is started.
    FunctionRecorder written;
    setpoint->Write(Make<QBInt>(2500), &written, false);
    ASSERT_TRUE(line.PumpUntil([&] { return !written.calls.empty(); }));
    // Status 1 says that an answer came and result 0 that the control took the value. The refused
    // write further down also has status 1 and differs only in its result.
    EXPECT_EQ(written.calls[0], (FunctionRecorder::Call{1, 0}));
    ReadRecorder<QBInt> sub;
    setpoint->StartRead(&sub, false);
    ASSERT_TRUE(line.PumpUntil([&] { return !sub.calls.empty(); }));
    EXPECT_EQ(sub.calls[0].value.m_value, 2500);

    // A configure value is written only in I/O lock: result 4 while running.
    auto* label = Get<ModifiableValue<QBString>>(simvalues::kLabel);
    label->Write(Text("Spare pump"), &written, false);
    ASSERT_TRUE(line.PumpUntil([&] { return written.calls.size() == 2; }));
    EXPECT_EQ(written.calls[1], (FunctionRecorder::Call{1, 4}));
    RunStatusProperty run;
    ReadRecorder<QBChar> status;
    // The run status shows why the write was refused: it is 0 here, while running, and 1 after the
    // shutdown below.
    run.Read(&conn, &status, false);
    ASSERT_TRUE(line.PumpUntil([&] { return !status.calls.empty(); }));
    EXPECT_EQ(status.calls[0].value.m_value, 0);

    // Shut down into I/O lock (a control action): now the configure value takes the write.
    struct Done : Event {
        bool done = false;
        void Invoke() override { done = true; }
    } shutdownDone;
    // The connection is given the address of this local exchange, so it has to stay in scope until
    // its event has fired; the wait below sees to that.
    Exchange shutdown(ByteStream(0x11), &shutdownDone);
    conn.Submit(&shutdown, false);
    ASSERT_TRUE(line.PumpUntil([&] { return shutdownDone.done; }));
    run.Read(&conn, &status, false);
    ASSERT_TRUE(line.PumpUntil([&] { return status.calls.size() == 2; }));
    EXPECT_EQ(status.calls[1].value.m_value, 1);
    // The same text that was refused before, so the changed run status is what makes the
    // difference.
    label->Write(Text("Spare pump"), &written, false);
    ASSERT_TRUE(line.PumpUntil([&] { return written.calls.size() == 3; }));
    EXPECT_EQ(written.calls[2], (FunctionRecorder::Call{1, 0}));
    ReadRecorder<QBString> text;
    label->StartRead(&text, false);
    ASSERT_TRUE(line.PumpUntil([&] { return !text.calls.empty(); }));
    EXPECT_EQ(text.calls[0].value.m_value, "Spare pump");

    ControlIDProperty id;
    ReadRecorder<QBString> idRead;
    id.ReadControlID(&conn, &idRead);
    ASSERT_TRUE(line.PumpUntil([&] { return !idRead.calls.empty(); }));
    // The name is taken from the property itself, which keeps what it read; the recorder serves to
    // tell when the read is over.
    EXPECT_EQ(id.GetControlName(), simvalues::kControlID);
}

} // namespace
