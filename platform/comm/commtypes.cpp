/*
 * Turns a DCB into its 28 stored bytes and back, field by field, whatever the host's byte order or
 * padding. The writer and the reader each keep a position that moves on with every call, so
 * ToBytes and FromBytes must name the same fields in the same order and widths; a change to one
 * alone shifts all the fields after it.
 */
#include "platform/comm/commtypes.h"

namespace comm {

namespace {

class LeWriter {
public:
    explicit LeWriter(std::array<std::uint8_t, DCB::StoredSize>& out) : m_out(out) {}
    // Stores the n low bytes, lowest first: 9600 is 0x2580, so four bytes give 80 25 00 00. The
    // widths used by one writer must not exceed StoredSize in total; ToBytes uses 12 + 6 + 8 + 2 =
    // 28.
    void Put(std::uint64_t v, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            m_out[m_pos++] = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    std::array<std::uint8_t, DCB::StoredSize>& m_out;
    std::size_t m_pos = 0;
};

class LeReader {
public:
    explicit LeReader(const std::array<std::uint8_t, DCB::StoredSize>& in) : m_in(in) {}
    std::uint64_t Get(std::size_t n)
    {
        std::uint64_t v = 0;
        // Widened to 64 bits before the shift; as an int, a byte of 0x80 or more shifted by 24
        // would reach the sign bit.
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t{m_in[m_pos++]} << (8 * i);
        return v;
    }

private:
    const std::array<std::uint8_t, DCB::StoredSize>& m_in;
    std::size_t m_pos = 0;
};

} // namespace

std::array<std::uint8_t, DCB::StoredSize> DCB::ToBytes() const
{
    std::array<std::uint8_t, StoredSize> out{};
    LeWriter w(out);
    w.Put(DCBlength, 4);
    w.Put(BaudRate, 4);
    w.Put(Flags, 4);
    w.Put(wReserved, 2);
    w.Put(XonLim, 2);
    w.Put(XoffLim, 2);
    w.Put(ByteSize, 1);
    w.Put(Parity, 1);
    w.Put(StopBits, 1);
    w.Put(static_cast<std::uint8_t>(XonChar), 1);
    w.Put(static_cast<std::uint8_t>(XoffChar), 1);
    w.Put(static_cast<std::uint8_t>(ErrorChar), 1);
    w.Put(static_cast<std::uint8_t>(EofChar), 1);
    w.Put(static_cast<std::uint8_t>(EvtChar), 1);
    w.Put(wReserved1, 2);
    return out;
}

DCB DCB::FromBytes(const std::array<std::uint8_t, StoredSize>& bytes)
{
    LeReader r(bytes);
    DCB d;
    // Taken as stored like the other fields, so it need not equal StoredSize afterwards.
    d.DCBlength = static_cast<std::uint32_t>(r.Get(4));
    d.BaudRate = static_cast<std::uint32_t>(r.Get(4));
    d.Flags = static_cast<std::uint32_t>(r.Get(4));
    d.wReserved = static_cast<std::uint16_t>(r.Get(2));
    d.XonLim = static_cast<std::uint16_t>(r.Get(2));
    d.XoffLim = static_cast<std::uint16_t>(r.Get(2));
    d.ByteSize = static_cast<std::uint8_t>(r.Get(1));
    d.Parity = static_cast<std::uint8_t>(r.Get(1));
    d.StopBits = static_cast<std::uint8_t>(r.Get(1));
    d.XonChar = static_cast<char>(r.Get(1));
    d.XoffChar = static_cast<char>(r.Get(1));
    d.ErrorChar = static_cast<char>(r.Get(1));
    d.EofChar = static_cast<char>(r.Get(1));
    d.EvtChar = static_cast<char>(r.Get(1));
    d.wReserved1 = static_cast<std::uint16_t>(r.Get(2));
    return d;
}

} // namespace comm
