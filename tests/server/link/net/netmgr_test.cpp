/*
 * Exercises the point-to-point and multidrop managers on in-memory streams, with no port and no
 * real clock. What a manager writes can reach simulated controls through its output stream; their
 * replies are queued, fed to the input buffer and taken in by ReceiveFrame, while the tests move
 * time on with Tick. A scan therefore runs in exact steps: a silent multidrop address uses up two
 * ticks, one for its first try and one for its retry, and several tests count on that number.
 */
#include "server/link/net/multidropnet.h"
#include "server/link/net/pointtopointnet.h"
#include "tests/server/link/core/memory_streambuf.h"
#include "tests/server/link/net/scripted_line.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace linktest {
namespace {

// Controls on an in-memory line that answer at once: connects at their addresses, and every data
// request with 00 and the request's bytes. Replies are queued and delivered by Deliver().
class AnsweringLine : public RequestReader {
public:
    std::set<int> addresses; // multidrop addresses that answer; -1 = point-to-point
    std::uint8_t window = 1;
    std::vector<int> sentTo; // address of every data request, in order
    std::vector<Bytes> replies;

protected:
    void Receive(const simctl::Frame& p) override
    {
        // A frame without an address byte maps to -1, so addresses = {-1} makes the line answer
        // point-to-point. Otherwise the low four bits give an address from 0 to 15.
        const int address = p.address ? (*p.address & 0x0F) : -1;
        if (!addresses.count(address))
            return;
        if (p.Kind() == 1) {
            replies.push_back(ConnectReply(window, 256, address));
        } else {
            sentTo.push_back(address);
            Bytes data{0x00};
            data.insert(data.end(), p.data.begin(), p.data.end());
            // The reply carries the request's own sequence number and address. Request bytes 21 05
            // come back as 00 21 05.
            replies.push_back(Reply(p.Sequence(), data, address));
        }
    }
};

struct ScanWatch {
    void P2P(PointToPointNet* n)
    {
        ++done;
        p2p = n;
    }
    void Multi(MultidropNet* n)
    {
        ++done;
        multi = n;
    }
    int done = 0;
    PointToPointNet* p2p = nullptr;
    MultidropNet* multi = nullptr;
};

// Feeds queued replies back through the manager's receive path, one frame per call, as the serial
// events do; ticks the manager when the line is quiet.
template <class Net>
void RunLine(Net& net, AnsweringLine& line, MemoryStreamBuf& rx, int quietTicks = 100)
{
    // quietTicks goes down only on ticks, so traffic does not use it up; the fixed pass count ends
    // the loop if the traffic never stops.
    for (int i = 0; i < 100000 && quietTicks > 0; ++i) {
        if (!line.replies.empty()) {
            // The batch is taken out and the queue emptied before ReceiveFrame runs, because
            // handling a frame can send new requests whose replies land in line.replies; clearing
            // afterwards would lose them.
            auto frames = std::move(line.replies);
            line.replies.clear();
            for (auto& f : frames)
                rx.Feed(f);
            while (net.ReceiveFrame()) {
            }
            net.Pump(); // transmitter empty
        } else if (rx.Unread() > 0) {
            while (net.ReceiveFrame()) {
            }
        } else {
            // Time moves only when no reply is waiting, so a timeout cannot overtake an answer
            // already given.
            net.Tick(1500);
            --quietTicks;
        }
    }
}

TEST(PointToPointNet, ScanFindsTheControlOrLeavesNone)
{
    for (bool present : {true, false}) {
        PointToPointNet net;
        AnsweringLine line;
        MemoryStreamBuf rx;
        net.UseStreams(&rx, &line);
        if (present)
            line.addresses = {-1};
        ScanWatch watch;
        PtToPtScanDoneDispatchTemplate<ScanWatch> done(&watch, &ScanWatch::P2P);
        net.Scan(&done);
        RunLine(net, line, rx, 3);
        EXPECT_EQ(watch.done, 1) << present;
        EXPECT_EQ(watch.p2p, &net);
        if (present) {
            ASSERT_NE(net.GetConnection(), nullptr);
            EXPECT_EQ(net.GetConnection()->GetLinkState(), Connection::Connected);
            EXPECT_EQ(net.GetConnection()->GetErrorCallback(), nullptr);
        } else {
            EXPECT_EQ(net.GetConnection(), nullptr);
        }
    }
}

TEST(PointToPointNet, NothingToDoWithoutAConnection)
{
    PointToPointNet net;
    MemoryStreamBuf rx, tx;
    net.UseStreams(&rx, &tx);
    rx.Feed(Reply(1, {0}));
    EXPECT_FALSE(net.ReceiveFrame());
    net.Pump();
    net.Tick(5000);
    EXPECT_TRUE(tx.Written().empty());
}

TEST(NetMgr, OneFramePerCallAndMoreIsReported)
{
    PointToPointNet net;
    MemoryStreamBuf rx, tx;
    net.UseStreams(&rx, &tx);
    rx.Feed(Reply(1, {1}));
    rx.Feed(Reply(0, {2}));
    EXPECT_TRUE(net.ReceiveFrame());
    // The unread count equals the second frame exactly, so the first call stopped at its own
    // frame's end. True means more bytes wait, not that a connection took the frame: there is none
    // here.
    EXPECT_EQ(rx.Unread(), Reply(0, {2}).size());
    EXPECT_FALSE(net.ReceiveFrame());
    EXPECT_EQ(rx.Unread(), 0u);
    EXPECT_EQ(net.GetReceivePacket().GetState(), 0u);
}

TEST(MultidropNet, ScanTriesEveryAddressInOrderAndKeepsThoseThatAnswer)
{
    const std::vector<std::set<int>> cases = {{2, 5},
                                              {},
                                              {0, 15},
                                              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    for (const auto& answering : cases) {
        MultidropNet net;
        AnsweringLine line;
        line.addresses = answering;
        // Sits between manager and line, passing each byte on and keeping a copy, so that tries to
        // silent addresses are seen too; AnsweringLine does not record those. With no put area
        // set, each byte written arrives through overflow.
        struct Tap : std::streambuf {
            AnsweringLine* line;
            std::vector<int> connectsTo;
            std::vector<char> pending;
            int_type overflow(int_type c) override
            {
                pending.push_back(static_cast<char>(c));
                return line->sputc(static_cast<char>(c));
            }
            // A flush marks the end of a frame, so the manager must flush after each one; two
            // connects in one flush would count as one. The top two bits of the second byte tell
            // the kind, 01 meaning connect.
            int sync() override
            {
                // The address byte of a connect request is the third byte (no escaping before it).
                if (pending.size() > 2 && (static_cast<std::uint8_t>(pending[1]) & 0xC0) == 0x40)
                    connectsTo.push_back(pending[2] & 0x0F);
                pending.clear();
                return line->pubsync();
            }
        } tap;
        tap.line = &line;
        MemoryStreamBuf rx;
        net.UseStreams(&rx, &tap);
        ScanWatch watch;
        MultidropScanDoneDispatchTemplate<ScanWatch> done(&watch, &ScanWatch::Multi);
        net.Scan(&done);
        // The longest scan, with no control answering, takes 16 * 2 = 32 ticks, so 40 are enough.
        RunLine(net, line, rx, 40);
        EXPECT_EQ(watch.done, 1);
        std::vector<int> found;
        for (std::size_t i = 0; i < net.GetConnectionCount(); ++i) {
            found.push_back(net.GetConnectionAt(i)->GetAddress());
            EXPECT_EQ(net.GetConnectionAt(i)->GetLinkState(), Connection::Connected);
            EXPECT_EQ(net.GetConnectionAt(i)->GetErrorCallback(), nullptr);
        }
        EXPECT_EQ(found, std::vector<int>(answering.begin(), answering.end()));
        // Each silent address is tried twice (one retry), each answering one once, in address order.
        std::vector<int> expected;
        // For {2, 5} this gives 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6 and so on to 15, 15, which is
        // 30 entries.
        for (int a = 0; a < 16; ++a)
            for (int n = answering.count(a) ? 1 : 2; n > 0; --n)
                expected.push_back(a);
        EXPECT_EQ(tap.connectsTo, expected);
        EXPECT_EQ(net.GetTurn(), found.empty() ? nullptr : net.GetConnectionAt(0));
    }
}

TEST(MultidropNet, ReplyDuringAScanGoesToTheAddressBeingTried)
{
    MultidropNet net;
    MemoryStreamBuf rx, tx;
    net.UseStreams(&rx, &tx);
    ScanWatch watch;
    MultidropScanDoneDispatchTemplate<ScanWatch> done(&watch, &ScanWatch::Multi);
    net.Scan(&done);
    net.Tick(1500);
    net.Tick(1500);                   // address 0 gives up; address 1 is being tried
    rx.Feed(ConnectReply(1, 256, 9)); // another control's: dropped
    net.ReceiveFrame();
    // Address 0 has been dropped, and the address being tried already counts as a connection.
    ASSERT_EQ(net.GetConnectionCount(), 1u);
    EXPECT_EQ(net.GetConnectionAt(0)->GetLinkState(), Connection::ConnectSent);
    rx.Feed(ConnectReply(1, 256)); // no address byte: the one being tried takes it
    net.ReceiveFrame();
    // Addresses 2 to 15 are left, 14 at two ticks each, so 28 ticks finish the scan exactly.
    for (int i = 0; i < 28; ++i)
        net.Tick(1500);
    ASSERT_EQ(watch.done, 1);
    ASSERT_EQ(net.GetConnectionCount(), 1u);
    EXPECT_EQ(net.GetConnectionAt(0)->GetAddress(), 1);
}

TEST(MultidropNet, ATurnEndsAfterTenPumpsAndTheLinePassesOn)
{
    for (std::uint8_t window : {1, 3}) {
        MultidropNet net;
        AnsweringLine line;
        line.addresses = {2, 5};
        line.window = window;
        MemoryStreamBuf rx;
        net.UseStreams(&rx, &line);
        ScanWatch watch;
        MultidropScanDoneDispatchTemplate<ScanWatch> done(&watch, &ScanWatch::Multi);
        net.Scan(&done);
        RunLine(net, line, rx, 30);
        ASSERT_EQ(net.GetConnectionCount(), 2u);

        // The exchange is given the address of done, and done that of its Owner, so an Owner must
        // not move; the unique_ptrs keep it in place while the vector grows.
        struct Owner {
            explicit Owner(int n)
                : done(this, &Owner::Done), exchange(ByteStream(0x21).AppendByte(static_cast<std::uint8_t>(n)), &done)
            {
            }
            void Done() { ++completions; }
            NotifyEvent<Owner> done;
            Exchange exchange;
            int completions = 0;
        };
        std::vector<std::unique_ptr<Owner>> owners;
        for (int i = 0; i < 30; ++i) {
            owners.push_back(std::make_unique<Owner>(i));
            net.GetConnectionAt(0)->Submit(&owners.back()->exchange, false);
        }
        for (int i = 0; i < 30; ++i) {
            owners.push_back(std::make_unique<Owner>(100 + i));
            net.GetConnectionAt(1)->Submit(&owners.back()->exchange, false);
        }
        RunLine(net, line, rx, 2);
        for (auto& o : owners)
            EXPECT_EQ(o->completions, 1);
        // sentTo records data requests but not connects, so 60 also shows that no request was sent
        // twice.
        ASSERT_EQ(line.sentTo.size(), 60u);
        // While both have requests waiting, neither sends more in a row than one turn allows, and
        // the line goes back and forth.
        const auto firstDone = std::min(std::find(line.sentTo.rbegin(), line.sentTo.rend(), 2).base(),
                                        std::find(line.sentTo.rbegin(), line.sentTo.rend(), 5).base()) -
                               line.sentTo.begin();
        // firstDone counts the sends up to the last one of the address that finishes first, since
        // base() of a reverse iterator points one past the match. For 2 2 5 2 5 5 it is 4, so the
        // runs are 2, 1 and 1 long: longest is 2 and runs is 3. Later sends are left out, as one
        // control then has the line to itself.
        std::size_t run = 0, longest = 0, runs = 0;
        for (std::ptrdiff_t i = 0; i < firstDone; ++i) {
            const bool same = i > 0 && line.sentTo[i] == line.sentTo[i - 1];
            run = same ? run + 1 : 1;
            runs += same ? 0 : 1;
            longest = std::max(longest, run);
        }
        // Ten pumps plus one window allow 11 or 13 in a row. Serving one control completely before
        // the other would give one run of 30 and fail both checks.
        EXPECT_LE(longest, 10u + window) << "W=" << int(window);
        EXPECT_GE(runs, 4u) << "W=" << int(window);
    }
}

TEST(MultidropNet, AddedConnectionsStayInAddressOrder)
{
    MultidropNet net;
    for (int a : {7, 2, 11})
        net.AddConnection(std::make_unique<MultidropConnection>(nullptr, static_cast<std::uint8_t>(a)));
    ASSERT_EQ(net.GetConnectionCount(), 3u);
    EXPECT_EQ(net.GetConnectionAt(0)->GetAddress(), 2);
    EXPECT_EQ(net.GetConnectionAt(2)->GetAddress(), 11);
    EXPECT_EQ(net.GetConnectionAt(1)->GetOwner(), &net);
    MultidropNet::Iter it(net);
    std::vector<int> walk;
    // Four steps over three connections show that the walk wraps from the last address to the
    // first.
    for (int i = 0; i < 4; ++i, it.Next())
        walk.push_back(it.Current()->GetAddress());
    EXPECT_EQ(walk, (std::vector<int>{2, 7, 11, 2}));
}

} // namespace
} // namespace linktest

namespace linktest {
namespace {

TEST(RuntimeClasses, ConnectionsAndManagersAreCreatedByName)
{
    // The names are looked up as strings at run time, so a renamed class would still compile here
    // but no longer be found.
    const struct {
        const char* name;
        const afx::CRuntimeClass* base;
    } cases[] = {
        {"PointToPointConnection", AFX_RUNTIME_CLASS(Connection)},
        {"MultidropConnection", AFX_RUNTIME_CLASS(Connection)},
        {"PointToPointNet", AFX_RUNTIME_CLASS(NetMgr)},
        {"MultidropNet", AFX_RUNTIME_CLASS(NetMgr)},
    };
    for (const auto& c : cases) {
        const afx::CRuntimeClass* rtc = afx::CRuntimeClass::FromName(c.name);
        ASSERT_NE(rtc, nullptr) << c.name;
        std::unique_ptr<afx::CObject> object(rtc->CreateObject());
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_TRUE(object->IsKindOf(c.base)) << c.name;
        EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, c.name);
    }
    // A default-constructed connection has no address or owner passed in, yet must start
    // unconnected with its full credit.
    MultidropConnection loaded;
    EXPECT_EQ(loaded.GetLinkState(), Connection::NotConnected);
    EXPECT_EQ(loaded.GetCredit(), loaded.GetMaxMessage());
}

} // namespace
} // namespace linktest

namespace linktest {
namespace {

// The network deletes its manager from the scan-done callback, which runs inside the manager's
// own frame handling.
TEST(NetMgr, ScanDoneMayDeleteTheManager)
{
    for (bool multidrop : {false, true}) {
        std::unique_ptr<NetMgr> net;
        MemoryStreamBuf rx, tx;
        // Holds the address of the owning pointer, so the callback destroys the manager and leaves
        // that pointer null for the test to check. The dispatchers are locals of the test and
        // outlive the manager.
        struct Deleter {
            std::unique_ptr<NetMgr>* net;
            int calls = 0;
            void P2P(PointToPointNet*) { ++calls, net->reset(); }
            void Multi(MultidropNet*) { ++calls, net->reset(); }
        } deleter{&net};
        PtToPtScanDoneDispatchTemplate<Deleter> p2pDone(&deleter, &Deleter::P2P);
        MultidropScanDoneDispatchTemplate<Deleter> multiDone(&deleter, &Deleter::Multi);
        if (multidrop) {
            auto m = std::make_unique<MultidropNet>();
            m->UseStreams(&rx, &tx);
            m->Scan(&multiDone);
            // 15 addresses at two ticks each leave address 15 as the last one being tried, so its
            // reply ends the scan.
            for (int i = 0; i < 30; ++i)
                m->Tick(1500); // addresses 0 to 14 stay silent
            // Ownership must move to net before the reply is read, because the callback resets net
            // and not the local pointer.
            net = std::move(m);
            rx.Feed(ConnectReply(1, 256, 15));
        } else {
            auto p = std::make_unique<PointToPointNet>();
            p->UseStreams(&rx, &tx);
            p->Scan(&p2pDone);
            net = std::move(p);
            rx.Feed(ConnectReply(1, 256));
        }
        // A second frame stays unread so that false means something: a manager still alive would
        // return true for the waiting bytes. Once the callback has deleted it, ReceiveFrame must
        // return without touching its members.
        rx.Feed(Reply(1, {0}));
        EXPECT_FALSE(net->ReceiveFrame());
        EXPECT_EQ(net, nullptr);
        EXPECT_EQ(deleter.calls, 1);
    }
}

} // namespace
} // namespace linktest
