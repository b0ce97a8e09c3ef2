#pragma once

#include "server/link/core/packet.h"
#include "tools/simctl/streambufs.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The master's side of the wire in tests: builds request frames with the server's own codec and
// splits the simulator's output back into frames.
namespace wire {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Request(std::uint8_t sequence, Bytes data, int address = -1, bool connect = false)
{
    MasterOutPacket p(data, connect ? Connect : DataRequest, sequence);
    if (address >= 0) {
        p.SetHeader(p.GetHeader() | 0x10);
        p.SetAddress(static_cast<std::uint8_t>(0x20 | address));
    }
    simctl::CollectBuf out;
    p.Write(out);
    return out.Bytes();
}

inline Bytes ConnectRequest(int address = -1) { return Request(0, {0x07, 0xFF}, address, true); }

struct Frame {
    std::uint8_t header;
    std::optional<std::uint8_t> address;
    Bytes data;
    bool crcOk;

    int Kind() const { return header >> 6; } // 0 data, 1 connect, 2 negative, 3 negative for all
    int Sequence() const { return header & 0x0F; }
};

inline std::vector<Frame> Frames(std::span<const std::uint8_t> bytes)
{
    simctl::InputQueueBuf in;
    in.Append(bytes);
    InPacket p;
    std::vector<Frame> out;
    while (in.Pending() > 0) {
        p.Parse(in);
        if (!p.IsComplete())
            break;
        Frame f{p.GetHeader(), std::nullopt, Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end()),
                p.CrcMatches()};
        if (p.HasAddress())
            f.address = p.GetAddress();
        out.push_back(f);
        p.Reset();
    }
    return out;
}

} // namespace wire
