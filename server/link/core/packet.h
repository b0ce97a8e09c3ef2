#pragma once

#include "platform/afx/object.h"
#include "server/link/core/bytestream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <streambuf>

// One frame of the control link:
//   SOH, header, [address], data (escaped), ETX, check high, check low (both escaped)
// Header bits: 7-6 kind, 5 always set, 4 address follows, 3-0 sequence number. The check value is
// CRC-16 (reflected 0xA001, start 0xFFFF) over header, address and unescaped data.
//
// Packets read and write through a std::streambuf: writing puts characters (sputc) and flushes once
// (pubsync) at the end of the frame; parsing peeks (sgetc) and advances (sbumpc). The codec raises
// nothing: bad frames are dropped by the parser or completed with a mismatching check value.

namespace FrameByte {
inline constexpr std::uint8_t SOH = 0x01;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t CR = 0x0D;
inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t XON = 0x11;
inline constexpr std::uint8_t XOFF = 0x13;
} // namespace FrameByte

enum PacketKind : std::uint32_t {
    DataRequest = 0,
    Connect = 1,
    DataReply = 2,
    NegativeReply = 3,
    NegativeReplyAll = 4,
    Invalid = 5,
};

// The 256-entry table of the frame check value.
const std::uint16_t* CrcTable();
// One table step: crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF].
inline void UpdateCrc(std::uint16_t& crc, std::uint8_t byte)
{
    crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTable()[(crc ^ byte) & 0xFF]);
}
// True for the six bytes that are escaped in data and check bytes.
bool IsControlByte(std::uint8_t byte);
// Puts the byte, as DLE (byte ^ 0x20) when it is a control byte. Returns false when a put failed.
bool WriteStuffed(std::streambuf& sb, std::uint8_t byte);

class Packet : public afx::CObject {
    AFX_DECLARE_DYNAMIC(Packet)

public:
    enum Direction : std::uint32_t { Incoming = 0, Outgoing = 1 };

    explicit Packet(Direction direction) : m_direction(direction) {}

    virtual void Reset() { m_data.RemoveAll(); }

    void ResetCrc() { m_crc = 0xFFFF; }
    // Writes the whole frame and flushes; returns the flush result (0 success, -1 failure). A put
    // that fails also gives -1. The computed check value stays in the packet.
    int Write(std::streambuf& sb);
    PacketKind Classify() const;

    std::uint8_t GetHeader() const { return m_header; }
    void SetHeader(std::uint8_t h) { m_header = h; }
    std::uint8_t GetAddress() const { return m_address; }
    void SetAddress(std::uint8_t a) { m_address = a; }
    std::uint8_t GetSequence() const { return m_header & 0x0F; }
    bool HasAddress() const { return (m_header & 0x10) != 0; }
    std::uint16_t GetCrc() const { return m_crc; }
    Direction GetDirection() const { return m_direction; }
    ByteStream& GetData() { return m_data; }
    const ByteStream& GetData() const { return m_data; }

protected:
    std::uint8_t m_header = 0x20;
    std::uint8_t m_address = 0x20;
    std::uint16_t m_crc = 0xFFFF;
    ByteStream m_data;
    Direction m_direction;
};

class OutPacket : public Packet {
    AFX_DECLARE_DYNAMIC(OutPacket)

public:
    // Header := 0x20 | (sequence & 0x0F) | the kind's top bits (Connect 0x40, NegativeReply 0x80,
    // NegativeReplyAll 0xC0; other kinds add nothing).
    OutPacket(Direction direction, std::span<const std::uint8_t> data, PacketKind kind, std::uint8_t sequence);
};

// The outgoing packet a connection builds and keeps for retransmission.
class MasterOutPacket : public OutPacket {
    AFX_DECLARE_DYNAMIC(MasterOutPacket)

public:
    MasterOutPacket(std::span<const std::uint8_t> data, PacketKind kind, std::uint8_t sequence)
        : OutPacket(Outgoing, data, kind, sequence)
    {
    }
};

// A frame being received, parsed one character at a time.
class InPacket : public Packet {
    AFX_DECLARE_DYNAMIC(InPacket)

public:
    // What the parser expects next. The ...Escaped states follow a DLE.
    enum State : std::uint32_t {
        Idle = 0, // waiting for SOH
        Header = 1,
        Address = 2,
        Data = 3,
        DataEscaped = 4,
        CheckHigh = 5,
        CheckHighEscaped = 6,
        CheckLow = 7,
        CheckLowEscaped = 8,
        Complete = 9,
    };
    // No legitimate reply is longer than the largest maximum message size a control can announce.
    static constexpr std::size_t DefaultDataLimit = 0xFFFF;

    InPacket() : Packet(Incoming) {}

    void Reset() override
    {
        Packet::Reset();
        m_state = Idle;
    }

    // Consumes characters until the frame is complete or the buffer has none left. Does nothing on a
    // complete packet until it is reset. A frame whose data outgrows the limit is dropped (back to
    // Idle) and the parser waits for the next SOH.
    void Parse(std::streambuf& sb);

    bool IsComplete() const { return m_state == Complete; }
    State GetState() const { return m_state; }
    std::uint16_t GetReceivedCrc() const { return m_receivedCrc; }
    bool CrcMatches() const { return m_crc == m_receivedCrc; }
    void SetDataLimit(std::size_t limit) { m_limit = limit; }
    std::size_t GetDataLimit() const { return m_limit; }

private:
    void Step(std::uint8_t c);

    State m_state = Idle;
    std::uint16_t m_receivedCrc = 0;
    std::size_t m_limit = DefaultDataLimit;
};

// The receive packet a network manager owns.
class MasterInPacket : public InPacket {
    AFX_DECLARE_DYNAMIC(MasterInPacket)
};
