// The networks of controls against the simulated control on a pseudo-terminal.
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connectionfailure.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbmultidropnetwork.h"
#include "server/model/control/qbnetworkiter.h"
#include "server/model/control/qbpointtopointnetwork.h"
#include "tests/support/recorders.h"
#include "tests/support/exchangerecord.h"
#include "tests/support/simline.h"
#include "tests/support/simnetwork.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using testsupport::FunctionRecorder;
using testsupport::Result;

using Bytes = std::vector<std::uint8_t>;
using testsupport::SimLine;

void Attach(SimLine& line, QBNetwork& network) { testsupport::AttachNetwork(line, network); }

sim::Args Values() { return sim::Values(testsupport::SimctlProcess::SampleValues()); }

class Counter : public Event {
public:
    void Invoke() override { ++count; }
    int count = 0;
};

using FailureSink = testsupport::ConnectionFailures;
using testsupport::ReadRecorder;

// The cast is unchecked, so this may be used only for controls of a multidrop network.
int AddressOf(const QBControl& control)
{
    return static_cast<const MultidropConnection*>(control.GetConnection())->GetAddress();
}

// Runs one request to its end and hands back what its caller heard.
Result Await(SimLine& drive, FunctionRecorder& caller)
{
    // Counting from here lets one recorder serve several requests in turn. The answer must arrive
    // during this wait: a call recorded earlier does not count, and the wait would run to its
    // limit.
    const std::size_t before = caller.calls.size();
    EXPECT_TRUE(drive.RunUntil([&] { return caller.calls.size() > before; }));
    // The pair {99, 99} stands for no answer and equals no result the tests expect, so a time-out
    // also fails the caller's comparison.
    return caller.calls.size() > before ? caller.calls.back() : Result{99, 99};
}

// Holds what outlives the networks: each test builds its network on this box as a local or a
// derived member, so the network is gone before the box is.
class ControlNetworkE2E : public ::testing::Test {
protected:
    ScriptedMsgBoxPresenter screen;
    CServerMsgBox box;
    FailureSink sink;
};

TEST_F(ControlNetworkE2E, MultidropScanInitialisesEachControlInAddressOrder)
{
    SimLine drive(sim::Multidrop({1, 4, 9}) + Values());
    QBMultidropNetwork network(&drive.Device(), &box);
    Attach(drive, network);

    Counter scanned;
    network.Scan(&scanned);
    // A control joins only once its tables have been cleared, and they join in address order.
    std::vector<int> joined;
    // The predicate does the checking while the line runs. It continues from joined.size(), so
    // each control is looked at once, on the first poll after it joined, when its value set must
    // already use the control's own table manager.
    ASSERT_TRUE(drive.RunUntil([&] {
        for (std::size_t i = joined.size(); i < network.GetControlCount(); ++i) {
            QBControl* control = network.GetControlAt(i);
            EXPECT_EQ(control->GetValueSet().GetTableMgr(), control->GetValueTableMgr());
            joined.push_back(AddressOf(*control));
        }
        return scanned.count > 0;
    }));
    // Lets remaining traffic run out, so that a second end-of-scan event would show in the count.
    drive.Settle();
    EXPECT_EQ(scanned.count, 1);
    EXPECT_EQ(joined, (std::vector<int>{1, 4, 9}));
    EXPECT_EQ(network.GetWaitingCount(), 0u);
    EXPECT_TRUE(screen.History().empty());

    // Identity and symbol table, one control after the other in address order.
    std::vector<std::string> names;
    for (QBNetworkIter it(network); it.GetCurrent(); it.Next()) {
        QBControl& control = *it.GetCurrent();
        ReadRecorder<QBString> id;
        control.ReadControlID(&id);
        ASSERT_TRUE(drive.RunUntil([&] { return !id.calls.empty(); }));
        // Read only after the identifier has arrived, because the name joins it with the address:
        // PUMP from the control at address 4 gives PUMP[4].
        names.push_back(control.GetName());

        FunctionRecorder table;
        control.GetValueSet().ReadSymbolTable(&table);
        EXPECT_EQ(Await(drive, table), (Result{1, 0}));
        EXPECT_GT(control.GetValueSet().GetTotal(), 0u);
        // The total is what the control announces and the count is what has been read, so equality
        // means that no symbol is missing.
        EXPECT_EQ(control.GetValueSet().GetCount(), control.GetValueSet().GetTotal());
        EXPECT_EQ(control.GetValueSet().GetTableMgr(), control.GetValueTableMgr());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PUMP[1]", "PUMP[4]", "PUMP[9]"}));

    // Time passes on the line; every control still answers.
    for (int i = 0; i < 5; ++i)
        network.Tick(300);
    // The ticks above move the clock by 5 x 300 = 1500 in all. A ping to each control then shows
    // that the idle time cost none of them its connection.
    for (QBNetworkIter it(network); it.GetCurrent(); it.Next()) {
        FunctionRecorder pinged;
        it.GetCurrent()->GetPing().Execute(it.GetCurrent()->GetConnection(), &pinged, false);
        EXPECT_EQ(Await(drive, pinged), (Result{1, 0}));
    }
    EXPECT_TRUE(drive.Errors().empty());
}

TEST_F(ControlNetworkE2E, PointToPointScanOfASilentLineEndsWithoutControlOrBox)
{
    SimLine drive(sim::Mute());
    QBPointToPointNetwork network(&drive.Device(), &box);
    Attach(drive, network);
    Counter scanned;
    network.Scan(&scanned);
    ASSERT_TRUE(drive.RunUntil([&] { return scanned.count > 0; }));
    // The predicate never holds, so this is a plain wait of 200 ms in which a second event or a
    // late box would appear. Its false result is expected and ignored.
    drive.RunUntil([] { return false; }, 200); // nothing more happens
    EXPECT_EQ(scanned.count, 1);
    EXPECT_EQ(network.GetControlCount(), 0u);
    // Silence during a scan is an ordinary outcome: it shows as a control count of zero, not as a
    // message box.
    EXPECT_TRUE(screen.History().empty());
    EXPECT_TRUE(drive.Errors().empty());
}

TEST_F(ControlNetworkE2E, ControlWhoseTablesCannotBeClearedStillJoinsAndReadsDirectly)
{
    SimLine drive(sim::Reply("35", "01") + Values()); // destroy all tables refused
    QBPointToPointNetwork network(&drive.Device(), &box);
    Attach(drive, network);
    Counter scanned;
    network.Scan(&scanned);
    ASSERT_TRUE(drive.RunUntil([&] { return scanned.count > 0; }));
    drive.Settle();
    EXPECT_EQ(scanned.count, 1);
    ASSERT_EQ(network.GetControlCount(), 1u);
    // The refused clearing leaves the value set without a table manager, where the multidrop scan
    // above finds the control's own. The control still joins, the scan ends once, and no box
    // opens.
    EXPECT_EQ(network.GetControlAt(0)->GetValueSet().GetTableMgr(), nullptr);
    EXPECT_TRUE(screen.History().empty());
    EXPECT_TRUE(drive.Errors().empty());
}

// Gives each test one scanned control on a point-to-point line. The control and conn pointers
// belong to the network and are set in SetUp, so they are valid only from there on.
class PointToPointE2E : public ControlNetworkE2E {
protected:
    void SetUp() override
    {
        Attach(drive, network);
        Counter scanned;
        network.Scan(&scanned);
        ASSERT_TRUE(drive.RunUntil([&] { return scanned.count > 0; }));
        ASSERT_EQ(network.GetControlCount(), 1u);
        control = network.GetControlAt(0);
        conn = control->GetConnection();
        // These differ from the 1000 ms and 255 retries of a reconnect, so the tests can tell the
        // temporary settings from the restored ones.
        conn->SetTimeOut(400);
        conn->SetRetries(2);
    }

    // Asks the control itself for its state: the tests find 1 after a shutdown and 0 after a
    // reset. Without an answer it returns 0xEE, which matches neither.
    std::uint8_t RunStatus()
    {
        ReadRecorder<QBChar> status;
        control->GetRunStatus().Read(conn, &status, false);
        EXPECT_TRUE(drive.RunUntil([&] { return !status.calls.empty(); }));
        return status.calls.empty() ? 0xEE : static_cast<std::uint8_t>(status.calls.back().value.m_value);
    }

    // Sees the connection as the caller of a mode step does, at the moment it is told.
    class StepCaller : public FunctionReturnBase {
    public:
        explicit StepCaller(PointToPointE2E& test) : m_test(test) {}
        // The settings are copied here because they change back when the reconnect ends. Reading
        // them from the connection after the wait could already find 400 and 2.
        void Invoke(std::uint32_t status, std::uint8_t result) override
        {
            calls.emplace_back(status, result);
            reconnecting = m_test.control->IsReconnecting();
            timeOut = m_test.conn->GetTimeOut();
            retries = m_test.conn->GetRetries();
        }
        std::vector<Result> calls;
        bool reconnecting = false;
        std::uint32_t timeOut = 0;
        std::uint8_t retries = 0;

    private:
        PointToPointE2E& m_test;
    };

    // A mode step that the control accepts: reconnect with 1000 ms and 255 retries, then the
    // connection's own settings again.
    void ExpectReconnectAfter(StepCaller& caller)
    {
        // The caller is told first and the reconnect ends later, so the two waits must keep this
        // order. The checks between them use the copies made in Invoke, not the live connection.
        ASSERT_TRUE(drive.RunUntil([&] { return !caller.calls.empty(); }));
        EXPECT_EQ(caller.calls.back(), (Result{1, 0}));
        EXPECT_TRUE(caller.reconnecting);
        EXPECT_EQ(caller.timeOut, 1000u);
        EXPECT_EQ(caller.retries, 255);
        // Waiting for this flag comes before reading the settings, since the connection gets its
        // own values back only with the end of the reconnect.
        ASSERT_TRUE(drive.RunUntil([&] { return !control->IsReconnecting(); }));
        EXPECT_EQ(conn->GetLinkState(), Connection::Connected);
        EXPECT_EQ(conn->GetTimeOut(), 400u);
        EXPECT_EQ(conn->GetRetries(), 2);
    }

    // Runs after each test of the fixture, so none of them may leave a device error behind, even
    // where the test body does not look.
    void TearDown() override { EXPECT_TRUE(drive.Errors().empty()); }

    SimLine drive{Values()};
    // Declared after the line, whose device it uses, so it is destroyed first.
    QBPointToPointNetwork network{&drive.Device(), &box};
    QBControl* control = nullptr;
    Connection* conn = nullptr;
};

TEST_F(PointToPointE2E, EveryActionRunsAndReturnsItsResultByte)
{
    FunctionRecorder caller;
    control->GetPing().Execute(conn, &caller, false);
    EXPECT_EQ(Await(drive, caller), (Result{1, 0}));
    control->GetSaveValues().Execute(conn, &caller, true);
    EXPECT_EQ(Await(drive, caller), (Result{1, 0}));

    // Programming asks for the I/O lock: refused without a reconnect.
    FunctionRecorder refused;
    control->RequestBeginProgrammingMode(0x1000, 0x1FFF, &refused, false);
    // Status 1 with result 0x01 means that the request was carried and answered, and the control
    // said no. Such a refusal must leave the connection as it is, so a plain recorder is enough
    // here.
    EXPECT_EQ(Await(drive, refused), (Result{1, 0x01}));
    EXPECT_FALSE(control->IsReconnecting());

    control->GetShutdown().Execute(conn, &caller, false);
    EXPECT_EQ(Await(drive, caller), (Result{1, 0}));
    // The state is read back from the control, since the shutdown's own result shows only that the
    // request was accepted.
    EXPECT_EQ(RunStatus(), 1);

    StepCaller reset(*this);
    // A reset breaks the link on success, so its end is the completed reconnect and not just the
    // caller's result. Only then can the run status be read again.
    control->RequestReset(&reset, false);
    ExpectReconnectAfter(reset);
    EXPECT_EQ(RunStatus(), 0);

    FunctionRecorder cleared;
    // An action object separate from the control's own members; it stays in scope until its answer
    // has been awaited.
    QBControl::DestroyAllTables destroyAll;
    destroyAll.Execute(conn, &cleared, false);
    EXPECT_EQ(Await(drive, cleared), (Result{1, 0}));

    FunctionRecorder ended;
    control->RequestEndProgrammingMode(&ended, false);
    EXPECT_EQ(Await(drive, ended), (Result{1, 0x02})); // not programming
}

TEST_F(PointToPointE2E, ProgramMemoryWrittenInChunksIsWhatTheControlHolds)
{
    FunctionRecorder caller;
    // A running control refuses programming with 0x01, as the test above shows, so it is shut down
    // before the mode is requested.
    control->GetShutdown().Execute(conn, &caller, false);
    EXPECT_EQ(Await(drive, caller), (Result{1, 0}));
    StepCaller begun(*this);
    constexpr std::uint32_t kStart = 0x00012000;
    Bytes image(1000);
    // The values count up from 7 and wrap from 255 to 0. With blocks of 249 bytes the blocks start
    // with 7, 0, 249, 242 and 235, so a block written to another block's place would be noticed.
    std::iota(image.begin(), image.end(), std::uint8_t{7});
    // The end address is inclusive: 1000 bytes from 0x00012000 end at 0x000123E7, hence the minus
    // one.
    control->RequestBeginProgrammingMode(kStart, kStart + static_cast<std::uint32_t>(image.size()) - 1, &begun, false);
    ExpectReconnectAfter(begun);

    // The largest block the control's message takes: 256 - 7 bytes.
    const std::size_t chunk = conn->GetMaxMessage() - 7u;
    try {
        // One byte over the limit is refused by an exception before the loop starts, and the
        // memory must still be free for the first real block.
        control->GetProgramMemory().Write(kStart, std::span(image.data(), chunk + 1), &caller, false);
        ADD_FAILURE() << "a block one byte too long was taken";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37015u);
    }
    std::size_t blocks = 0;
    for (std::size_t at = 0; at < image.size(); at += chunk, ++blocks) {
        // The last block takes what is left: four blocks of 249 bytes cover 996, and the fifth
        // carries the remaining 4.
        const std::size_t n = std::min(chunk, image.size() - at);
        QBAddress address;
        address.m_value = kStart + static_cast<std::uint32_t>(at);
        control->GetProgramMemory().Write(address, std::span(image.data() + at, n), &caller, false);
        // Each block is awaited before the next is written, because a write during another one is
        // turned away at once with {0, 0}.
        ASSERT_EQ(Await(drive, caller), (Result{1, 0})) << "block at " << at;
    }
    EXPECT_EQ(blocks, 5u);

    StepCaller ended(*this);
    control->RequestEndProgrammingMode(&ended, false);
    // Leaving the mode also makes the connection reconnect, so the read requests below must wait
    // until it is back.
    ExpectReconnectAfter(ended);

    // Read back what the simulated control holds, one byte before and after the image included.
    Bytes held;
    // Covers 1 + 1000 + 1 = 1002 bytes: five reads of 200 and a last one of 2. The upper bound is
    // exclusive, which is why one is added to the end of the image.
    for (std::uint32_t at = kStart - 1; at < kStart + image.size() + 1; at += 200) {
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(200, kStart + image.size() + 1 - at));
        testsupport::ExchangeRecord read(ByteStream(0x46).AppendDword(at).AppendWord(n));
        read.SubmitTo(*conn);
        ASSERT_TRUE(drive.RunUntil([&] { return read.Done(); }));
        // A reply holds one status byte in front of the n bytes asked for, so it is n + 1 long and
        // the copy below starts at its second byte.
        ASSERT_EQ(read.Reply().size(), n + 1u);
        EXPECT_EQ(read.Reply()[0], 0x00);
        held.insert(held.end(), read.Reply().begin() + 1, read.Reply().end());
    }
    // The 0xFF on both sides are the neighbours that were never written. They show that no block
    // ran over either end of the image.
    Bytes expected{0xFF};
    expected.insert(expected.end(), image.begin(), image.end());
    expected.push_back(0xFF);
    EXPECT_EQ(held, expected);
}

TEST_F(PointToPointE2E, ModeStepsAreRefusedWhileRequestsAreQueued)
{
    FunctionRecorder pinged;
    // The line is not run after these two requests, so both are still queued when the mode steps
    // are tried.
    control->GetPing().Execute(conn, &pinged, false);
    control->GetSaveValues().Execute(conn, &pinged, false);
    FunctionRecorder never;
    // The plus sign turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one list.
    for (auto step : {+[](QBControl&c, FunctionReturnBase*f) { c.RequestReset(f, false); },
                      +[](QBControl&c, FunctionReturnBase*f) { c.RequestBeginProgrammingMode(0, 15, f, false); },
                      +[](QBControl&c, FunctionReturnBase*f) { c.RequestEndProgrammingMode(f, true); }}) {
        try {
            // The refusal is an exception out of the request itself, so the caller object must not
            // be told as well; its empty list is checked once the line is quiet.
            step(*control, &never);
            ADD_FAILURE() << "accepted while requests are queued";
        } catch (const NetException& e) {
            EXPECT_EQ(e.GetMessageId(), 37062u);
        }
    }
    ASSERT_TRUE(drive.RunUntil([&] { return pinged.calls.size() == 2; }));
    // The refused steps must not disturb the queue: both earlier requests still end with success.
    EXPECT_EQ(pinged.calls, (std::vector<Result>{{1, 0}, {1, 0}}));
    drive.Settle();
    EXPECT_TRUE(never.calls.empty());
    EXPECT_FALSE(control->IsReconnecting());
    EXPECT_EQ(RunStatus(), 0); // no reset reached the control either way
}

TEST_F(ControlNetworkE2E, LinkFailureBoxAnswersActOnTheConnectionTheyNamed)
{
    // Data requests 1 and 2 clear the two controls' tables, 3 and 4 read their identifiers; 5-8
    // are lost: the ping to [4] and its resend, then the ping to [1] and its resend.
    SimLine drive(sim::Multidrop({1, 4}) + Values() + sim::Args{"--silent=5,6,7,8"});
    QBMultidropNetwork network(&drive.Device(), &box);
    Attach(drive, network);
    Counter scanned;
    network.Scan(&scanned);
    ASSERT_TRUE(drive.RunUntil([&] { return scanned.count > 0; }));
    ASSERT_EQ(network.GetControlCount(), 2u);
    QBControl& first = *network.GetControlAt(0);  // [1]
    QBControl& second = *network.GetControlAt(1); // [4]
    // Reading the identifiers supplies the names shown in the box captions. It also brings the
    // data requests to 4, so the next ping is number 5, the first one lost. An added request
    // before this point would shift the silence onto the wrong exchange.
    for (QBControl* control : {&first, &second}) {
        ReadRecorder<QBString> id;
        control->ReadControlID(&id);
        ASSERT_TRUE(drive.RunUntil([&] { return !id.calls.empty(); }));
    }

    FunctionRecorder firstPing, secondPing;
    // The second control is pinged first, so that the order of the failures differs from the order
    // in the network's list.
    second.GetPing().Execute(second.GetConnection(), &secondPing, false);
    ASSERT_TRUE(drive.RunUntil([&] { return screen.OpenCount() == 1; }));
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: PUMP[4]");
    EXPECT_EQ(screen.Open().text, "The control did not reply to the last request.");
    first.GetPing().Execute(first.GetConnection(), &firstPing, false);
    // The first box is still open, so the second failure can be seen only by its connection having
    // stopped.
    ASSERT_TRUE(drive.RunUntil([&] { return first.GetConnection()->GetMode() == Connection::Stopped; }));
    EXPECT_EQ(screen.OpenCount(), 1u); // the second report waits for the first box
    // The pending count includes the box on the screen: one is open and one waits behind it.
    EXPECT_EQ(box.PendingCount(), 2u);

    // Retry on the box for [4] resumes [4], not the first stopped connection of the list.
    ASSERT_TRUE(screen.Press(IDRETRY));
    // The retry sends the stopped ping again, now past the four silenced requests. Its caller
    // hears one success and nothing of the failure before it.
    EXPECT_EQ(Await(drive, secondPing), (Result{1, 0}));
    EXPECT_EQ(first.GetConnection()->GetMode(), Connection::Stopped);
    EXPECT_TRUE(firstPing.calls.empty());

    // Cancel on the box for [1] gives up [1] only.
    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: PUMP[1]");
    ASSERT_TRUE(screen.Press(IDCANCEL));
    // Cancel ends the request inside Press: the line is not run in between, and the caller is told
    // status 2 at once.
    EXPECT_EQ(firstPing.calls, (std::vector<Result>{{2, 0}}));
    EXPECT_EQ(first.GetConnection()->GetMode(), Connection::Aborted);
    // Only the connection that was given up is reported as failed; the one that was stopped and
    // then retried is not.
    EXPECT_EQ(sink.failed, std::vector<Connection*>{first.GetConnection()});
    // A new ping to [4] shows that giving up [1] left the shared line usable for the other
    // control.
    second.GetPing().Execute(second.GetConnection(), &secondPing, false);
    EXPECT_EQ(Await(drive, secondPing), (Result{1, 0}));
    EXPECT_EQ(screen.OpenCount(), 0u);
    EXPECT_TRUE(drive.Errors().empty());
}

} // namespace
