/*
 * Drives the point-to-point and multidrop managers end to end against a simulated control whose
 * options set the window, the reply order and the faults. A test starts a line and scans it,
 * because the connection comes from the scan. It then submits exchanges through the fixture and
 * pumps the message loop until their records show completions. Replies, completion order and the
 * connection's counters are compared at the end. Link time passes only through Elapse, so a test
 * decides when a missing reply times out.
 */
#include "tests/server/link/net/endtoend_fixture.h"
#include "tests/server/link/net/scripted_line.h"

#include "platform/comm/commtypes.h"

#include <thread>

namespace linktest {
namespace {

class PointToPointLine : public LineTest {};
class MultidropLine : public LineTest {};

TEST_F(PointToPointLine, ConnectsAndExchangesInOrderForEachWindow)
{
    for (unsigned window : {1u, 3u}) {
        SCOPED_TRACE("W=" + std::to_string(window));
        // The second pass runs in the same fixture object, so without this calls[i] and order[i]
        // would still point at the first window's records.
        TearDownLine();
        auto& n = Start<PointToPointNet>(sim::Window(window));
        ScanPointToPoint(n);
        Connection* c = n.GetConnection();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetWindow(), window);
        // Window 3 gives modulus 6, so the 40 requests below take the sequence numbers round
        // several times.
        EXPECT_EQ(c->GetModulus(), 2 * window);
        for (int i = 0; i < 40; ++i)
            Submit(c, Echo(i, static_cast<std::size_t>(i % 7)));
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(order[i], calls[i].get()) << "completed out of order at " << i;
            EXPECT_EQ(calls[i]->reply, EchoReply(Echo(static_cast<int>(i), i % 7)));
        }
        // Counter 0 counts data transmissions, resends included, and leaves out the connect
        // exchange. The other three stay 0 on a clean line; the fault tests below raise them for
        // garbled replies, refusals and time-outs, in that order.
        EXPECT_EQ(Counters(c), (std::vector<std::uint32_t>{40, 0, 0, 0}));
        EXPECT_EQ(c->GetCredit(), c->GetMaxMessage());
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(PointToPointLine, RequestOfTheMaximumSizePassesOneMoreRaises)
{
    auto& n = Start<PointToPointNet>(sim::Size(64));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetMaxMessage(), 64);
    // The code byte, two id bytes and 61 extra bytes make exactly 64. The 62 extra bytes further
    // down make 65, which Submit refuses by raising; Guard collects that error, and the request
    // must not stay pending.
    ExchangeRecord& exact = Submit(c, Echo(1, 61));
    ASSERT_EQ(exact.exchange.GetSize(), 64u);
    ASSERT_TRUE(PumpUntil([&] { return exact.completions == 1; }));
    EXPECT_EQ(exact.reply, EchoReply(Echo(1, 61)));
    Submit(c, Echo(2, 62));
    EXPECT_EQ(Errors(), (std::vector<std::uint32_t>{37015}));
    EXPECT_FALSE(c->HasPendingExchanges());
}

TEST_F(PointToPointLine, RepliesSentBackwardsCompleteInSendOrder)
{
    auto& n = Start<PointToPointNet>(sim::Window(3) + sim::Reorder(2000));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    for (int i = 1; i <= 3; ++i)
        Submit(c, Echo(i));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
    ASSERT_EQ(order.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(order[i], calls[i].get());
        EXPECT_EQ(calls[i]->reply, EchoReply(Echo(i + 1)));
    }
    EXPECT_EQ(c->GetMode(), Connection::Running);
    // Three first transmissions and one resend make 4. Reply 2 also overtakes request 1 but must
    // not cause a second resend.
    EXPECT_EQ(Counters(c)[0], 4u) << "request 1 is resent once when reply 3 comes first";
}

TEST_F(PointToPointLine, GarbledReplyIsResentAndActedOnOnce)
{
    auto& n = Start<PointToPointNet>(sim::Garble("1"));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    // A counter request shows how often the control acted. An echo would read the same after being
    // carried out twice.
    ExchangeRecord& counter = Submit(c, {sim::code::Counter});
    ASSERT_TRUE(PumpUntil([&] { return counter.completions == 1; }));
    // The number follows the 00 byte, high byte first. It is 1 although the request was sent
    // twice; a repeated action would give 2.
    EXPECT_EQ(counter.reply, (Bytes{0x00, 0, 0, 0, 1}));
    EXPECT_EQ(Counters(c), (std::vector<std::uint32_t>{2, 1, 0, 0}));
}

TEST_F(PointToPointLine, NegativeAllWithThreeInFlightResendsAllThree)
{
    // Replies 1 and 2 are held back so that all three are in flight when 3 is refused for all.
    auto& n = Start<PointToPointNet>(sim::Window(3) + sim::Delay(300, "1,2") + sim::NakAll("3"));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    for (int i = 1; i <= 3; ++i)
        Submit(c, Echo(i));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
    // The one refusal is counted once for each of the three requests in flight.
    EXPECT_EQ(Counters(c)[2], 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(calls[i]->reply, EchoReply(Echo(i + 1)));
    EXPECT_EQ(c->GetMode(), Connection::Running);
}

TEST_F(PointToPointLine, SilentControlIsRetriedThenReportedOnce)
{
    // The control still answers the connect request, so the scan yields a connection; its silence
    // starts with the first data request.
    auto& n = Start<PointToPointNet>(sim::SilentFrom(1));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    struct Errors {
        void On(Connection*, Exchange* e)
        {
            ++count;
            state = e->GetState();
        }
        int count = 0;
        std::uint32_t state = 0;
    } seen;
    ConnectionErrorDispatch<Errors> onError(&seen, &Errors::On);
    c->SetErrorCallback(&onError);
    ExchangeRecord& call = Submit(c, Echo(1));
    // The first time-out resends and the second stops the connection, hence two transmissions and
    // two time-outs in the counters. The remaining two periods show that a stopped connection
    // neither sends nor reports again.
    Elapse(Connection::DefaultTimeOut, 4);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.state, Exchange::Queued);
    EXPECT_EQ(c->GetMode(), Connection::Stopped);
    EXPECT_EQ(Counters(c), (std::vector<std::uint32_t>{2, 0, 0, 2}));
    EXPECT_EQ(call.completions, 0);
    // Stopping leaves the request queued and uncompleted, so the owner can still choose between
    // Retry and Abort. Abort completes it without a reply, which is why its state is still Queued
    // and not Replied.
    c->Abort();
    EXPECT_EQ(call.completions, 1);
    EXPECT_EQ(call.state, Exchange::Queued);
}

TEST_F(PointToPointLine, ScanOfASilentLineEndsWithoutAConnection)
{
    auto& n = Start<PointToPointNet>(sim::Mute());
    ScanPointToPoint(n);
    EXPECT_EQ(n.GetConnection(), nullptr);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PointToPointLine, ConnectReplyWithAnUnusableWindowFailsTheScan)
{
    for (unsigned window : {0u, 9u, 16u}) {
        SCOPED_TRACE("W=" + std::to_string(window));
        TearDownLine();
        auto& n = Start<PointToPointNet>(sim::Window(window));
        ScanPointToPoint(n);
        EXPECT_EQ(n.GetConnection(), nullptr);
        EXPECT_EQ(Errors(), (std::vector<std::uint32_t>{37014}));
        // State 0 means the receive packet is back at its start, so nothing of the rejected
        // connect reply can run into a later frame.
        EXPECT_EQ(n.GetReceivePacket().GetState(), 0u);
    }
}

TEST_F(PointToPointLine, ErrorEventRaisesTheDeviceErrorAndDoesNotParse)
{
    auto& n = Start<PointToPointNet>({});
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    try {
        // Called directly and not through Guard, so the exception reaches this test. With both
        // bits set the error must win, and the receive bit must not start a parse.
        n.OnCommEvent(comm::EV_ERR | comm::EV_RXCHAR);
        ADD_FAILURE() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37008u);
    }
    EXPECT_EQ(n.GetReceivePacket().GetState(), 0u);
    // The line still works afterwards.
    ExchangeRecord& call = Submit(c, Echo(9));
    ASSERT_TRUE(PumpUntil([&] { return call.completions == 1; }));
}

TEST_F(PointToPointLine, SecondBufferedFrameIsLeftToAFollowUpMessage)
{
    auto& n = Start<PointToPointNet>(sim::Window(3));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    // Two requests out without running the loop, then both replies wait in the device.
    ExchangeRecord& first = Submit(c, Echo(1));
    ExchangeRecord& second = Submit(c, Echo(2));
    // Pumped by hand, since the device events that would otherwise drive the manager need the
    // message loop, which must not run yet.
    n.Pump();
    const std::size_t both = Reply(1, EchoReply(Echo(1))).size() + Reply(2, EchoReply(Echo(2))).size();
    // Sleeps instead of pumping: a dispatched receive event would consume the first reply before
    // both are waiting. The wait gives up after 2000 sleeps of at least 1 ms.
    for (int i = 0; i < 2000 && Device().InputQueued() < both; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(Device().InputQueued(), both);
    n.OnCommEvent(comm::EV_RXCHAR);
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(second.completions, 0) << "one frame per message";
    bool followUp = false;
    win::MSG m;
    while (win::PeekMessage(&m, Device().GetEventWindow(), win::WM_APP, win::WM_APP, win::PM_REMOVE)) {
        if (m.wParam == comm::EV_RXCHAR && m.lParam == 0)
            followUp = true;
        win::DispatchMessage(&m);
    }
    EXPECT_TRUE(followUp);
    EXPECT_EQ(second.completions, 1);
    EXPECT_EQ(second.reply, EchoReply(Echo(2)));
}

TEST_F(MultidropLine, ScanFindsExactlyTheAnsweringAddressesAndServesThemInTurns)
{
    auto& n = Start<MultidropNet>(sim::Multidrop({2, 5}) + sim::Window(2));
    ScanMultidrop(n);
    ASSERT_EQ(n.GetConnectionCount(), 2u);
    EXPECT_EQ(n.GetConnectionAt(0)->GetAddress(), 2);
    EXPECT_EQ(n.GetConnectionAt(1)->GetAddress(), 5);
    EXPECT_EQ(n.GetConnectionAt(1)->GetName(), "[5]");
    for (int i = 0; i < 30; ++i)
        Submit(n.GetConnectionAt(static_cast<std::size_t>(i % 2)), Echo(i));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
    // Only each reply is matched to its request; completion order across the two controls is not
    // checked. Even indexes went to address 2 and odd ones to 5, which gives the 15 transmissions
    // each below.
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i]->reply, EchoReply(Echo(static_cast<int>(i))));
    for (std::size_t a = 0; a < 2; ++a)
        EXPECT_EQ(Counters(n.GetConnectionAt(a)), (std::vector<std::uint32_t>{15, 0, 0, 0}));
    EXPECT_TRUE(Errors().empty());
}

// Every submitted exchange either completes with its own reply or is reported failed; none is
// lost, none completes twice, none is acted on twice (the counter request shows it).
TEST_F(PointToPointLine, FaultSoakLosesNothing)
{
    const struct {
        const char* name;
        unsigned window;
        sim::Args faults;
    } cases[] = {
        {"lost, garbled and refused, W 1", 1,
         sim::Drop("rate:0.08") + sim::Garble("rate:0.08") + sim::Nak("rate:0.08") + sim::NakAll("rate:0.05")},
        {"lost and garbled, W 3", 3, sim::Drop("rate:0.1") + sim::Garble("rate:0.1")},
        {"lost, garbled and refused, W 3", 3,
         sim::Drop("rate:0.08") + sim::Garble("rate:0.08") + sim::Nak("rate:0.08") + sim::NakAll("rate:0.05")},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        TearDownLine();
        auto& n = Start<PointToPointNet>(sim::Window(f.window) + sim::Seed(11) + f.faults);
        ScanPointToPoint(n);
        Connection* c = n.GetConnection();
        ASSERT_NE(c, nullptr);
        struct Errors {
            void On(Connection*, Exchange*) { ++count; }
            int count = 0;
        } seen;
        ConnectionErrorDispatch<Errors> onError(&seen, &Errors::On);
        c->SetErrorCallback(&onError);
        const int total = 120;
        for (int i = 0; i < total; ++i)
            Submit(c, i % 3 == 0 ? Bytes{sim::code::Counter} : Echo(i));
        // Each round first gives replies already under way 30 ms to arrive. A stopped connection
        // sends nothing until Retry, and a running one needs a time-out to replace a lost frame.
        // The round limit turns a stall into a failed assertion instead of a hang.
        for (int round = 0; round < 400 && !AllDone(); ++round) {
            PumpUntil([&] { return AllDone(); }, std::chrono::milliseconds(30));
            if (c->GetMode() == Connection::Stopped)
                c->Retry(); // the user answers Retry
            else if (!AllDone())
                Elapse(Connection::DefaultTimeOut); // only a reply that is not coming times out
        }
        ASSERT_TRUE(AllDone());
        std::uint32_t counted = 0;
        for (int i = 0; i < total; ++i) {
            ExchangeRecord& call = *calls[static_cast<std::size_t>(i)];
            EXPECT_EQ(call.completions, 1) << i;
            EXPECT_EQ(order[static_cast<std::size_t>(i)], &call) << "completion order at " << i;
            if (i % 3 == 0) {
                ++counted;
                // Indexes 0, 3, 6 and so on are counter requests, so index 6 must read 3. A
                // request acted on twice would shift all later numbers. There are 40 of them, so
                // the low byte is enough.
                EXPECT_EQ(call.reply, (Bytes{0x00, 0, 0, 0, static_cast<std::uint8_t>(counted)})) << i;
            } else {
                EXPECT_EQ(call.reply, EchoReply(Echo(i))) << i;
            }
        }
        const auto k = Counters(c);
        EXPECT_GT(k[0], static_cast<std::uint32_t>(total)) << "the faults made resends";
        // Resends and failed attempts must give back all the credit they took, or the connection
        // would slowly run dry.
        EXPECT_EQ(c->GetCredit(), c->GetMaxMessage());
    }
}

// The same soak with the connection giving up: every exchange ends exactly once, replied or failed.
TEST_F(PointToPointLine, FaultSoakWithAbortFailsTheRestOnce)
{
    auto& n = Start<PointToPointNet>(sim::Window(3) + sim::Seed(5) + sim::Drop("rate:0.3"));
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 60; ++i)
        Submit(c, Echo(i));
    for (int round = 0; round < 200 && !AllDone(); ++round) {
        PumpUntil([&] { return AllDone(); }, std::chrono::milliseconds(20));
        // Abort ends all exchanges still open, so the loop finishes after it. The Running test
        // below keeps time from being advanced on an aborted connection.
        if (c->GetMode() == Connection::Stopped)
            c->Abort();
        else if (c->GetMode() == Connection::Running && !AllDone())
            Elapse(Connection::DefaultTimeOut);
    }
    ASSERT_TRUE(AllDone());
    int failed = 0;
    for (int i = 0; i < 60; ++i) {
        ExchangeRecord& call = *calls[static_cast<std::size_t>(i)];
        EXPECT_EQ(call.completions, 1) << i;
        // An echo reply has at least three bytes, so an empty one marks a failed exchange.
        if (call.reply.empty())
            ++failed;
        else
            EXPECT_EQ(call.reply, EchoReply(Echo(i))) << i;
    }
    // Without a failure the connection never gave up, and the test would have shown nothing about
    // Abort.
    EXPECT_GT(failed, 0);
    EXPECT_EQ(c->GetMode(), Connection::Aborted);
}

} // namespace
} // namespace linktest
