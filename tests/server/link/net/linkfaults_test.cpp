// The link engine under faults that once lost requests, stalled the line or completed a request with
// a reply that was not its own.
#include "server/link/net/multidropnet.h"
#include "tests/server/link/core/memory_streambuf.h"
#include "tests/server/link/net/faultrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace linktest {
namespace {

Bytes Echo(int id) { return {0xE0, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)}; }

std::vector<std::unique_ptr<Asker>> MakeRequests(int n, int first = 1)
{
    std::vector<std::unique_ptr<Asker>> rs;
    for (int i = 0; i < n; ++i)
        rs.push_back(std::make_unique<Asker>(Echo(first + i)));
    return rs;
}

// ---- completions that submit ---------------------------------------------------------------------

TEST(ConnectionFaults, RequestSubmittedFromACompletionIsSent)
{
    const struct {
        const char* name;
        std::vector<int> answerOrder; // indexes into what was sent
        int submitter;                // whose completion submits the third request
    } cases[] = {
        {"the oldest completes", {0}, 0},
        {"a held reply is drained", {1, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNet net;
        Connection& conn = net.Connected(3);
        auto rs = MakeRequests(3);
        rs[c.submitter]->then = [&] { conn.Submit(&rs[2]->exchange, false); };
        conn.Submit(&rs[0]->exchange, false);
        conn.Submit(&rs[1]->exchange, false);
        net.PumpFree();
        ASSERT_EQ(net.peer.sent.size(), 2u);
        const auto first = net.peer.sent; // a held reply resends the oldest: answer the originals
        for (int i : c.answerOrder)
            net.Deliver(RecordingPeer::EchoOf(first[i]));
        ASSERT_EQ(rs[c.submitter]->completions, 1);
        ASSERT_FALSE(net.peer.sent.empty());
        EXPECT_EQ(net.peer.sent.back().data, rs[2]->bytes) << "the request submitted in a completion waits unsent";
        for (int i = 0; i < 2; ++i)
            if (std::ranges::find(c.answerOrder, i) == c.answerOrder.end())
                net.Deliver(RecordingPeer::EchoOf(first[i]));
        net.Deliver(RecordingPeer::EchoOf(net.peer.sent.back()));
        EXPECT_EQ(rs[2]->completions, 1);
        EXPECT_EQ(rs[2]->reply, RecordingPeer::EchoData(rs[2]->bytes));
    }
}

// ---- giving up a connection ----------------------------------------------------------------------

TEST(ConnectionFaults, AbortFailsARequestWhoseReplyWasHeldOutOfOrder)
{
    for (std::uint8_t window : {2, 3}) {
        SCOPED_TRACE("W=" + std::to_string(window));
        RecordingNet net;
        Connection& conn = net.Connected(window);
        auto rs = MakeRequests(window + 1); // one more than the window stays queued
        for (auto& r : rs)
            conn.Submit(&r->exchange, false);
        net.PumpFree();
        ASSERT_EQ(net.peer.sent.size(), window);
        net.Deliver(RecordingPeer::EchoOf(net.peer.sent[1])); // held; the oldest is resent
        ASSERT_EQ(rs[1]->exchange.GetState(), Exchange::Replied);
        net.Tick(Connection::DefaultTimeOut); // the oldest runs out of retries
        ASSERT_EQ(conn.GetMode(), Connection::Stopped);
        conn.Abort(); // the user cancelled
        for (std::size_t i = 0; i < rs.size(); ++i) {
            EXPECT_EQ(rs[i]->completions, 1) << i;
            EXPECT_EQ(rs[i]->status, ReturnStatus::Failed) << "request " << i << " state " << rs[i]->state;
            EXPECT_TRUE(rs[i]->reply.empty()) << i;
        }
        EXPECT_FALSE(conn.HasPendingExchanges());
    }
}

// ---- sequence numbers and late duplicates --------------------------------------------------------

// The control answers every transmission, newest first; the overtaking replies make the master
// resend its oldest request, and the control's second answer to that resend comes late: when the
// number has come round again (reused) or when nothing else is left. With `neverLate` the second
// answer never comes and only its time-out frees the number.
void RunNewestFirst(std::uint8_t window, bool neverLate)
{
    RecordingNet net;
    Connection& conn = net.Connected(window);
    auto rs = MakeRequests(6 * window);
    for (auto& r : rs)
        conn.Submit(&r->exchange, false);
    net.PumpFree();
    ASSERT_EQ(net.peer.sent.size(), window);
    std::size_t answered = 0;
    int lateIndex = -1; // the resend of the first request
    bool lateDone = false;
    for (int round = 0; round < 400; ++round) {
        auto& sent = net.peer.sent;
        if (lateIndex < 0) {
            for (std::size_t i = window; i < sent.size(); ++i)
                if (sent[i].sequence == sent[0].sequence && sent[i].data == sent[0].data) {
                    lateIndex = static_cast<int>(i);
                    break;
                }
        }
        bool reused = false;
        for (std::size_t i = lateIndex < 0 ? sent.size() : lateIndex + 1; i < sent.size(); ++i)
            reused |= sent[i].sequence == sent[0].sequence;
        std::vector<Bytes> batch;
        for (std::size_t i = answered; i < sent.size(); ++i)
            if (static_cast<int>(i) != lateIndex)
                batch.push_back(RecordingPeer::EchoOf(sent[i]));
        if (lateIndex >= 0 && !lateDone && (reused || batch.empty())) {
            lateDone = true;
            if (neverLate)
                net.Tick(Connection::DefaultTimeOut);
            else
                net.Deliver(RecordingPeer::EchoOf(sent[lateIndex]));
            net.PumpFree();
            continue;
        }
        if (batch.empty()) {
            if (std::all_of(rs.begin(), rs.end(), [](auto& r) { return r->completions > 0; }))
                break;
            net.Tick(Connection::DefaultTimeOut); // nothing answered: let time-outs resend
        }
        answered = sent.size();
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            net.Deliver(*it);
        if (conn.GetMode() == Connection::Stopped)
            conn.Retry(); // the user answered Retry
        net.PumpFree();
    }
    ASSERT_GE(lateIndex, 0) << "the scenario never resent the first request";
    for (std::size_t i = 0; i < rs.size(); ++i) {
        ASSERT_EQ(rs[i]->completions, 1) << "request " << i;
        ASSERT_EQ(rs[i]->state, Exchange::Replied) << "request " << i;
        EXPECT_EQ(rs[i]->reply, RecordingPeer::EchoData(rs[i]->bytes)) << "request " << i << " got another's reply";
    }
    EXPECT_EQ(conn.GetHeldSequenceCount(), 0u);
}

TEST(ConnectionFaults, LateDuplicateReplyNeverCompletesANewerRequest)
{
    const struct {
        std::uint8_t window;
        bool neverLate;
    } cases[] = {{3, false}, {3, true}, {8, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("W=" + std::to_string(c.window) + (c.neverLate ? " second answer lost" : " second answer late"));
        RunNewestFirst(c.window, c.neverLate);
    }
}

TEST(ConnectionFaults, NumberOfARequestAnsweredForEachTransmissionIsReusedAtOnce)
{
    // Refused, resent and answered: both transmissions have had their answer.
    RecordingNet net;
    Connection& conn = net.Connected(1);
    auto rs = MakeRequests(3);
    for (auto& r : rs)
        conn.Submit(&r->exchange, false);
    ASSERT_EQ(net.peer.sent.size(), 1u);
    net.Deliver(Nak(net.peer.sent[0].sequence));
    ASSERT_EQ(net.peer.sent.size(), 2u);
    net.Deliver(RecordingPeer::EchoOf(net.peer.sent[1]));
    EXPECT_EQ(conn.GetHeldSequenceCount(), 0u);
    net.PumpFree();
    ASSERT_EQ(net.peer.sent.size(), 3u);
    net.Deliver(RecordingPeer::EchoOf(net.peer.sent[2]));
    ASSERT_EQ(net.peer.sent.size(), 4u) << "the third request waits for a number nobody will answer";
    EXPECT_EQ(net.peer.sent[3].sequence, net.peer.sent[0].sequence);
    net.Deliver(RecordingPeer::EchoOf(net.peer.sent[3]));
    for (auto& r : rs)
        EXPECT_EQ(r->reply, RecordingPeer::EchoData(r->bytes));
}

// ---- multidrop -----------------------------------------------------------------------------------

// Controls on an in-memory multidrop line that answer every frame at once (echo), except what the
// test's fault function changes; replies go back through the manager's receive path.
struct MultidropRig {
    MultidropNet net;
    RecordingPeer peer;
    MemoryStreamBuf rx;
    std::size_t seen = 0;
    std::size_t freed = 0;
    int dataReplies = 0;
    // May change or drop (empty) the reply to the n-th data request (from 1).
    std::function<Bytes(int n, const RecordingPeer::Sent&, Bytes reply)> fault;

    explicit MultidropRig(std::initializer_list<int> addresses, std::uint8_t window)
    {
        net.UseStreams(&rx, &peer);
        for (int a : addresses)
            net.AddConnection(std::make_unique<MultidropConnection>(&net, static_cast<std::uint8_t>(a)));
        for (std::size_t i = 0; i < net.GetConnectionCount(); ++i)
            net.GetConnectionAt(i)->Connect(nullptr);
        Run(window, 20);
        peer.sent.clear();
        seen = freed = 0;
    }
    // Answers each frame, pumps once after each write (the transmitter went empty), ticks when
    // quiet; bounded by quiet ticks.
    void Run(std::uint8_t window, int quietTicks)
    {
        for (int i = 0; i < 20000 && quietTicks > 0; ++i) {
            if (freed < peer.sent.size()) {
                ++freed;
                net.Pump();
            } else if (seen < peer.sent.size()) {
                const auto s = peer.sent[seen++];
                Bytes reply = s.connect ? ConnectReply(window, 256, s.address) : RecordingPeer::EchoOf(s);
                if (!s.connect && fault)
                    reply = fault(++dataReplies, s, std::move(reply));
                rx.Feed(reply);
                while (net.ReceiveFrame()) {
                }
                rx.Compact();
            } else {
                net.Tick(Connection::DefaultTimeOut);
                --quietTicks;
            }
        }
    }
};

TEST(MultidropFaults, GarbledFirstReplyDoesNotStallTheLine)
{
    const struct {
        std::uint8_t window;
        int garbled; // which data reply is garbled
    } cases[] = {{3, 1}, {3, 2}, {1, 1}, {8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("W=" + std::to_string(c.window) + " reply " + std::to_string(c.garbled) + " garbled");
        MultidropRig rig({2, 5}, c.window);
        ASSERT_EQ(rig.net.GetConnectionAt(0)->GetLinkState(), Connection::Connected);
        rig.fault = [&](int n, const RecordingPeer::Sent&, Bytes reply) {
            return n == c.garbled ? Garbled(reply) : reply;
        };
        auto rs = MakeRequests(30);
        for (std::size_t i = 0; i < rs.size(); ++i)
            rig.net.GetConnectionAt(i % 2)->Submit(&rs[i]->exchange, false);
        rig.Run(c.window, 3);
        int ended = 0;
        for (auto& r : rs) {
            ended += r->completions;
            EXPECT_LE(r->completions, 1);
            if (r->completions) {
                EXPECT_EQ(r->reply, RecordingPeer::EchoData(r->bytes));
            }
        }
        EXPECT_EQ(ended, 30);
    }
}

TEST(MultidropFaults, RequestSubmittedFromACompletionIsSentWhenTheTurnIsUsedUp)
{
    // Each completion submits the next request on the same control, and the other control is idle.
    MultidropRig rig({2, 5}, 3);
    auto rs = MakeRequests(25);
    MultidropConnection* conn = rig.net.GetConnectionAt(0);
    for (std::size_t i = 0; i + 3 < rs.size(); ++i)
        rs[i]->then = [&, i] { conn->Submit(&rs[i + 3]->exchange, false); };
    for (int i = 0; i < 3; ++i)
        conn->Submit(&rs[i]->exchange, false);
    rig.Run(3, 2);
    for (std::size_t i = 0; i < rs.size(); ++i)
        EXPECT_EQ(rs[i]->completions, 1) << i;
}

TEST(MultidropFaults, HeldNumberOfAConnectionWithoutTheTurnComesFreeWithTime)
{
    MultidropRig rig({2, 5}, 1);
    MultidropConnection* two = rig.net.GetConnectionAt(0);
    MultidropConnection* five = rig.net.GetConnectionAt(1);
    five->SetTimeOut(60000);
    auto deliver = [&](const RecordingPeer::Sent& s) {
        rig.rx.Feed(RecordingPeer::EchoOf(s));
        rig.net.ReceiveFrame();
    };
    auto rs = MakeRequests(3);
    two->Submit(&rs[0]->exchange, false);
    ASSERT_EQ(rig.peer.sent.size(), 1u);
    rig.net.Tick(Connection::DefaultTimeOut); // no answer: resent under the same number
    ASSERT_EQ(rig.peer.sent.size(), 2u);
    deliver(rig.peer.sent[0]); // the first answer; the second may still come
    ASSERT_EQ(rs[0]->completions, 1);
    ASSERT_EQ(two->GetHeldSequenceCount(), 1u);
    two->Submit(&rs[1]->exchange, false); // number 0 is free
    ASSERT_EQ(rig.peer.sent.size(), 3u);
    deliver(rig.peer.sent[2]);
    two->Submit(&rs[2]->exchange, false); // number 1 is held: waits
    EXPECT_EQ(rig.peer.sent.size(), 3u);
    // The other control takes the line with a request that stays unanswered for a while.
    Asker other(Echo(50));
    five->Submit(&other.exchange, false);
    rig.net.Pump();
    ASSERT_EQ(rig.peer.sent.back().address, 5);
    ASSERT_EQ(rig.net.GetTurn(), five);
    rig.net.Tick(Connection::DefaultTimeOut); // ages the number held by [2] as well
    EXPECT_EQ(two->GetHeldSequenceCount(), 0u);
    deliver(rig.peer.sent.back()); // [5] is done and passes the line on
    ASSERT_EQ(other.completions, 1);
    ASSERT_EQ(rig.peer.sent.back().data, rs[2]->bytes);
    deliver(rig.peer.sent.back());
    EXPECT_EQ(rs[2]->completions, 1);
    EXPECT_EQ(rs[2]->reply, RecordingPeer::EchoData(rs[2]->bytes));
}

TEST(MultidropFaults, ReplyFromAnotherAddressIsDroppedAndCountedAsGarbled)
{
    const struct {
        const char* name;
        int from; // address byte of the reply; -1 none
        bool delivered;
    } cases[] = {
        {"the holder's own address", 2, true},
        {"no address byte", -1, true},
        {"another control, late", 5, false},
        {"an address with no connection", 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultidropRig rig({2, 5}, 1);
        MultidropConnection* holder = rig.net.GetConnectionAt(0);
        Asker r(Echo(7));
        holder->Submit(&r.exchange, false);
        ASSERT_EQ(rig.peer.sent.size(), 1u);
        ASSERT_EQ(rig.peer.sent[0].address, 2);
        std::uint32_t before[4];
        holder->GetCounters(before);
        rig.rx.Feed(Reply(rig.peer.sent[0].sequence, {0x00, 0x55}, c.from));
        rig.net.ReceiveFrame();
        std::uint32_t after[4];
        holder->GetCounters(after);
        EXPECT_EQ(r.completions, c.delivered ? 1 : 0);
        EXPECT_EQ(after[1] - before[1], c.delivered ? 0u : 1u);
        if (c.delivered) {
            EXPECT_EQ(r.reply, (Bytes{0x00, 0x55}));
        } else {
            EXPECT_EQ(holder->GetInFlightCount(), 1u) << "a dropped frame must not look like a loss";
        }
    }
}

} // namespace
} // namespace linktest
