/*
 * Turns packets into framed bytes and back. A frame is SOH, a header, an optional address, the
 * data, ETX and a 16-bit check value, high byte first. Data and check bytes that collide with
 * control bytes are escaped on the way out by WriteStuffed and restored by InPacket::Step, a state
 * machine that Parse feeds byte by byte. Both sides run the check value over the header, address
 * and unescaped data, so escaping does not affect it.
 */
#include "server/link/core/packet.h"

#include <array>

namespace {

using Traits = std::streambuf::traits_type;

// Builds the CRC-16 table for processing the low bit first, at compile time. Entry 0 is 0; entry 1
// becomes 0xA001 after the first shift and 0xC0C1 after the eighth.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t v = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0xA001) : static_cast<std::uint16_t>(v >> 1);
        table[i] = v;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

// sputc reports a written 0xFF as 255, not as eof, so that byte does not look like a failure.
bool Put(std::streambuf& sb, std::uint8_t byte) { return sb.sputc(static_cast<char>(byte)) != Traits::eof(); }

// Bytes the parser skips where a header, address or check byte is expected.
bool IsSkipped(std::uint8_t c)
{
    return c == FrameByte::ETX || c == FrameByte::CR || c == FrameByte::DLE || c == FrameByte::XON ||
           c == FrameByte::XOFF;
}

} // namespace

AFX_IMPLEMENT_DYNAMIC(Packet, afx::CObject)
AFX_IMPLEMENT_DYNAMIC(OutPacket, Packet)
AFX_IMPLEMENT_DYNAMIC(MasterOutPacket, OutPacket)
AFX_IMPLEMENT_DYNAMIC(InPacket, Packet)
AFX_IMPLEMENT_DYNAMIC(MasterInPacket, InPacket)

const std::uint16_t* CrcTable() { return kCrcTable.data(); }

// SOH is kept apart from the skipped bytes because Step acts on it in any state, but data must
// escape it just the same.
bool IsControlByte(std::uint8_t byte) { return byte == FrameByte::SOH || IsSkipped(byte); }

bool WriteStuffed(std::streambuf& sb, std::uint8_t byte)
{
    // The XOR is its own inverse: 0x03 goes out as DLE 0x23, and the parser's 0x23 ^ 0x20 gives
    // 0x03 again.
    if (IsControlByte(byte))
        return Put(sb, FrameByte::DLE) && Put(sb, byte ^ 0x20);
    return Put(sb, byte);
}

// Returns -1 if any byte was refused, otherwise the result of the flush. `&=` does not
// short-circuit, so after a failure the remaining bytes are still tried and the buffer is still
// flushed.
int Packet::Write(std::streambuf& sb)
{
    bool ok = Put(sb, FrameByte::SOH);
    ResetCrc();
    UpdateCrc(m_crc, m_header);
    // Header and address go out unescaped, so neither may be a control byte; the parser accepts
    // them only with bit 0x20 set.
    ok &= Put(sb, m_header);
    if (HasAddress()) {
        UpdateCrc(m_crc, m_address);
        ok &= Put(sb, m_address);
    }
    // Bytes() reads without extracting, and the check value is reset above, so the same packet can
    // be written again for a retransmission.
    for (std::uint8_t b : m_data.Bytes()) {
        UpdateCrc(m_crc, b);
        ok &= WriteStuffed(sb, b);
    }
    ok &= Put(sb, FrameByte::ETX);
    ok &= WriteStuffed(sb, static_cast<std::uint8_t>(m_crc >> 8));
    ok &= WriteStuffed(sb, static_cast<std::uint8_t>(m_crc));
    const int flushed = sb.pubsync();
    return ok ? flushed : -1;
}

// The top two bits of the header hold the kind, and the direction decides between request and
// reply: 0x63 >> 6 is 1, a Connect either way.
PacketKind Packet::Classify() const
{
    const bool out = m_direction == Outgoing;
    switch (m_header >> 6) {
    case 0: return out ? DataRequest : DataReply;
    case 1: return Connect;
    case 2: return out ? Invalid : NegativeReply;
    default: return out ? Invalid : NegativeReplyAll;
    }
}

OutPacket::OutPacket(Direction direction, std::span<const std::uint8_t> data, PacketKind kind, std::uint8_t sequence)
    : Packet(direction)
{
    std::uint8_t top = 0;
    switch (kind) {
    case Connect: top = 0x40; break;
    case NegativeReply: top = 0x80; break;
    case NegativeReplyAll: top = 0xC0; break;
    default: break;
    }
    // Only the low four bits of the sequence fit. Connect with sequence 0x13 gives 0x20 | 0x03 |
    // 0x40 = 0x63. Bit 0x10, which announces an address, is left clear here.
    m_header = static_cast<std::uint8_t>(0x20 | (sequence & 0x0F) | top);
    m_data.AppendBytes(data);
}

// Consumes input until the packet is complete or the buffer is empty. m_state survives between
// calls, so a frame may arrive in pieces, and bytes after its end stay in the buffer. Complete
// means only that both check bytes came: the received value is not compared with m_crc here.
void InPacket::Parse(std::streambuf& sb)
{
    if (m_state == Complete)
        return;
    for (;;) {
        const auto c = sb.sgetc();
        if (Traits::eq_int_type(c, Traits::eof()))
            return;
        sb.sbumpc();
        Step(static_cast<std::uint8_t>(c));
        if (m_state == Complete)
            return;
    }
}

void InPacket::Step(std::uint8_t c)
{
    // Data never carries a bare SOH, so one in any state starts a new frame and abandons the one
    // in progress.
    if (c == FrameByte::SOH) {
        m_state = Header;
        return;
    }
    // The limit is tested before the byte is stored, so m_data never exceeds it: with a limit of
    // 4, the fifth byte drops the frame.
    auto append = [this](std::uint8_t b) {
        if (m_data.GetSize() >= m_limit) {
            m_state = Idle; // longer than any legitimate reply: drop it
            return false;
        }
        UpdateCrc(m_crc, b);
        m_data.AppendByte(b);
        return true;
    };
    switch (m_state) {
    case Idle: break;
    case Header:
        // The check value starts at the header, leaving SOH out. Of the header's bits, 0x10
        // decides whether an address comes next: 0x63 goes straight to Data, 0x73 to Address.
        if (c & 0x20) {
            ResetCrc();
            UpdateCrc(m_crc, c);
            m_header = c;
            m_data.RemoveAll();
            m_state = (c & 0x10) ? Address : Data;
        } else if (!IsSkipped(c)) {
            m_state = Idle;
        }
        break;
    case Address:
        if (c & 0x20) {
            UpdateCrc(m_crc, c);
            m_address = c;
            m_state = Data;
        } else if (!IsSkipped(c)) {
            m_state = Idle;
        }
        break;
    // CR, XON and XOFF are escaped when they are data, so bare ones are ignored here.
    case Data:
        if (c == FrameByte::ETX)
            m_state = CheckHigh;
        else if (c == FrameByte::DLE)
            m_state = DataEscaped;
        else if (c != FrameByte::CR && c != FrameByte::XON && c != FrameByte::XOFF)
            append(c);
        break;
    // ETX right after DLE abandons the frame; other skipped bytes leave the escape pending. Data
    // is resumed only if append succeeds, otherwise the Idle it set would be overwritten.
    case DataEscaped:
        if (c == FrameByte::ETX)
            m_state = Idle;
        else if (!IsSkipped(c) && append(c ^ 0x20))
            m_state = Data;
        break;
    // The check bytes are not fed to m_crc. High 0x12 gives 0x1200, and low 0x34 then makes it
    // 0x1234.
    case CheckHigh:
        if (c == FrameByte::DLE)
            m_state = CheckHighEscaped;
        else if (!IsSkipped(c)) {
            m_receivedCrc = static_cast<std::uint16_t>(c << 8);
            m_state = CheckLow;
        }
        break;
    case CheckHighEscaped:
        if (!IsSkipped(c)) {
            m_receivedCrc = static_cast<std::uint16_t>((c ^ 0x20) << 8);
            m_state = CheckLow;
        }
        break;
    case CheckLow:
        if (c == FrameByte::DLE)
            m_state = CheckLowEscaped;
        else if (!IsSkipped(c)) {
            m_receivedCrc = static_cast<std::uint16_t>(m_receivedCrc | c);
            m_state = Complete;
        }
        break;
    case CheckLowEscaped:
        if (!IsSkipped(c)) {
            m_receivedCrc = static_cast<std::uint16_t>(m_receivedCrc | (c ^ 0x20));
            m_state = Complete;
        }
        break;
    // Not reached through Parse, which returns as soon as the packet is complete.
    case Complete: break;
    }
}
