/*
 * Builds and takes apart the broker's frames byte by byte, so the layout does not depend on the
 * machine's byte order. A Writer appends fields to one buffer and Frame completes it; on the other
 * side TakeFrame cuts a body out of the received bytes and a Reader walks through it. Fields carry
 * no tags, so both sides must use the same order.
 */
#include "platform/session/wire.h"

#include <cstring>

namespace session {

Writer::Writer(Op op, std::uint32_t id)
{
    // Leaves room for the length, which is not known until Frame is called.
    m_buf.resize(4);
    U8(static_cast<std::uint8_t>(op));
    U32(id);
}

Writer& Writer::U8(std::uint8_t v)
{
    m_buf.push_back(v);
    return *this;
}

Writer& Writer::U32(std::uint32_t v)
{
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        m_buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return *this;
}

Writer& Writer::U64(std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        m_buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return *this;
}

Writer& Writer::Str(std::string_view s) { return Blob(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

Writer& Writer::Blob(const std::uint8_t* p, std::size_t n)
{
    U32(static_cast<std::uint32_t>(n));
    m_buf.insert(m_buf.end(), p, p + n);
    return *this;
}

Writer& Writer::Record(const WindowRecord& r)
{
    // Reader::Record reads in exactly this order; change both together.
    U32(r.hwnd).U32(r.pid).U32(r.tid).U32(r.style).U32(r.parent);
    return Str(r.className).Str(r.title);
}

const std::vector<std::uint8_t>& Writer::Frame()
{
    // The prefix does not count itself: a hello has 1 type byte, 4 of id and 4 of pid, so it says
    // 9 in a frame of 13 bytes. It is computed anew on each call, so fields may still be added
    // afterwards. The reference is valid only while the Writer lives.
    auto n = static_cast<std::uint32_t>(m_buf.size() - 4);
    for (int i = 0; i < 4; ++i) {
        m_buf[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return m_buf;
}

const std::uint8_t* Reader::Need(std::size_t k)
{
    // m_pos never passes m_n, so the subtraction cannot wrap, whereas m_pos + k could with a huge
    // k.
    if (m_n - m_pos < k) {
        throw WireError("short frame");
    }
    const std::uint8_t* at = m_p + m_pos;
    m_pos += k;
    return at;
}

std::uint8_t Reader::U8() { return *Need(1); }

std::uint32_t Reader::U32()
{
    const std::uint8_t* b = Need(4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t Reader::U64()
{
    // Two statements, because the order of two calls within one expression is not fixed and the
    // low half must be read first.
    std::uint64_t lo = U32();
    std::uint64_t hi = U32();
    return lo | (hi << 32);
}

std::string Reader::Str(std::size_t max)
{
    std::uint32_t n = U32();
    // The limit is tested before any bytes are taken or copied.
    if (n > max) {
        throw WireError("text too long");
    }
    const std::uint8_t* b = Need(n);
    return std::string(reinterpret_cast<const char*>(b), n);
}

std::vector<std::uint8_t> Reader::Blob(std::size_t max)
{
    std::uint32_t n = U32();
    if (n > max) {
        throw WireError("bytes too long");
    }
    const std::uint8_t* b = Need(n);
    return std::vector<std::uint8_t>(b, b + n);
}

WindowRecord Reader::Record()
{
    WindowRecord r;
    r.hwnd = U32();
    r.pid = U32();
    r.tid = U32();
    r.style = U32();
    r.parent = U32();
    r.className = Str();
    r.title = Str();
    return r;
}

// Leaves in untouched and only moves consumed on; the caller erases the used front later. On
// false, body and consumed are unchanged.
bool TakeFrame(std::vector<std::uint8_t>& in, std::size_t& consumed, std::vector<std::uint8_t>& body)
{
    if (in.size() - consumed < 4) {
        return false;
    }
    const std::uint8_t* b = in.data() + consumed;
    std::uint32_t n = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                      (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    // Tested before the body has arrived, so a bad length fails at once instead of making the
    // caller buffer up to it. The minimum of 5 is the type byte and the id.
    if (n < kMinFrame || n > kMaxFrame) {
        throw WireError("bad frame length");
    }
    if (in.size() - consumed - 4 < n) {
        return false;
    }
    body.assign(b + 4, b + 4 + n);
    consumed += 4 + n;
    return true;
}

} // namespace session
