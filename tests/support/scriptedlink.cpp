/*
 * Drives a real connection with no line behind it: the bytes it writes land in m_tx, and Collect
 * decodes them into a queue of unanswered requests and a full record. Replies go back through
 * Deliver, which encodes a frame, parses it as an incoming packet and hands it to the connection.
 * Functions that use the queue call Collect first, so they see whatever has been written up to
 * then.
 */
#include "tests/support/scriptedlink.h"

#include "tests/support/bytebufs.h"

#include <gtest/gtest.h>

#include <utility>

namespace testsupport {

namespace {

class ConnectDone : public Connection::ConnectDoneDispatch {
public:
    void Invoke(Connection*) override {}
};

} // namespace

ScriptedLink::ScriptedLink(int address) : m_address(address)
{
    if (address >= 0)
        m_connection = std::make_unique<MultidropConnection>(this, static_cast<std::uint8_t>(address));
    else
        m_connection = std::make_unique<PointToPointConnection>(this);
}

// The connection outlives m_tx and the queues, which are declared after it, so it is detached
// before any member goes.
ScriptedLink::~ScriptedLink() { m_connection->SetOwner(nullptr); }

void ScriptedLink::Pump() { m_connection->Pump(m_tx); }

void ScriptedLink::Collect()
{
    if (m_tx.bytes.empty())
        return;
    const Bytes bytes = std::exchange(m_tx.bytes, {});
    for (simctl::Frame& f : m_decoder.Feed(bytes)) {
        EXPECT_TRUE(f.checkOk) << "the connection wrote a bad check value";
        m_all.push_back(f.data);
        m_pending.push_back({f.Kind() == 1 ? Connect : DataRequest, f.Sequence(), std::move(f.data)});
    }
}

std::size_t ScriptedLink::Pending()
{
    Collect();
    return m_pending.size();
}

Bytes ScriptedLink::Next()
{
    Collect();
    return m_pending.empty() ? Bytes{} : m_pending.front().data;
}

const std::vector<Bytes>& ScriptedLink::Sent()
{
    Collect();
    return m_all;
}

void ScriptedLink::Reply(const Bytes& data)
{
    Collect();
    if (m_pending.empty())
        return;
    // The request leaves the queue before delivery, so whatever the reply sets off already finds
    // it gone.
    const std::uint8_t sequence = m_pending.front().sequence;
    m_pending.pop_front();
    Deliver(simctl::frame::kData, sequence, data, false);
}

void ScriptedLink::FailAll()
{
    Collect();
    // With no retries left, each tick of a full time-out can fail an exchange; Abort then ends
    // what four ticks did not. Frames written meanwhile leave the queue but stay in Sent().
    m_connection->SetRetries(0);
    for (int i = 0; i < 4 && m_connection->IsRunning(); ++i)
        m_connection->OnTick(static_cast<std::uint16_t>(m_connection->GetTimeOut()));
    m_connection->Abort();
    Collect();
    m_pending.clear();
}

std::vector<ScriptedLink::Frame> ScriptedLink::TakeSent()
{
    Collect();
    std::vector<Frame> frames(std::make_move_iterator(m_pending.begin()), std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    return frames;
}

ScriptedLink::Frame ScriptedLink::TakeOne()
{
    auto frames = TakeSent();
    EXPECT_EQ(frames.size(), 1u);
    // EXPECT_EQ does not end the function, so an empty list still needs a return value.
    if (frames.empty())
        return {Invalid, 0, {}};
    return frames.front();
}

void ScriptedLink::Deliver(std::uint8_t kind, std::uint8_t sequence, const Bytes& data, bool garble)
{
    Bytes wire = simctl::EncodeFrame(kind, sequence, m_address, data, garble ? 0x5AA5 : 0);
    ReadBuf in(wire);
    MasterInPacket packet;
    packet.Parse(in);
    // Garbled frames must parse as complete too; judging the check value is left to OnReply.
    EXPECT_TRUE(packet.IsComplete()) << Hex(wire);
    m_connection->OnReply(packet);
}

void ScriptedLink::Reply(const Frame& request, const Bytes& data)
{
    Deliver(simctl::frame::kData, request.sequence, data, false);
}

void ScriptedLink::ReplyGarbled(const Frame& request, const Bytes& data)
{
    Deliver(simctl::frame::kData, request.sequence, data, true);
}

void ScriptedLink::Refuse(const Frame& request) { Deliver(simctl::frame::kNak, request.sequence, {}, false); }

void ScriptedLink::ReplyConnect(const Frame& request, std::uint8_t window, std::uint16_t size)
{
    // The size goes high byte first: window 1 and size 256 give 01 01 00.
    Deliver(simctl::frame::kConnect, request.sequence,
            {window, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)}, false);
}

void ScriptedLink::ConnectNow()
{
    static ConnectDone done;
    m_connection->Connect(&done);
    ReplyConnect(TakeOne());
}

} // namespace testsupport
