/*
 * Plays the far end of a serial line for one connection. What the connection sends collects in
 * m_tx, TakeSent parses it into frames, and the reply methods answer a frame under its own
 * sequence number by way of Deliver. Apart from ConnectNow nothing is answered unasked, so a test
 * sets the order of the replies and can leave a request to time out.
 */
#include "tests/server/model/control/scriptedlink.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A get area over a copy of some bytes, for the frame parser.
class InBuffer : public std::streambuf {
public:
    // The get pointers point into m_bytes, so the buffer has to own the bytes it reads. Past the
    // last one the default underflow reports end of file.
    explicit InBuffer(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        char* base = reinterpret_cast<char*>(m_bytes.data());
        setg(base, base, base + m_bytes.size());
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

class ConnectDone : public Connection::ConnectDoneDispatch {
public:
    void Invoke(Connection*) override {}
};

} // namespace

// A negative address makes a point-to-point connection; zero and above are multidrop addresses.
ScriptedLink::ScriptedLink(int address) : m_address(address)
{
    if (address >= 0)
        m_connection = std::make_unique<MultidropConnection>(this, static_cast<std::uint8_t>(address));
    else
        m_connection = std::make_unique<PointToPointConnection>(this);
}

ScriptedLink::~ScriptedLink() = default;

void ScriptedLink::Pump()
{
    // The line takes one packet per pump, as a free serial line would.
    m_connection->Pump(m_tx);
}

std::vector<ScriptedLink::Frame> ScriptedLink::TakeSent()
{
    std::vector<Frame> frames;
    // Swapping in an empty vector means each frame is handed out once.
    InBuffer in(std::exchange(m_tx.bytes, {}));
    for (;;) {
        InPacket packet;
        packet.Parse(in);
        if (!packet.IsComplete())
            break;
        const auto bytes = packet.GetData().Bytes();
        // Requests travel as outgoing packets; classify them as such.
        const std::uint8_t top = packet.GetHeader() >> 6;
        frames.push_back({top == 1 ? Connect : DataRequest, packet.GetSequence(), {bytes.begin(), bytes.end()}});
    }
    return frames;
}

ScriptedLink::Frame ScriptedLink::TakeOne()
{
    auto frames = TakeSent();
    EXPECT_EQ(frames.size(), 1u);
    // EXPECT does not end the function, so an empty list needs its own return before front() is
    // called.
    if (frames.empty())
        return {Invalid, 0, {}};
    return frames.front();
}

// Writes the reply to wire form and parses it back, so the connection gets a packet that has been
// through the framing. On a multidrop line the header gains bit 0x10 and the address byte is 0x20
// combined with the address, 0x23 for address 3.
void ScriptedLink::Deliver(PacketKind kind, std::uint8_t sequence, const std::vector<std::uint8_t>& data,
                           bool garble)
{
    OutPacket reply(Packet::Incoming, data, kind, sequence);
    if (m_address >= 0) {
        reply.SetHeader(static_cast<std::uint8_t>(reply.GetHeader() | 0x10));
        reply.SetAddress(static_cast<std::uint8_t>(0x20 | m_address));
    }
    Buffer wire;
    reply.Write(wire);
    if (garble) {
        // Spoil the check value's last byte without making it a frame control byte.
        std::uint8_t& last = wire.bytes.back();
        for (std::uint8_t mask = 1; mask; mask = static_cast<std::uint8_t>(mask << 1))
            if (!IsControlByte(static_cast<std::uint8_t>(last ^ mask))) {
                last ^= mask;
                break;
            }
    }
    InBuffer in(wire.bytes);
    MasterInPacket packet;
    packet.Parse(in);
    EXPECT_TRUE(packet.IsComplete());
    m_connection->OnReply(packet);
}

void ScriptedLink::Reply(const Frame& request, std::vector<std::uint8_t> data)
{
    Deliver(DataReply, request.sequence, data, false);
}

void ScriptedLink::ReplyGarbled(const Frame& request, std::vector<std::uint8_t> data)
{
    Deliver(DataReply, request.sequence, data, true);
}

void ScriptedLink::Refuse(const Frame& request) { Deliver(NegativeReply, request.sequence, {}, false); }

void ScriptedLink::ReplyConnect(const Frame& request, std::uint8_t window, std::uint16_t size)
{
    // The size goes high byte first: 0x07FF becomes 07 FF.
    Deliver(Connect, request.sequence,
            {window, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)}, false);
}

void ScriptedLink::ConnectNow()
{
    // Static, so the callback still exists after this function returns.
    static ConnectDone done;
    m_connection->Connect(&done);
    ReplyConnect(TakeOne());
}
