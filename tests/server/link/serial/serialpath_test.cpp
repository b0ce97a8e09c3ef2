// The network manager on the serial path: what one event's handling writes, and what an error event
// does to input already buffered.

#include "server/link/core/netexception.h"
#include "server/link/net/multidropnet.h"
#include "server/link/net/pointtopointnet.h"
#include "tests/server/link/core/memory_streambuf.h"
#include "tests/server/link/net/endtoend_fixture.h"
#include "tests/server/link/net/scripted_line.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace linktest {
namespace {

using namespace std::chrono_literals;

struct Owner {
    explicit Owner(std::uint8_t n) : done(this, &Owner::Done), exchange(ByteStream(0x21).AppendByte(n), &done) {}
    void Done() { ++completions; }
    NotifyEvent<Owner> done;
    Exchange exchange;
    int completions = 0;
};

// A point-to-point manager on in-memory streams, connected with the given window.
class InMemoryLine {
public:
    explicit InMemoryLine(std::uint8_t window)
    {
        net.UseStreams(&rx, &tx);
        net.SetConnection(std::make_unique<PointToPointConnection>(&net));
        net.GetConnection()->Connect(nullptr);
        Feed(ConnectReply(window, 256));
    }
    // Hands one frame to the manager as an input event would.
    void Feed(const Bytes& frame)
    {
        rx.Feed(frame);
        net.OnCommEvent(comm::EV_RXCHAR);
    }
    int Frames() const { return tx.Syncs(); }

    MemoryStreamBuf rx, tx;
    PointToPointNet net;
};

TEST(SerialPathPump, AReplyThatFreesTheWindowGetsItFilledInItsOwnHandling)
{
    struct Case {
        std::uint8_t window;
        int queued;
        int afterFirstReply; // frames the first reply's handling writes
    };
    const Case cases[] = {{1, 5, 1}, {3, 5, 3}, {3, 2, 2}, {8, 12, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE("W=" + std::to_string(c.window) + " queued " + std::to_string(c.queued));
        InMemoryLine line(c.window);
        ASSERT_EQ(line.net.GetConnection()->GetLinkState(), Connection::Connected);
        std::vector<std::unique_ptr<Owner>> owners;
        for (int i = 0; i <= c.queued; ++i) {
            owners.push_back(std::make_unique<Owner>(static_cast<std::uint8_t>(i)));
            line.net.GetConnection()->Submit(&owners.back()->exchange, false);
        }
        // Submit writes only onto an idle line: the first request alone is out.
        const int before = line.Frames();
        ASSERT_EQ(line.net.GetConnection()->GetInFlightCount(), 1u);
        line.Feed(Reply(1, {0x00}));
        EXPECT_EQ(owners[0]->completions, 1);
        EXPECT_EQ(line.Frames() - before, c.afterFirstReply);
        EXPECT_EQ(line.net.GetConnection()->GetInFlightCount(), static_cast<std::size_t>(c.afterFirstReply));
    }
}

TEST(SerialPathPump, MalformedConnectReplyStillSendsWhatIsQueued)
{
    MemoryStreamBuf rx, tx;
    PointToPointNet net;
    net.UseStreams(&rx, &tx);
    net.SetConnection(std::make_unique<PointToPointConnection>(&net));
    Connection* c = net.GetConnection();
    c->Connect(nullptr);
    Owner waiting(7);
    c->Submit(&waiting.exchange, false); // queued behind the connect request
    const int before = tx.Syncs();
    rx.Feed(ConnectReply(0, 256)); // no usable window
    try {
        net.OnCommEvent(comm::EV_RXCHAR);
        ADD_FAILURE() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37014u);
    }
    EXPECT_EQ(tx.Syncs() - before, 1) << "the queued request waits for an unrelated trigger";
    EXPECT_EQ(c->GetQueuedCount(), 0u);
}

class SerialPathLine : public LineTest {};

TEST_F(SerialPathLine, ErrorEventWithInputBufferedRaisesAndLeavesTheInputUnparsed)
{
    auto& n = Start<PointToPointNet>({});
    ScanPointToPoint(n);
    Connection* c = n.GetConnection();
    ASSERT_NE(c, nullptr);
    // The reply is in the device, not yet handled: no messages run while it arrives.
    ExchangeRecord& call = Submit(c, Echo(4));
    for (int i = 0; i < 10000 && Device().InputQueued() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(Device().InputQueued(), 0u);
    try {
        n.OnCommEvent(comm::EV_ERR | comm::EV_RXCHAR);
        ADD_FAILURE() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37008u);
    }
    EXPECT_EQ(call.completions, 0) << "the buffered reply was parsed despite the error";
    EXPECT_EQ(n.GetReceivePacket().GetState(), 0u);
    // The line goes on.
    ExchangeRecord& next = Submit(c, Echo(5));
    Elapse(Connection::DefaultTimeOut, 3);
    ASSERT_TRUE(PumpUntil([&] { return next.completions == 1; }));
}

} // namespace
} // namespace linktest

namespace linktest {
namespace {

// Controls on an in-memory multidrop line that answer every frame at once; each reply is handed
// back right away, so every pump comes from a reply's handling.
class EchoingDrop : public RequestReader {
public:
    std::set<int> addresses;
    std::vector<int> sentTo;
    std::vector<Bytes> replies;

protected:
    void Receive(const simctl::Frame& p) override
    {
        const int address = p.address.value_or(0) & 0x0F;
        if (!addresses.count(address))
            return;
        if (p.Kind() == 1) {
            replies.push_back(ConnectReply(1, 256, address));
            return;
        }
        sentTo.push_back(address);
        replies.push_back(Reply(p.Sequence(), {0x00}, address));
    }
};

// The pump that takes the line counts as the turn's first, also when the turn begins in the
// hand-over walk.
TEST(SerialPathMultidrop, ATurnIsTenPumpsAndComesBackWhenTheOthersHaveNothing)
{
    MultidropNet net;
    EchoingDrop line;
    line.addresses = {2, 5};
    MemoryStreamBuf rx;
    net.UseStreams(&rx, &line);
    auto deliver = [&] {
        for (int i = 0; i < 100000 && !line.replies.empty(); ++i) {
            auto frames = std::move(line.replies);
            line.replies.clear();
            for (auto& f : frames)
                rx.Feed(f);
            while (net.ReceiveFrame()) {
            }
        }
    };
    struct Watch {
        int done = 0;
        void On(MultidropNet*) { ++done; }
    } watch;
    MultidropScanDoneDispatchTemplate<Watch> scanDone(&watch, &Watch::On);
    net.Scan(&scanDone);
    for (int i = 0; i < 40 && !watch.done; ++i) {
        deliver();
        net.Tick(1500);
    }
    ASSERT_EQ(net.GetConnectionCount(), 2u);

    std::vector<std::unique_ptr<Owner>> owners;
    auto queue = [&](std::size_t at, int count) {
        for (int i = 0; i < count; ++i) {
            owners.push_back(std::make_unique<Owner>(static_cast<std::uint8_t>(i)));
            net.GetConnectionAt(at)->Submit(&owners.back()->exchange, false);
        }
    };
    // Both busy: the line changes hands after each turn of ten.
    queue(0, 30);
    queue(1, 30);
    deliver();
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < line.sentTo.size(); ++i) {
        if (i == 0 || line.sentTo[i] != line.sentTo[i - 1])
            runs.push_back(0);
        ++runs.back();
    }
    ASSERT_GE(runs.size(), 4u);
    for (std::size_t r = 1; r + 1 < runs.size(); ++r)
        EXPECT_EQ(runs[r], 10u) << "turn " << r;

    // One busy: after its ten it gets the next turn and goes on to the end.
    line.sentTo.clear();
    queue(0, 25);
    deliver();
    EXPECT_EQ(line.sentTo, std::vector<int>(25, 2));
    for (auto& o : owners)
        EXPECT_EQ(o->completions, 1);
}

} // namespace
} // namespace linktest
