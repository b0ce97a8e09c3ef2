/*
 * Stores the stream as a vector plus a read cursor, m_pos. Appends grow the vector's end;
 * extractions only advance the cursor, so bytes already taken stay in storage until the last one
 * is consumed and RemoveAll resets both. Numbers go through TakeBigEndian, which checks the size
 * first, and floating-point values travel as their bit patterns.
 */
#include "server/link/core/bytestream.h"

#include "server/link/core/netexception.h"

#include <algorithm>
#include <bit>

ByteStream& ByteStream::operator=(const ByteStream& other)
{
    // Assigning a vector from its own elements is not allowed, so self-assignment must do nothing.
    if (this != &other) {
        m_bytes.assign(other.Bytes().begin(), other.Bytes().end());
        m_pos = 0;
    }
    return *this;
}

ByteStream& ByteStream::AppendByte(std::uint8_t v)
{
    m_bytes.push_back(v);
    return *this;
}

ByteStream& ByteStream::AppendWord(std::uint16_t v)
{
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
}

ByteStream& ByteStream::AppendDword(std::uint32_t v)
{
    // `shift` has to be signed: the loop ends when it reaches -8. 0x01020304 goes out as 01 02 03
    // 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

ByteStream& ByteStream::AppendFloat(float v) { return AppendDword(std::bit_cast<std::uint32_t>(v)); }

ByteStream& ByteStream::AppendDouble(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // High half first, which keeps all eight bytes big-endian: 1.0 is 3F F0 and six zero bytes.
    AppendDword(static_cast<std::uint32_t>(bits >> 32));
    return AppendDword(static_cast<std::uint32_t>(bits));
}

// A NUL inside `text` would end the string early for ExtractString, and the rest would be read as
// the next field.
ByteStream& ByteStream::AppendString(std::string_view text)
{
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return *this;
}

ByteStream& ByteStream::AppendBytes(std::span<const std::uint8_t> bytes)
{
    // `bytes` must not view this stream's own storage, since the insertion may move it.
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

void ByteStream::Require(std::size_t count) const
{
    if (GetSize() < count)
        ThrowNetException(MsgId::InvalidReplySyntax);
}

// `count` may be at most 8, the size of the result. Bytes 12 34 give 0x12, then 0x1234. Require
// runs before the cursor moves, so a short stream is left intact.
std::uint64_t ByteStream::TakeBigEndian(std::size_t count)
{
    Require(count);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i)
        v = (v << 8) | m_bytes[m_pos++];
    if (m_pos == m_bytes.size())
        RemoveAll();
    return v;
}

std::uint8_t ByteStream::ExtractByte() { return static_cast<std::uint8_t>(TakeBigEndian(1)); }

std::uint16_t ByteStream::ExtractWord() { return static_cast<std::uint16_t>(TakeBigEndian(2)); }

std::uint32_t ByteStream::ExtractDword() { return static_cast<std::uint32_t>(TakeBigEndian(4)); }

float ByteStream::ExtractFloat() { return std::bit_cast<float>(ExtractDword()); }

double ByteStream::ExtractDouble() { return std::bit_cast<double>(TakeBigEndian(8)); }

void ByteStream::ExtractString(std::string& text)
{
    text.clear();
    const auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos);
    const auto nul = std::find(begin, m_bytes.end(), std::uint8_t{0});
    text.assign(begin, nul);
    // Also reached on an empty stream, where the search ends at once.
    if (nul == m_bytes.end()) {
        RemoveAll();
        ThrowNetException(MsgId::InvalidReplySyntax);
    }
    // Steps past the NUL: for "ab", NUL, "c" from position 0 the NUL is at 2 and the cursor moves
    // to 3.
    m_pos = static_cast<std::size_t>(nul - m_bytes.begin()) + 1;
    if (m_pos == m_bytes.size())
        RemoveAll();
}

void ByteStream::RemoveAll()
{
    m_bytes.clear();
    m_pos = 0;
}

// Compares only the bytes not yet taken, so streams with different cursors can be equal.
bool operator==(const ByteStream& a, const ByteStream& b) { return std::ranges::equal(a.Bytes(), b.Bytes()); }
