// The receive parser over arbitrary line bytes fed in arbitrary chunks: a chunked parse finds the
// same frames as a whole one, every frame written and stuffed by the writer parses back to itself,
// and no frame's data outgrows the parser's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <streambuf>
#include <vector>

#include "server/link/core/packet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
    std::uint8_t header;
    std::uint8_t address;
    Bytes data;
    std::uint16_t computed;
    std::uint16_t received;
    bool operator==(const Frame&) const = default;
};

struct Chunk : std::streambuf {
    Chunk(const std::uint8_t* p, std::size_t n)
    {
        char* c = reinterpret_cast<char*>(const_cast<std::uint8_t*>(p));
        setg(c, c, c + n);
    }
};

struct Collect : std::streambuf {
    Bytes bytes;
    int_type overflow(int_type c) override
    {
        bytes.push_back(static_cast<std::uint8_t>(c));
        return traits_type::not_eof(c);
    }
};

void Take(MasterInPacket& p, std::vector<Frame>& out)
{
    if (p.GetData().GetSize() > p.GetDataLimit())
        std::abort(); // the limit was not kept
    auto b = p.GetData().Bytes();
    out.push_back({p.GetHeader(), p.HasAddress() ? p.GetAddress() : std::uint8_t(0), Bytes(b.begin(), b.end()),
                   p.GetCrc(), p.GetReceivedCrc()});
    p.Reset();
}

// Parses the stream in chunks whose sizes come from `sizes` (cycled); 0 = all at once.
std::vector<Frame> ParseAll(const Bytes& stream, const Bytes& sizes, std::size_t limit)
{
    std::vector<Frame> frames;
    MasterInPacket p;
    p.SetDataLimit(limit);
    std::size_t pos = 0, k = 0;
    while (pos < stream.size()) {
        std::size_t n = stream.size() - pos;
        if (!sizes.empty())
            n = std::min<std::size_t>(n, sizes[k++ % sizes.size()] % 17 + 1);
        Chunk c(stream.data() + pos, n);
        while (c.in_avail() > 0) {
            p.Parse(c);
            if (p.IsComplete())
                Take(p, frames);
        }
        pos += n;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: how many chunk sizes follow; second: the data limit (small values exercise it).
    const std::size_t nSizes = data[0] % 8;
    const std::size_t limit = data[1] < 200 ? data[1] : InPacket::DefaultDataLimit;
    if (size < 2 + nSizes)
        return 0;
    const Bytes sizes(data + 2, data + 2 + nSizes);
    const Bytes stream(data + 2 + nSizes, data + size);

    const auto whole = ParseAll(stream, {}, limit);
    const auto chunked = ParseAll(stream, sizes, limit);
    if (whole != chunked)
        std::abort();

    // Stuffing round trip: the stream's bytes as one frame's data (within the limit) come back as
    // they were, with matching check values, whatever noise precedes the frame.
    Bytes payload(stream.begin(), stream.begin() + std::min(stream.size(), limit));
    const std::uint8_t header = static_cast<std::uint8_t>(0x20 | (sizes.empty() ? 0 : sizes[0] & 0xDF));
    OutPacket out(Packet::Outgoing, payload, DataRequest, 0);
    out.SetHeader(header);
    out.SetAddress(static_cast<std::uint8_t>(0x20 | (data[1] & 0x0F)));
    Collect wire;
    out.Write(wire);
    const auto back = ParseAll(wire.bytes, sizes, limit);
    if (back.size() != 1 || back[0].data != payload || back[0].header != header ||
        back[0].computed != back[0].received || back[0].computed != out.GetCrc())
        std::abort();
    if ((header & 0x10) && back[0].address != out.GetAddress())
        std::abort();
    return 0;
}
