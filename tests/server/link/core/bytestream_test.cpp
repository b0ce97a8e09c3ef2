/*
 * Checks the byte queue that link messages are built in and read from: values are appended at the
 * back in big-endian order and extracted from the front. The tests compare the raw bytes with
 * hand-written ones, then read mixed values back in the order they were written. Failure cases go
 * through ExpectNetError, which checks the message id of the exception. Short numbers and
 * unterminated strings raise the same id but leave the stream in different states.
 */
#include "server/link/core/bytestream.h"
#include "server/link/core/netexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const ByteStream& s) { return Bytes(s.Bytes().begin(), s.Bytes().end()); }

// Fails both when nothing is thrown and when the id differs; an exception of another type passes
// through to the test framework.
void ExpectNetError(std::uint32_t id, const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no NetException";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), id);
    }
}

// The bytes are written out by hand so that a matching mistake in append and extract cannot hide.
// For example, -2.5f is -1.25 times 2, which gives C0 20 00 00.
TEST(ByteStream, AppendsBigEndian)
{
    const struct {
        const char* name;
        std::function<void(ByteStream&)> append;
        Bytes wire;
    } cases[] = {
        {"byte", [](ByteStream& s) { s.AppendByte(0xA5); }, {0xA5}},
        {"word", [](ByteStream& s) { s.AppendWord(0x07FF); }, {0x07, 0xFF}},
        {"signed word",
         [](ByteStream& s) { s.AppendWord(static_cast<std::uint16_t>(std::int16_t{-2})); },
         {0xFF, 0xFE}},
        {"dword", [](ByteStream& s) { s.AppendDword(0x12345678); }, {0x12, 0x34, 0x56, 0x78}},
        {"float 1.0", [](ByteStream& s) { s.AppendFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"float -2.5", [](ByteStream& s) { s.AppendFloat(-2.5f); }, {0xC0, 0x20, 0x00, 0x00}},
        {"double 1.0", [](ByteStream& s) { s.AppendDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"string", [](ByteStream& s) { s.AppendString("AB"); }, {0x41, 0x42, 0x00}},
        {"empty string", [](ByteStream& s) { s.AppendString(""); }, {0x00}},
        {"chained", [](ByteStream& s) { s.AppendByte(1).AppendWord(0x0203).AppendString("x"); }, {1, 2, 3, 'x', 0}},
    };
    for (const auto& c : cases) {
        ByteStream s;
        c.append(s);
        EXPECT_EQ(Of(s), c.wire) << c.name;
    }
    EXPECT_EQ(Of(ByteStream(0x21).AppendByte(4)), (Bytes{0x21, 4}));
}

TEST(ByteStream, ExtractsWhatWasAppended)
{
    ByteStream s;
    // The single leading byte puts the word, dword, float and first double at odd offsets 1, 3, 7
    // and 11.
    s.AppendByte(0x80).AppendWord(0xFFFE).AppendDword(0xDEADBEEF).AppendFloat(3.25f);
    s.AppendDouble(-1e300).AppendString("text").AppendDouble(std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(s.ExtractByte(), 0x80);
    EXPECT_EQ(static_cast<std::int16_t>(s.ExtractWord()), -2);
    EXPECT_EQ(s.ExtractDword(), 0xDEADBEEFu);
    EXPECT_EQ(s.ExtractFloat(), 3.25f);
    EXPECT_EQ(s.ExtractDouble(), -1e300);
    // Starts non-empty to show that extraction replaces the text and does not append to it.
    std::string text = "old";
    s.ExtractString(text);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(s.ExtractDouble(), std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ByteStream, ShortNumberRaisesAndRemovesNothing)
{
    const struct {
        const char* name;
        std::size_t have;
        std::function<void(ByteStream&)> take;
    } cases[] = {
        {"byte from empty", 0, [](ByteStream& s) { s.ExtractByte(); }},
        {"word from one", 1, [](ByteStream& s) { s.ExtractWord(); }},
        {"dword from three", 3, [](ByteStream& s) { s.ExtractDword(); }},
        {"float from three", 3, [](ByteStream& s) { s.ExtractFloat(); }},
        {"double from seven", 7, [](ByteStream& s) { s.ExtractDouble(); }},
    };
    for (const auto& c : cases) {
        ByteStream s;
        for (std::size_t i = 0; i < c.have; ++i)
            s.AppendByte(static_cast<std::uint8_t>(0x40 + i));
        ExpectNetError(MsgId::InvalidReplySyntax, [&] { c.take(s); });
        // A failed extraction must leave all bytes in place, with the first one still at the
        // front.
        EXPECT_EQ(s.GetSize(), c.have) << c.name;
        if (c.have) {
            EXPECT_EQ(s[0], 0x40) << c.name;
        }
    }
}

TEST(ByteStream, StringsStopAtNul)
{
    ByteStream s(Bytes{0x41, 0x42, 0x00, 0x43});
    std::string text;
    s.ExtractString(text);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(Of(s), Bytes{0x43});

    ByteStream unterminated(Bytes{0x41, 0x42});
    ExpectNetError(MsgId::InvalidReplySyntax, [&] { unterminated.ExtractString(text); });
    // Unlike a short number, a string without its NUL uses up the whole stream before it raises.
    EXPECT_TRUE(unterminated.IsEmpty());

    ByteStream empty(Bytes{0x00, 0x07});
    text = "x";
    empty.ExtractString(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(empty.ExtractByte(), 7);
}

// Extracted bytes are not part of a copy, and changing the copy leaves the source alone.
TEST(ByteStream, CopiesAreDeepAndHoldOnlyTheRest)
{
    ByteStream a(Bytes{1, 2, 3});
    a.ExtractByte();
    ByteStream b = a;
    EXPECT_EQ(Of(b), (Bytes{2, 3}));
    b.ExtractByte();
    b.AppendByte(9);
    EXPECT_EQ(Of(a), (Bytes{2, 3}));
    EXPECT_EQ(Of(b), (Bytes{3, 9}));
    a = b;
    EXPECT_EQ(a, b);
    a.AppendByte(1);
    EXPECT_FALSE(a == b);
}

TEST(NetException, CarriesItsMessageId)
{
    // Uses the plain number, so renumbering the constant fails here.
    ExpectNetError(37015, [] { ThrowNetException(MsgId::MessageTooLong); });
}

} // namespace
