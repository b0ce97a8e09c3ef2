/*
 * Plays the far end of a connection: it parses the frames the connection wrote into requests and
 * feeds back replies as real frames. Requests are queued in sending order, and a reply takes the
 * sequence number of the oldest one.
 */
#include "tests/server/model/values/scriptedlink.h"

#include <span>

namespace {

struct In : std::streambuf {
    explicit In(Bytes& b)
    {
        char* p = reinterpret_cast<char*>(b.data());
        // The buffer reads straight from the vector, which must outlive it and keep its size.
        setg(p, p, p + b.size());
    }
};

} // namespace

ScriptedLink::ScriptedLink(int address) : m_address(address)
{
    if (address < 0)
        m_connection = std::make_unique<PointToPointConnection>(this);
    else
        m_connection = std::make_unique<MultidropConnection>(this, static_cast<std::uint8_t>(address));
}

// Detached first, so that the connection does not call back into a link that is being destroyed.
ScriptedLink::~ScriptedLink() { m_connection->SetOwner(nullptr); }

void ScriptedLink::Pump() { m_connection->Pump(m_out); }

void ScriptedLink::Collect()
{
    if (m_out.bytes.empty())
        return;
    Bytes bytes;
    bytes.swap(m_out.bytes);
    In in(bytes);
    MasterInPacket packet;
    for (;;) {
        packet.Parse(in);
        if (!packet.IsComplete())
            break;
        auto span = packet.GetData().Bytes();
        Bytes data(span.begin(), span.end());
        m_sent.push_back({data, packet.GetSequence()});
        m_all.push_back(data);
        packet.Reset();
    }
}

std::size_t ScriptedLink::Pending()
{
    Collect();
    return m_sent.size();
}

Bytes ScriptedLink::Next()
{
    Collect();
    return m_sent.empty() ? Bytes{} : m_sent.front().data;
}

void ScriptedLink::Deliver(const Bytes& frame)
{
    Bytes copy = frame;
    In in(copy);
    MasterInPacket packet;
    packet.Parse(in);
    m_connection->OnReply(packet);
}

void ScriptedLink::Reply(const Bytes& data)
{
    Collect();
    if (m_sent.empty())
        return;
    std::uint8_t sequence = m_sent.front().sequence;
    m_sent.pop_front();
    OutPacket reply(Packet::Outgoing, std::span(data), DataReply, sequence);
    if (m_address >= 0) {
        reply.SetHeader(reply.GetHeader() | 0x10);
        reply.SetAddress(static_cast<std::uint8_t>(0x20 | m_address));
    }
    Out out;
    reply.Write(out);
    Deliver(out.bytes);
}

void ScriptedLink::FailAll()
{
    Collect();
    // Without retries a few time-outs should end the exchange; Abort then stops what is left.
    // Collected requests are dropped last, so that a later Reply cannot answer one of them.
    m_connection->SetRetries(0);
    for (int i = 0; i < 4 && m_connection->IsRunning(); ++i)
        m_connection->OnTick(static_cast<std::uint16_t>(m_connection->GetTimeOut()));
    m_connection->Abort();
    Collect();
    m_sent.clear();
}
