#pragma once

#include "server/link/core/packet.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"
#include "tests/support/bytebufs.h"
#include "tests/support/bytes.h"
#include "tools/simctl/framecodec.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace testsupport {

// A scripted peer behind one real connection: the frames the connection writes are kept, in order,
// and the test answers them as it chooses. The peer reads and writes frames with the simulated
// control's codec, not the server's, so a codec fault cannot hide on both sides. Nothing is timed:
// time passes only through Tick. Whether the whole script was used is the test's business
// (Pending()). One thread.
class ScriptedLink : public NetMgr {
public:
    struct Frame {
        PacketKind kind; // Connect or DataRequest
        std::uint8_t sequence;
        Bytes data;
    };

    // A point-to-point connection, or a multidrop one at `address` when it is 0-15.
    explicit ScriptedLink(int address = -1);
    ~ScriptedLink() override;

    Connection& Conn() { return *m_connection; }

    // Requests written and not answered (or taken) yet.
    std::size_t Pending();
    // The data of the oldest of them (empty when none).
    Bytes Next();
    // Answers the oldest of them with a data reply carrying these bytes.
    void Reply(const Bytes& data);
    // Stops the connection and aborts it: every exchange fails.
    void FailAll();
    // The data of every request written so far, answered or not.
    const std::vector<Bytes>& Sent();

    // The unanswered frames, oldest first; the link forgets them.
    std::vector<Frame> TakeSent();
    // The one unanswered frame; fails the test when there is not exactly one.
    Frame TakeOne();
    // Answers a data request with a reply carrying `data`.
    void Reply(const Frame& request, const Bytes& data);
    // Answers a connect request with window `window` and message size `size`.
    void ReplyConnect(const Frame& request, std::uint8_t window = 1, std::uint16_t size = 256);
    void Refuse(const Frame& request); // negative reply
    void ReplyGarbled(const Frame& request, const Bytes& data);
    // Connects the connection with a window of 1 and 256 bytes.
    void ConnectNow();

    // The line takes every frame the connection offers.
    void Pump() override;
    void Tick(std::uint16_t elapsedMs) override { m_connection->OnTick(elapsedMs); }
    void OnPacket() override {}

private:
    void Collect();
    void Deliver(std::uint8_t kind, std::uint8_t sequence, const Bytes& data, bool garble);

    std::unique_ptr<Connection> m_connection;
    int m_address;
    CollectBuf m_tx;
    simctl::FrameDecoder m_decoder;
    std::deque<Frame> m_pending;
    std::vector<Bytes> m_all;
};

} // namespace testsupport
