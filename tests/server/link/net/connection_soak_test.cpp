// Fault soak over an in-memory line: a control that drops, garbles, refuses and reorders (within
// its window), and that recognises a resent request by its sequence number. Every submitted exchange must end once,
// with its own reply or as failed; the control must act on no request twice.
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"
#include "tests/server/link/net/scripted_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

namespace linktest {
namespace {

struct Faults {
    int dropRequest = 0; // per cent of requests never received
    int dropReply = 0;   // ... acted on, but the reply is lost
    int garbleReply = 0;
    int refuse = 0; // negative reply for this request, not acted on
    int refuseAll = 0;
    bool reorder = false;
};

class LossyControl : public RequestReader {
public:
    LossyControl(std::uint8_t window, Faults faults, unsigned seed, int address)
        : m_window(window), m_faults(faults), m_rng(seed), m_address(address)
    {
    }

    std::vector<Bytes> outbox;
    std::map<int, int> actedOn; // request id -> times acted on

private:
    bool Chance(int percent) { return static_cast<int>(m_rng() % 100) < percent; }

    Bytes Faulty(Bytes frame)
    {
        // A lost reply still left the control: it frees the control's slot like any other.
        if (Chance(m_faults.dropReply))
            frame.clear();
        else if (Chance(m_faults.garbleReply))
            frame = Garbled(std::move(frame));
        return frame;
    }

    // New work may finish in any order: a control with window W holds at most W replies and, when
    // full, sends the oldest first.
    void Send(std::uint8_t seq, Bytes frame)
    {
        frame = Faulty(std::move(frame));
        if (!m_faults.reorder) {
            Put(std::move(frame));
            return;
        }
        if (m_held.size() >= m_window) {
            Put(std::move(m_held.front().second));
            m_held.erase(m_held.begin());
        }
        m_held.emplace_back(seq, std::move(frame));
    }

    // A resent request is answered at once: from the held reply when it has not gone out yet, else
    // with the earlier reply again.
    void Resend(std::uint8_t seq)
    {
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (it->first == seq) {
                Put(std::move(it->second));
                m_held.erase(it);
                return;
            }
        }
        auto it = m_replies.find(seq);
        if (it != m_replies.end())
            Put(Faulty(it->second));
    }

    void Put(Bytes frame)
    {
        if (!frame.empty())
            outbox.push_back(std::move(frame));
    }

    void Receive(const simctl::Frame& p) override
    {
        if (!p.checkOk || Chance(m_faults.dropRequest))
            return;
        const std::uint8_t seq = p.Sequence();
        if (p.Kind() == 1) {
            m_expected = 1;
            m_replies.clear();
            Put(Faulty(ConnectReply(m_window, 256, m_address)));
            return;
        }
        const int modulus = 2 * m_window;
        const int ahead = (seq - m_expected + modulus) % modulus;
        if (ahead >= m_window) { // one of the last W: a resend
            Resend(seq);
            return;
        }
        if (ahead > 0)
            return; // an earlier request never arrived; wait for it
        if (Chance(m_faults.refuse)) {
            Send(seq, Nak(seq, m_address));
            return;
        }
        if (Chance(m_faults.refuseAll)) {
            Send(seq, NakAll(seq, m_address));
            return;
        }
        const Bytes& data = p.data;
        const int id = data[1] << 8 | data[2];
        ++actedOn[id];
        Bytes reply(data.size() + 1, 0x00);
        std::copy(data.begin(), data.end(), reply.begin() + 1);
        m_replies[seq] = Reply(seq, reply, m_address);
        m_expected = static_cast<std::uint8_t>((seq + 1) % modulus);
        Send(seq, m_replies[seq]);
    }

public:
    // Sends what the control holds, in any order.
    void Flush()
    {
        std::shuffle(m_held.begin(), m_held.end(), m_rng);
        for (auto& f : m_held)
            Put(std::move(f.second));
        m_held.clear();
    }

private:
    std::uint8_t m_window;
    Faults m_faults;
    std::mt19937 m_rng;
    int m_address;
    std::vector<std::pair<std::uint8_t, Bytes>> m_held;
    std::uint8_t m_expected = 1;
    std::map<std::uint8_t, Bytes> m_replies;
};

struct Owner {
    explicit Owner(int id)
        : done(this, &Owner::OnDone),
          exchange(ByteStream(std::span<const std::uint8_t>(
                       Bytes{0x21, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)})),
                   &done),
          id(id)
    {
    }
    void OnDone()
    {
        ++completions;
        if (exchange.GetReply())
            reply = Bytes(exchange.GetReply()->Bytes().begin(), exchange.GetReply()->Bytes().end());
        else
            failed = true;
    }
    NotifyEvent<Owner> done;
    Exchange exchange;
    int id;
    int completions = 0;
    bool failed = false;
    Bytes reply;
};

class SoakNet : public NetMgr {
public:
    SoakNet(LossyControl& control) : control(control) {}
    void Pump() override
    {
        if (connection && connection->IsRunning())
            connection->Pump(control);
    }
    void Tick(std::uint16_t) override {}
    void OnPacket() override {}
    Connection* connection = nullptr;
    LossyControl& control;
};

struct ErrorCount {
    void OnError(Connection*, Exchange*) { ++errors; }
    int errors = 0;
};

struct SoakCase {
    const char* name;
    std::uint8_t window;
    Faults faults;
    bool abortOnError;
    int address;
};

void Soak(const SoakCase& c, unsigned seed)
{
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
    LossyControl control(c.window, c.faults, seed, c.address);
    SoakNet net(control);
    std::unique_ptr<Connection> conn;
    if (c.address < 0)
        conn = std::make_unique<PointToPointConnection>(&net);
    else
        conn = std::make_unique<MultidropConnection>(&net, static_cast<std::uint8_t>(c.address));
    net.connection = conn.get();
    conn->SetRetries(2);
    ErrorCount errors;
    ConnectionErrorDispatch<ErrorCount> onError(&errors, &ErrorCount::OnError);
    conn->SetErrorCallback(&onError);

    struct ConnectWait {
        void Done(Connection*) { ++n; }
        int n = 0;
    } wait;
    ConnectDoneDispatchTemplate<ConnectWait> connectDone(&wait, &ConnectWait::Done);
    conn->Connect(&connectDone);

    std::mt19937 rng(seed * 7 + 1);
    std::vector<std::unique_ptr<Owner>> owners;
    const int total = 300;
    int answered = 0;
    for (int round = 0; round < 20000; ++round) {
        // Bursts, so that the window fills.
        for (unsigned n = rng() % 5; n > 0 && conn->GetLinkState() == Connection::Connected && owners.size() < total &&
                                     conn->GetMode() != Connection::Aborted;
             --n) {
            owners.push_back(std::make_unique<Owner>(static_cast<int>(owners.size())));
            conn->Submit(&owners.back()->exchange, rng() % 4 == 0);
        }
        control.Flush();
        std::vector<Bytes> frames = std::move(control.outbox);
        control.outbox.clear();
        for (auto& f : frames) {
            ScriptedLine line;
            line.onFrame = [&](InPacket& p) { conn->OnReply(p); };
            line.Script({Peer(f)});
            line.Run();
        }
        for (int i = 0; i < 3; ++i)
            net.Pump(); // the line went free
        if (frames.empty())
            conn->OnTick(700);
        if (conn->GetMode() == Connection::Stopped) {
            if (c.abortOnError)
                conn->Abort();
            else
                conn->Retry();
        }
        if (conn->GetLinkState() == Connection::NotConnected && conn->GetMode() == Connection::Running)
            conn->Connect(&connectDone); // a connect that failed before any control answered
        answered = static_cast<int>(
            std::count_if(owners.begin(), owners.end(), [](auto& o) { return o->completions > 0; }));
        if (owners.size() == total && answered == total)
            break;
        if (conn->GetMode() == Connection::Aborted && answered == static_cast<int>(owners.size()))
            break;
    }
    for (auto& o : owners) {
        ASSERT_EQ(o->completions, 1) << "request " << o->id;
        if (o->failed)
            continue;
        const Bytes expected{0x00, 0x21, static_cast<std::uint8_t>(o->id >> 8), static_cast<std::uint8_t>(o->id)};
        ASSERT_EQ(o->reply, expected) << "request " << o->id << " completed with another reply";
        ASSERT_EQ(control.actedOn[o->id], 1) << "request " << o->id;
    }
    for (auto& [id, times] : control.actedOn)
        ASSERT_LE(times, 1) << "request " << id << " acted on twice";
    if (!c.abortOnError) {
        EXPECT_EQ(static_cast<int>(owners.size()), total);
        EXPECT_EQ(answered, total);
        EXPECT_EQ(conn->GetCredit(), 256);
    }
}

TEST(ConnectionSoak, EveryExchangeEndsOnceWithItsOwnReply)
{
    const SoakCase cases[] = {
        {"clean W1", 1, {}, false, -1},
        {"lossy W1", 1, {8, 8, 8, 8, 3, false}, false, -1},
        {"lossy W3", 3, {8, 8, 8, 8, 3, false}, false, -1},
        {"reordering W3", 3, {0, 0, 0, 0, 0, true}, false, -1},
        {"lossy reordering W3", 3, {5, 5, 5, 5, 2, true}, false, -1},
        {"lossy reordering W8 multidrop", 8, {5, 5, 5, 5, 2, true}, false, 5},
        {"lossy W3 abort at first error", 3, {15, 15, 15, 10, 5, false}, true, -1},
    };
    for (const auto& c : cases)
        for (unsigned seed = 1; seed <= 5; ++seed)
            Soak(c, seed);
}

} // namespace
} // namespace linktest
