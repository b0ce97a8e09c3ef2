#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A growable byte array used as a big-endian stream: appending puts bytes at the end, extracting
// takes them from the front through a cursor. A short extraction throws NetException 37014 and, for
// numbers, removes nothing. A value type: copies are deep and hold only the bytes not yet taken.
class ByteStream {
public:
    ByteStream() = default;
    explicit ByteStream(std::uint8_t first) { m_bytes.push_back(first); }
    explicit ByteStream(std::span<const std::uint8_t> bytes) : m_bytes(bytes.begin(), bytes.end()) {}
    ByteStream(const ByteStream& other) : m_bytes(other.Bytes().begin(), other.Bytes().end()) {}
    ByteStream& operator=(const ByteStream& other);
    ByteStream(ByteStream&&) noexcept = default;
    ByteStream& operator=(ByteStream&&) noexcept = default;

    ByteStream& AppendByte(std::uint8_t v);
    ByteStream& AppendWord(std::uint16_t v);
    ByteStream& AppendDword(std::uint32_t v);
    ByteStream& AppendFloat(float v);
    ByteStream& AppendDouble(double v);
    ByteStream& AppendString(std::string_view text); // the characters, then one NUL
    ByteStream& AppendBytes(std::span<const std::uint8_t> bytes);

    std::uint8_t ExtractByte();
    std::uint16_t ExtractWord();
    std::uint32_t ExtractDword();
    float ExtractFloat();
    double ExtractDouble();
    // Empties `text`, then moves characters to it up to a NUL, which is removed too. No NUL before
    // the end: 37014, and the characters moved are gone from the stream.
    void ExtractString(std::string& text);

    std::size_t GetSize() const { return m_bytes.size() - m_pos; }
    bool IsEmpty() const { return GetSize() == 0; }
    const std::uint8_t* GetData() const { return m_bytes.data() + m_pos; }
    std::span<const std::uint8_t> Bytes() const { return {GetData(), GetSize()}; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[m_pos + i]; }
    void RemoveAll(); // keeps the storage for reuse

    friend bool operator==(const ByteStream& a, const ByteStream& b);

private:
    void Require(std::size_t count) const;
    std::uint64_t TakeBigEndian(std::size_t count);

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};
