#pragma once

// Small rigs for the link's fault tests: a peer that only records what the master wrote (the test
// decides what comes back and when), an owner of one exchange that can act inside its completion,
// and a manager with one connection that pumps into the peer.

#include "server/link/core/resultbyte.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"
#include "tests/server/link/net/scripted_line.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linktest {

// Every frame the master wrote, in order.
class RecordingPeer : public RequestReader {
public:
    struct Sent {
        int address; // -1 without an address byte
        std::uint8_t sequence;
        bool connect;
        Bytes data;
    };
    std::vector<Sent> sent;

    // The echo reply to a recorded request: 00 and the request's bytes, under its sequence number.
    static Bytes EchoOf(const Sent& s) { return Reply(s.sequence, EchoData(s.data), s.address); }
    static Bytes EchoData(const Bytes& request)
    {
        Bytes r{0x00};
        r.insert(r.end(), request.begin(), request.end());
        return r;
    }

protected:
    void Receive(const simctl::Frame& p) override
    {
        sent.push_back({p.address ? (*p.address & 0x0F) : -1, p.Sequence(), p.Kind() == 1, p.data});
    }
};

// Hands each complete frame of the bytes to the sink.
inline void ParseFrames(const Bytes& bytes, const std::function<void(InPacket&)>& sink)
{
    struct In : std::streambuf {
        explicit In(std::vector<char>& v) { setg(v.data(), v.data(), v.data() + v.size()); }
    };
    std::vector<char> chars(bytes.begin(), bytes.end());
    In in(chars);
    MasterInPacket packet;
    while (in.in_avail() > 0) {
        packet.Parse(in);
        if (!packet.IsComplete())
            break;
        sink(packet);
        packet.Reset();
    }
}

// The owner of one exchange; `then` runs inside the completion, after the outcome is recorded.
struct Asker {
    explicit Asker(Bytes bytes)
        : done(this, &Asker::OnDone), exchange(ByteStream(std::span<const std::uint8_t>(bytes)), &done), bytes(bytes)
    {
    }
    void OnDone()
    {
        ++completions;
        state = exchange.GetState();
        // What a reader of a result byte sees: a given-up request must not look replied.
        status = exchange.GetState() == Exchange::Replied ? ReturnStatus::Replied : ReturnStatus::Failed;
        if (exchange.GetState() == Exchange::Replied && !exchange.GetReply())
            status = 99; // replied without a reply: a reader would dereference null
        if (ByteStream* r = exchange.GetReply())
            reply = Bytes(r->Bytes().begin(), r->Bytes().end());
        if (then)
            then();
    }
    NotifyEvent<Asker> done;
    Exchange exchange;
    Bytes bytes;
    int completions = 0;
    std::uint32_t state = 99;
    std::uint32_t status = 99;
    Bytes reply;
    std::function<void()> then;
};

// A manager with one connection that writes to a recording peer; pumps only when asked.
class RecordingNet : public NetMgr {
public:
    RecordingPeer peer;
    std::unique_ptr<Connection> connection;

    void Pump() override
    {
        if (connection && connection->IsRunning())
            connection->Pump(peer);
    }
    void Tick(std::uint16_t ms) override
    {
        if (connection)
            connection->OnTick(ms);
    }
    void OnPacket() override {}

    void Deliver(const Bytes& frame)
    {
        ParseFrames(frame, [this](InPacket& p) { connection->OnReply(p); });
    }
    // A point-to-point connection connected with window W.
    Connection& Connected(std::uint8_t window)
    {
        connection = std::make_unique<PointToPointConnection>(this);
        connection->Connect(nullptr);
        Deliver(ConnectReply(window, 256));
        peer.sent.clear();
        return *connection;
    }
    // Pumps as a free line would, until the connection sends nothing more.
    void PumpFree(int times = 16)
    {
        for (int i = 0; i < times; ++i) {
            const auto before = peer.sent.size();
            Pump();
            if (peer.sent.size() == before)
                return;
        }
    }
};

} // namespace linktest
