#pragma once

#include "server/link/core/packet.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"

#include <cstdint>
#include <memory>
#include <streambuf>
#include <vector>

// A scripted peer behind one real connection: the connection's frames are collected as the test
// lets the line send, and the test answers them frame by frame. Nothing is timed: time passes only
// through Tick.
class ScriptedLink : public NetMgr {
public:
    struct Frame {
        PacketKind kind;
        std::uint8_t sequence;
        std::vector<std::uint8_t> data;
    };

    // A point-to-point connection, or a multidrop one at `address` when it is 0-15.
    explicit ScriptedLink(int address = -1);
    ~ScriptedLink() override;

    Connection& Conn() { return *m_connection; }

    // Frames written since the last call, oldest first.
    std::vector<Frame> TakeSent();
    // The one frame written since the last call; fails the test when there is not exactly one.
    Frame TakeOne();
    // Answers a data request with a reply carrying `data`.
    void Reply(const Frame& request, std::vector<std::uint8_t> data);
    // Answers a connect request with window `window` and message size `size`.
    void ReplyConnect(const Frame& request, std::uint8_t window = 1, std::uint16_t size = 256);
    void Refuse(const Frame& request); // negative reply
    void ReplyGarbled(const Frame& request, std::vector<std::uint8_t> data);

    void Pump() override;
    void Tick(std::uint16_t elapsedMs) override { m_connection->OnTick(elapsedMs); }
    void OnPacket() override {}

    // Connects the connection with a window of 1 and 256 bytes.
    void ConnectNow();

private:
    class Buffer : public std::streambuf {
    public:
        std::vector<std::uint8_t> bytes;

    protected:
        int_type overflow(int_type c) override
        {
            if (!traits_type::eq_int_type(c, traits_type::eof()))
                bytes.push_back(static_cast<std::uint8_t>(c));
            return traits_type::not_eof(c);
        }
        int sync() override { return 0; }
    };
    void Deliver(PacketKind kind, std::uint8_t sequence, const std::vector<std::uint8_t>& data, bool garble);

    std::unique_ptr<Connection> m_connection;
    Buffer m_tx;
    int m_address;
};
