// The simulated control's own frame codec against frames written out by hand from the protocol.
#include "tests/support/bytes.h"
#include "tools/simctl/framecodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using simctl::EncodeFrame;
using simctl::Frame;
using simctl::FrameDecoder;
using testsupport::FromHex;
using testsupport::Hex;
namespace frame = simctl::frame;

TEST(SimFrameCodec, CheckValueOfTheStandardText)
{
    // With '1' and '2' passed as the first two bytes, the check runs over "123456789", the usual
    // check text for CRCs. 0x4B37 is the published result of CRC-16/MODBUS for it.
    const auto rest = FromHex("33 34 35 36 37 38 39"); // "3456789"
    EXPECT_EQ(simctl::FrameCheck('1', std::uint8_t('2'), rest), 0x4B37);
}

// One frame in both forms: the fields given to the encoder and the bytes on the line. An address
// of -1 stands for point-to-point, where the frame has no address byte.
struct Pinned {
    const char* name;
    std::uint8_t kind;
    std::uint8_t sequence;
    int address;
    const char* data;
    const char* wire;
};

// In "multidrop reply" the header 35 is made of 20, 10 for a frame with an address, and sequence
// 5; the next byte, 25, is 20 with address 5. Control bytes in the data or the check go out as DLE
// and the byte with 20 added: data 00 01 becomes 00 10 21.
const Pinned kPinned[] = {
    {"connect request, point-to-point", frame::kConnect, 0, -1, "07 FF", "01 60 07 FF 03 AE 33"},
    {"connect reply with escaped data", frame::kConnect, 0, -1, "03 01 2C", "01 60 10 23 10 21 2C 03 69 EE"},
    {"data with DLE and plain bytes", frame::kData, 2, -1, "10 00 0A FF", "01 22 10 30 00 0A FF 03 27 9E"},
    {"multidrop reply", frame::kData, 5, 5, "00 01", "01 35 25 00 10 21 03 E3 DF"},
    {"negative reply", frame::kNak, 3, -1, "", "01 A3 03 39 FF"},
    {"negative reply for all, multidrop", frame::kNakAll, 1, 2, "", "01 F1 22 03 39 C4"},
    {"check byte that is a control byte", frame::kData, 1, -1, "40", "01 21 40 03 10 30 18"},
    {"data that the line never carries raw", frame::kData, 1, -1, "0D 11 13", "01 21 10 2D 10 31 10 33 03 46 D6"},
    {"every control byte and plain ones", frame::kData, 1, -1, "01 03 0D 10 11 13 00 0A FF",
     "01 21 10 21 10 23 10 2D 10 30 10 31 10 33 00 0A FF 03 1A 10 2D"},
    {"check high byte ETX", frame::kData, 1, -1, "7A", "01 21 7A 03 10 23 98"},
    {"both check bytes escaped", frame::kData, 1, -1, "41 DC", "01 21 41 DC 03 10 23 10 30"},
    {"connect request, multidrop 3", frame::kConnect, 0, 3, "07 FF", "01 70 23 07 FF 03 5E A9"},
};

TEST(SimFrameCodec, EncodesPinnedFrames)
{
    // The wire text goes through `FromHex` and `Hex` so that both sides have the same letter case
    // and spacing.
    for (const Pinned& c : kPinned)
        EXPECT_EQ(Hex(EncodeFrame(c.kind, c.sequence, c.address, FromHex(c.data))), Hex(FromHex(c.wire))) << c.name;
}

TEST(SimFrameCodec, DecodesPinnedFramesFedWholeAndByteByByte)
{
    for (const Pinned& c : kPinned) {
        // Feeding single bytes splits the input even between DLE and its escaped byte and between
        // the two check bytes, so the decoder has to carry its state from call to call.
        for (bool byByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byByte ? " byte by byte" : " whole"));
            FrameDecoder decoder;
            std::vector<Frame> frames;
            const auto wire = FromHex(c.wire);
            if (byByte) {
                for (std::uint8_t b : wire)
                    for (Frame& f : decoder.Feed({&b, 1}))
                        frames.push_back(std::move(f));
            } else {
                frames = decoder.Feed(wire);
            }
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].Kind(), c.kind >> 6);
            EXPECT_EQ(frames[0].Sequence(), c.sequence);
            EXPECT_EQ(frames[0].address.has_value(), c.address >= 0);
            // The decoded address keeps its marker bit: address 5 comes back as 0x25.
            EXPECT_EQ(frames[0].address.value_or(0), c.address >= 0 ? 0x20 | c.address : 0);
            EXPECT_EQ(Hex(frames[0].data), Hex(FromHex(c.data)));
            EXPECT_TRUE(frames[0].checkOk);
        }
    }
}

TEST(SimFrameCodec, SpoiledCheckValueIsDecodedAsGarbled)
{
    // The last argument is XORed into the check value. The right one for this frame is E0 19, and
    // with 5A A5 it becomes BA BC.
    const auto wire = EncodeFrame(frame::kData, 1, -1, FromHex("00"), 0x5AA5);
    EXPECT_EQ(Hex(wire), Hex(FromHex("01 21 00 03 BA BC")));
    FrameDecoder decoder;
    const auto frames = decoder.Feed(wire);
    ASSERT_EQ(frames.size(), 1u);
    // A garbled frame is still handed over with its data; the flag alone tells the caller not to
    // accept it.
    EXPECT_FALSE(frames[0].checkOk);
    EXPECT_EQ(Hex(frames[0].data), "00");
}

TEST(SimFrameCodec, DecoderEdgeCases)
{
    struct Case {
        const char* name;
        const char* input;
        std::vector<const char*> data; // of each decoded frame, in order
    };
    // Raw CR, XON, XOFF and ETX can be skipped because real ones arrive escaped. In "03 E0 03 19"
    // the second 03 therefore cannot be a check byte, and the check is still E0 19. A dropped
    // frame yields nothing, and decoding picks up at the next SOH.
    const Case cases[] = {
        {"bytes before SOH are ignored", "55 03 01 21 00 03 E0 19", {"00"}},
        {"CR, XON and XOFF vanish from the data", "01 21 0D 00 11 13 03 E0 19", {"00"}},
        {"after DLE they are ignored until the escaped byte", "01 22 10 0D 11 30 00 0A FF 03 27 9E", {"10 00 0A FF"}},
        {"ETX while waiting for the check is ignored", "01 21 00 03 03 E0 03 19", {"00"}},
        {"ETX right after DLE drops the frame", "01 21 10 03 01 21 00 03 E0 19", {"00"}},
        {"SOH in a frame starts a new one", "01 21 55 56 01 21 00 03 E0 19", {"00"}},
        {"a header without bit 5 is dropped", "01 05 00 03 E0 19", {}},
        {"skipped bytes before the header", "01 11 13 21 00 03 E0 19", {"00"}},
        {"two frames back to back", "01 21 00 03 E0 19 01 A3 03 39 FF", {"00", ""}},
    };
    for (const Case& c : cases) {
        FrameDecoder decoder;
        const auto frames = decoder.Feed(FromHex(c.input));
        // The counts must agree before the loop uses `i` to index the expected data.
        ASSERT_EQ(frames.size(), c.data.size()) << c.name;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(Hex(frames[i].data), Hex(FromHex(c.data[i]))) << c.name;
            EXPECT_TRUE(frames[i].checkOk) << c.name;
        }
    }
}

} // namespace
