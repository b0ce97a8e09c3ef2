#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <streambuf>
#include <vector>

#include "server/link/core/packet.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"

using Bytes = std::vector<std::uint8_t>;

// A real connection whose line is this object: every frame the connection sends is kept, in order,
// and the test answers the oldest with the reply bytes it chooses (or lets it fail). Checks at the
// end that the whole script was used is the test's business (Pending()).
class ScriptedLink : public NetMgr {
public:
    // A point-to-point connection, or a multidrop one at this address (0-15).
    explicit ScriptedLink(int address = -1);
    ~ScriptedLink() override;

    Connection& Conn() { return *m_connection; }

    // Requests sent and not answered yet.
    std::size_t Pending();
    // The data of the oldest unanswered request (empty when none).
    Bytes Next();
    // Answers the oldest unanswered request with a data reply carrying these bytes.
    void Reply(const Bytes& data);
    // Stops the connection and aborts it: every exchange fails.
    void FailAll();
    // Every request sent so far, answered or not.
    const std::vector<Bytes>& Sent() const { return m_all; }

    void Pump() override;
    void Tick(std::uint16_t) override {}
    void OnPacket() override {}

private:
    struct Out : std::streambuf {
        Bytes bytes;
        int_type overflow(int_type c) override
        {
            if (!traits_type::eq_int_type(c, traits_type::eof()))
                bytes.push_back(static_cast<std::uint8_t>(c));
            return traits_type::not_eof(c);
        }
        int sync() override { return 0; }
    };
    struct Frame {
        Bytes data;
        std::uint8_t sequence;
    };
    void Collect();
    void Deliver(const Bytes& frame);

    std::unique_ptr<Connection> m_connection;
    int m_address;
    Out m_out;
    std::deque<Frame> m_sent;
    std::vector<Bytes> m_all;
};
