/*
 * Checks the link's framing in both directions: bytes are escaped, given a header and check value
 * and written to a stream buffer, and a state machine parses them back. Fixed wire strings pin the
 * format first; seeded random packets then go through writer and parser under many ways of
 * splitting the input. MemoryStreamBuf stands between the two, so a test can see what was flushed
 * and how much the parser left unread. A completed packet takes no more input until Reset, which
 * the tests with several frames rely on.
 */
#include "server/link/core/packet.h"

#include "tests/server/link/core/memory_streambuf.h"
#include "tests/support/bytes.h"
#include "tools/simctl/framecodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::FromHex;
using testsupport::Hex;

// Returns only flushed bytes, so the writer must sync once for the frame to appear here at all.
Bytes WriteFrame(Packet& p)
{
    MemoryStreamBuf sb;
    EXPECT_EQ(p.Write(sb), 0);
    EXPECT_EQ(sb.Syncs(), 1);
    return sb.Written();
}

// A data frame from the simulated control's writer, for parser input too long to write out by hand.
Bytes OtherWriter(std::uint8_t sequence, const Bytes& data)
{
    return simctl::EncodeFrame(simctl::frame::kData, sequence, -1, data);
}

TEST(Crc, CheckValueOfTheStandardText)
{
    // Starting from 0xFFFF with the reflected polynomial 0xA001, the nine digits give the
    // well-known check value 0x4B37. The table entries pin the same polynomial.
    std::uint16_t crc = 0xFFFF;
    for (char c : std::string("123456789"))
        UpdateCrc(crc, static_cast<std::uint8_t>(c));
    EXPECT_EQ(crc, 0x4B37);
    EXPECT_EQ(CrcTable()[0], 0x0000);
    EXPECT_EQ(CrcTable()[1], 0xC0C1);
    EXPECT_EQ(CrcTable()[255], 0x4040);
}

// An escaped byte is sent as 0x10 followed by the byte plus 0x20, so 0x03 becomes 10 23. 0x12 and
// 0x81 are close to control bytes but must pass unchanged.
TEST(Stuffing, ControlBytesAreEscapedOthersPassUnchanged)
{
    const struct {
        std::uint8_t in;
        Bytes out;
    } cases[] = {
        {0x01, {0x10, 0x21}}, {0x03, {0x10, 0x23}}, {0x0D, {0x10, 0x2D}}, {0x10, {0x10, 0x30}},
        {0x11, {0x10, 0x31}}, {0x13, {0x10, 0x33}}, {0x00, {0x00}},       {0x0A, {0x0A}},
        {0xFF, {0xFF}},       {0x20, {0x20}},       {0x12, {0x12}},       {0x81, {0x81}},
    };
    for (const auto& c : cases) {
        MemoryStreamBuf sb;
        EXPECT_TRUE(WriteStuffed(sb, c.in));
        // The written bytes stay pending in the buffer until a sync moves them to Written.
        sb.pubsync();
        EXPECT_EQ(Hex(sb.Written()), Hex(c.out)) << "byte " << int(c.in);
    }
}

struct WriteCase {
    const char* name;
    Bytes data;
    PacketKind kind;
    std::uint8_t sequence;
    int address; // -1: point-to-point
    const char* wire;
};

// The check value covers the header, the address if present and the unescaped data, but not the
// start byte or the 03 end byte. For data 0x10 it runs over 21 10 and gives 2C18, sent high byte
// first. The check bytes are escaped too, as a high byte of 03 sent as 10 23 shows.
TEST(FrameWriter, WritesTheFrameAndKeepsTheCheckValue)
{
    const WriteCase cases[] = {
        {"connect point-to-point", {0x07, 0xFF}, Connect, 0, -1, "01 60 07 FF 03 AE 33"},
        {"connect multidrop 3", {0x07, 0xFF}, Connect, 0, 3, "01 70 23 07 FF 03 5E A9"},
        {"data byte DLE", {0x10}, DataRequest, 1, -1, "01 21 10 30 03 2C 18"},
        {"all control bytes and plain ones",
         {0x01, 0x03, 0x0D, 0x10, 0x11, 0x13, 0x00, 0x0A, 0xFF},
         DataRequest,
         1,
         -1,
         "01 21 10 21 10 23 10 2D 10 30 10 31 10 33 00 0A FF 03 1A 10 2D"},
        {"check high byte ETX", {0x7A}, DataRequest, 1, -1, "01 21 7A 03 10 23 98"},
        {"both check bytes escaped", {0x41, 0xDC}, DataRequest, 1, -1, "01 21 41 DC 03 10 23 10 30"},
        {"sequence above 15 is masked", {0x30, 0x31}, DataRequest, 0x15, -1, "01 25 30 31 03 DF B5"},
    };
    for (const auto& c : cases) {
        MasterOutPacket p(c.data, c.kind, c.sequence);
        if (c.address >= 0) {
            // Bit 0x10 announces an address byte after the header. The address is sent with 0x20
            // added, so 3 goes out as 23, clear of the control bytes.
            p.SetHeader(p.GetHeader() | 0x10);
            p.SetAddress(static_cast<std::uint8_t>(0x20 | c.address));
        }
        const Bytes wire = WriteFrame(p);
        // Both sides pass through Hex, so spacing and letter case in the table don't matter.
        EXPECT_EQ(Hex(wire), Hex(FromHex(c.wire))) << c.name;
        // The check value kept in the packet is the one the parser reads back from the wire.
        InPacket in;
        MemoryStreamBuf rx;
        rx.Feed(wire);
        in.Parse(rx);
        ASSERT_TRUE(in.IsComplete()) << c.name;
        EXPECT_EQ(in.GetReceivedCrc(), p.GetCrc()) << c.name;
        EXPECT_TRUE(in.CrcMatches()) << c.name;
    }
}

// The header is 0x20 plus the sequence, with 0x40 for a connect, 0x80 for a negative reply and
// both for a negative reply to all. Invalid gets no bits of its own and looks like data.
TEST(FrameWriter, HeaderCarriesTheKindBits)
{
    const struct {
        PacketKind kind;
        std::uint8_t header;
    } cases[] = {{DataRequest, 0x27},   {Connect, 0x67},          {DataReply, 0x27},
                 {NegativeReply, 0xA7}, {NegativeReplyAll, 0xE7}, {Invalid, 0x27}};
    for (const auto& c : cases)
        EXPECT_EQ(OutPacket(Packet::Outgoing, Bytes{}, c.kind, 7).GetHeader(), c.header) << c.kind;
}

// A frame counts as sent only if both the puts and the flush succeed; either failure gives -1.
TEST(FrameWriter, ReportsAFailedFlushOrPut)
{
    MasterOutPacket p(Bytes{1, 2}, DataRequest, 1);
    MemoryStreamBuf failingSync;
    failingSync.FailSync(true);
    EXPECT_EQ(p.Write(failingSync), -1);
    MemoryStreamBuf failingPut;
    failingPut.FailPut(true);
    EXPECT_EQ(p.Write(failingPut), -1);
}

// The same data bits mean a request going out and a reply coming in, while negative replies are
// valid only when incoming. The address bit 0x10 plays no part: 0x70 is still a connect.
TEST(Classify, ByKindBitsAndDirection)
{
    const struct {
        std::uint8_t header;
        Packet::Direction direction;
        PacketKind kind;
    } cases[] = {
        {0x21, Packet::Outgoing, DataRequest}, {0x21, Packet::Incoming, DataReply},
        {0x60, Packet::Outgoing, Connect},     {0x70, Packet::Incoming, Connect},
        {0xA1, Packet::Outgoing, Invalid},     {0xA1, Packet::Incoming, NegativeReply},
        {0xE1, Packet::Outgoing, Invalid},     {0xF1, Packet::Incoming, NegativeReplyAll},
    };
    for (const auto& c : cases) {
        Packet p(c.direction);
        p.SetHeader(c.header);
        EXPECT_EQ(p.Classify(), c.kind) << std::hex << int(c.header) << " dir " << c.direction;
    }
}

// One input with the parser state it must end in: 0 is idle, 2 waits for an address, 3 is in data,
// 4, 6 and 8 follow an escape byte, and 9 is complete.
struct ParseCase {
    const char* name;
    const char* input;
    std::uint32_t state;
    const char* data;     // when complete or in data
    std::size_t consumed; // characters taken from the buffer
};

// After a dropped frame the parser goes idle and skips bytes until the next 01. In the case with
// 10 03 inside the data, the remaining 31 03 1E F4 is read and ignored, so all nine bytes are
// consumed although no packet results.
TEST(Parser, EdgeCases)
{
    // A valid frame: 01 21 41 42 03 crc; crc over 21 41 42.
    const ParseCase cases[] = {
        {"plain frame", "01 21 30 31 03 1E F4", 9, "30 31", 7},
        {"escaped data and check bytes", "01 21 41 DC 03 10 23 10 30", 9, "41 DC", 9},
        {"noise before SOH is ignored", "00 55 FF 01 21 30 31 03 1E F4", 9, "30 31", 10},
        {"CR XON XOFF vanish from data", "01 21 30 0D 11 13 31 03 1E F4", 9, "30 31", 10},
        {"control bytes ignored after DLE in data", "01 21 10 0D 11 13 10 30 03 2C 18", 9, "10", 11},
        {"ETX after DLE in data drops the frame", "01 21 30 10 03 31 03 1E F4", 0, "30", 9},
        {"ETX while expecting check high is ignored", "01 21 30 31 03 03 1E F4", 9, "30 31", 8},
        {"control bytes while expecting check bytes", "01 21 30 31 03 0D 11 1E 13 03 F4", 9, "30 31", 11},
        {"SOH restarts mid frame", "01 21 55 56 01 21 30 31 03 1E F4", 9, "30 31", 11},
        {"bad byte in header position", "01 05 21 30 31 03 1E F4", 0, "", 8},
        {"control bytes skipped before header", "01 03 0D 10 11 13 21 30 31 03 1E F4", 9, "30 31", 12},
        {"bad byte in address position", "01 31 02 23 07 03 00 00", 0, "", 8},
        {"address frame", "01 70 23 07 FF 03 5E A9", 9, "07 FF", 8},
        {"stops right after the frame", "01 21 30 31 03 1E F4 01 21", 9, "30 31", 7},
        {"incomplete waits in data", "01 21 30", 3, "30", 3},
        {"incomplete after DLE in data", "01 21 10", 4, "", 3},
        {"incomplete after DLE in check high", "01 21 30 03 10", 6, "30", 5},
        {"incomplete after DLE in check low", "01 21 30 03 20 10", 8, "30", 6},
        {"header only waits for address", "01 31", 2, "", 2},
        {"no start byte stays idle", "21 30 03 1E F4", 0, "", 5},
    };
    for (const auto& c : cases) {
        InPacket p;
        MemoryStreamBuf sb;
        const Bytes input = FromHex(c.input);
        sb.Feed(input);
        p.Parse(sb);
        EXPECT_EQ(p.GetState(), c.state) << c.name;
        // Shows that the parser stops right behind a complete frame and leaves the following bytes
        // for the next packet.
        EXPECT_EQ(input.size() - sb.Unread(), c.consumed) << c.name;
        if (c.state == 9) {
            EXPECT_TRUE(p.CrcMatches()) << c.name;
        }
        // Below state 3 the packet may still hold data from an abandoned frame, so comparing it
        // would mean nothing.
        if (c.state >= 3) {
            EXPECT_EQ(Hex(Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end())), Hex(FromHex(c.data)))
                << c.name;
        }
    }
}

// A new start byte alone leaves the old data readable; it is the following header that clears it.
// Feeding the two separately makes the moment in between visible.
TEST(Parser, PartialDataIsDiscardedWhenTheNextHeaderArrives)
{
    InPacket p;
    MemoryStreamBuf sb;
    sb.Feed({0x01, 0x21, 0x55, 0x56, 0x01});
    p.Parse(sb);
    EXPECT_EQ(p.GetState(), 1u);
    EXPECT_EQ(p.GetData().GetSize(), 2u);
    sb.Feed({0x22});
    p.Parse(sb);
    EXPECT_EQ(p.GetState(), 3u);
    EXPECT_TRUE(p.GetData().IsEmpty());
    EXPECT_EQ(p.GetHeader(), 0x22);
}

// The finished packet must survive further Parse calls, or a second frame already in the buffer
// would overwrite it before the owner has read it.
TEST(Parser, CompletePacketConsumesNothingUntilReset)
{
    InPacket p;
    MemoryStreamBuf sb;
    sb.Feed(FromHex("01 21 A1 03 58 D8"));
    sb.Feed(FromHex("01 22 B2 10 23 03 6B E5"));
    p.Parse(sb);
    ASSERT_TRUE(p.IsComplete());
    const auto left = sb.Unread();
    p.Parse(sb);
    EXPECT_EQ(sb.Unread(), left);
    EXPECT_EQ(Hex(Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end())), "a1");
    p.Reset();
    EXPECT_EQ(p.GetState(), 0u);
    EXPECT_TRUE(p.GetData().IsEmpty());
    p.Parse(sb);
    ASSERT_TRUE(p.IsComplete());
    // The wire bytes 10 23 arrive as the single data byte 03.
    EXPECT_EQ(Hex(Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end())), "b2 03");
    EXPECT_TRUE(p.CrcMatches());
    EXPECT_EQ(p.GetHeader(), 0x22);
    EXPECT_EQ(sb.Unread(), 0u);
}

// The last byte is F5 where F4 would match. The packet still completes, so its user has to call
// CrcMatches before accepting the data.
TEST(Parser, KeepsBothCheckValuesWithoutComparing)
{
    InPacket p;
    MemoryStreamBuf sb;
    sb.Feed(FromHex("01 21 30 31 03 1E F5"));
    p.Parse(sb);
    ASSERT_TRUE(p.IsComplete());
    EXPECT_EQ(p.GetCrc(), 0x1EF4);
    EXPECT_EQ(p.GetReceivedCrc(), 0x1EF5);
    EXPECT_FALSE(p.CrcMatches());
}

// The limit counts data bytes after unescaping. Sixteen bytes with one escape take seventeen on
// the wire and still fit, while seventeen data bytes drop the frame.
TEST(Parser, DropsAFrameLongerThanTheLimitAndRecovers)
{
    const std::size_t limit = 16;
    for (std::size_t length : {limit, limit + 1, 4 * limit}) {
        InPacket p;
        p.SetDataLimit(limit);
        Bytes data(length, 0x41);
        data[length / 2] = 0x10; // an escaped byte counts once
        MemoryStreamBuf sb;
        sb.Feed(OtherWriter(3, data));
        // A short frame right behind shows that the parser finds its place again after a drop.
        sb.Feed(OtherWriter(4, {0x42}));
        p.Parse(sb);
        ASSERT_TRUE(p.IsComplete()) << length;
        // A frame within the limit completes first and needs a Reset before the second can be
        // read. An oversized one is skipped, so the first Parse already ends on the second frame.
        if (length <= limit) {
            EXPECT_EQ(Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end()), data);
            p.Reset();
            p.Parse(sb);
            ASSERT_TRUE(p.IsComplete());
        }
        EXPECT_EQ(Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end()), Bytes{0x42}) << length;
        EXPECT_TRUE(p.CrcMatches());
    }
}

TEST(Parser, DefaultLimitAdmitsTheLargestMaximumMessage)
{
    InPacket p;
    EXPECT_EQ(p.GetDataLimit(), 0xFFFFu);
    MemoryStreamBuf sb;
    sb.Feed(OtherWriter(1, Bytes(0xFFFF, 0x5A)));
    p.Parse(sb);
    ASSERT_TRUE(p.IsComplete());
    EXPECT_EQ(p.GetData().GetSize(), 0xFFFFu);

    InPacket q;
    MemoryStreamBuf sb2;
    // One byte over the default limit: the whole frame is read and thrown away, and the parser
    // ends idle.
    sb2.Feed(OtherWriter(1, Bytes(0x10000, 0x5A)));
    q.Parse(sb2);
    EXPECT_EQ(q.GetState(), 0u);
    EXPECT_EQ(sb2.Unread(), 0u);
}

// Every way of cutting `wire` into consecutive chunks, as a bit mask of cut positions.
void ParseInChunks(const Bytes& wire, std::uint32_t cuts, InPacket& p)
{
    MemoryStreamBuf sb;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= wire.size(); ++i) {
        // Bit i - 1 set means a cut after byte i, and the end always closes the last chunk. For
        // four bytes, cuts = 5 gives chunks of one, two and one.
        if (i == wire.size() || (cuts >> (i - 1)) & 1) {
            sb.Feed(std::span(wire.data() + start, i - start));
            p.Parse(sb);
            start = i;
        }
    }
}

// The header is stored without the address bit, which Wire adds when address is not -1. ExpectSame
// must add it in the same way.
struct RandomPacket {
    Bytes data;
    std::uint8_t header;
    int address;
};

RandomPacket MakeRandom(std::mt19937& rng, std::size_t maxLength)
{
    // Bias the bytes toward the control bytes so escapes land on chunk boundaries often.
    static const std::uint8_t interesting[] = {0x01, 0x03, 0x0D, 0x10, 0x11, 0x13, 0x20, 0x00, 0xFF};
    RandomPacket r;
    const auto length = std::uniform_int_distribution<std::size_t>(0, maxLength)(rng);
    for (std::size_t i = 0; i < length; ++i) {
        if (rng() % 2)
            r.data.push_back(interesting[rng() % std::size(interesting)]);
        else
            r.data.push_back(static_cast<std::uint8_t>(rng()));
    }
    const auto kind = static_cast<PacketKind>(rng() % 5);
    // Built only for its header, so that random kinds and sequences yield headers the writer
    // itself would produce.
    OutPacket p(Packet::Outgoing, r.data, kind, static_cast<std::uint8_t>(rng()));
    r.header = p.GetHeader();
    r.address = rng() % 2 ? static_cast<int>(rng() % 16) : -1;
    return r;
}

// The kind and sequence given to the constructor are placeholders that SetHeader replaces. The
// check value is read after the write, which computes it.
Bytes Wire(const RandomPacket& r, std::uint16_t* crc = nullptr)
{
    OutPacket p(Packet::Outgoing, r.data, DataRequest, 0);
    p.SetHeader(r.header);
    if (r.address >= 0) {
        p.SetHeader(r.header | 0x10);
        p.SetAddress(static_cast<std::uint8_t>(0x20 | r.address));
    }
    Bytes w = WriteFrame(p);
    if (crc)
        *crc = p.GetCrc();
    return w;
}

// The ASSERT leaves only this helper, not the calling test. Callers with many repetitions
// therefore test HasFailure themselves, to stop at the first bad case rather than print thousands.
void ExpectSame(const RandomPacket& r, std::uint16_t crc, const InPacket& p, const std::string& where)
{
    ASSERT_TRUE(p.IsComplete()) << where;
    EXPECT_EQ(p.GetHeader(), r.address >= 0 ? (r.header | 0x10) : r.header) << where;
    if (r.address >= 0) {
        EXPECT_EQ(p.GetAddress(), 0x20 | r.address) << where;
    }
    EXPECT_EQ(Hex(Bytes(p.GetData().Bytes().begin(), p.GetData().Bytes().end())), Hex(r.data)) << where;
    EXPECT_EQ(p.GetCrc(), crc) << where;
    EXPECT_EQ(p.GetReceivedCrc(), crc) << where;
}

TEST(RoundTrip, ShortFramesInEveryChunking)
{
    std::mt19937 rng(20261218);
    int tested = 0;
    while (tested < 60) {
        const RandomPacket r = MakeRandom(rng, 6);
        std::uint16_t crc;
        const Bytes wire = Wire(r, &crc);
        // Every split of a frame is tried, which doubles with each byte: fifteen bytes already
        // have 2^14 = 16384 splits. Longer frames are skipped and don't count toward the sixty.
        if (wire.size() > 15)
            continue;
        ++tested;
        const std::uint32_t chunkings = 1u << (wire.size() - 1);
        for (std::uint32_t cuts = 0; cuts < chunkings; ++cuts) {
            InPacket p;
            ParseInChunks(wire, cuts, p);
            ExpectSame(r, crc, p, Hex(wire) + " cuts " + std::to_string(cuts));
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Trying every split is out of reach at this length, so each cut value serves twice: as a single
// split point and as a fixed chunk size. For ten bytes and cut 4, the second parser gets chunks of
// 4, 4 and 2.
TEST(RoundTrip, LongFramesCutAtEveryPosition)
{
    std::mt19937 rng(77);
    for (int n = 0; n < 40; ++n) {
        const RandomPacket r = MakeRandom(rng, 300);
        std::uint16_t crc;
        const Bytes wire = Wire(r, &crc);
        for (std::size_t cut = 1; cut < wire.size(); ++cut) {
            // one cut at every position, and fixed-size chunks of every size
            InPacket a;
            MemoryStreamBuf sa;
            sa.Feed(std::span(wire.data(), cut));
            a.Parse(sa);
            sa.Feed(std::span(wire.data() + cut, wire.size() - cut));
            a.Parse(sa);
            ExpectSame(r, crc, a, "cut " + std::to_string(cut));

            InPacket b;
            MemoryStreamBuf sbuf;
            for (std::size_t at = 0; at < wire.size(); at += cut) {
                // The last chunk may be shorter, and std::min keeps the span inside the frame.
                sbuf.Feed(std::span(wire.data() + at, std::min(cut, wire.size() - at)));
                b.Parse(sbuf);
            }
            ExpectSame(r, crc, b, "chunk " + std::to_string(cut));
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(RoundTrip, BackToBackFramesWithResetBetween)
{
    std::mt19937 rng(5);
    std::vector<RandomPacket> packets;
    std::vector<std::uint16_t> crcs;
    MemoryStreamBuf sb;
    for (int i = 0; i < 200; ++i) {
        packets.push_back(MakeRandom(rng, 40));
        crcs.push_back(0);
        // All frames are queued before parsing starts, so each Parse has later frames waiting and
        // must not touch them.
        sb.Feed(Wire(packets.back(), &crcs.back()));
    }
    MasterInPacket p;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        p.Parse(sb);
        ExpectSame(packets[i], crcs[i], p, "frame " + std::to_string(i));
        // Without this the next Parse would take nothing and the old packet would be compared with
        // the next frame.
        p.Reset();
    }
    EXPECT_EQ(sb.Unread(), 0u);
}

} // namespace
