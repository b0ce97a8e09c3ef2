/*
 * Builds and reads the link's frames. EncodeFrame computes the check value over the plain bytes,
 * then escapes the data and the check; FrameDecoder undoes this one byte at a time, keeping its
 * state between calls so that a frame may be split anywhere. A frame with a wrong check value is
 * still delivered, with checkOk false, while one broken in its structure is dropped without a
 * trace.
 */
#include "tools/simctl/framecodec.h"

namespace simctl {

namespace {

bool IsControl(std::uint8_t b) { return b == 0x01 || b == 0x03 || b == 0x0D || b == 0x10 || b == 0x11 || b == 0x13; }

// Bytes that never carry a value where a header, address or check byte is expected.
bool IsSkipped(std::uint8_t b) { return b == 0x03 || b == 0x0D || b == 0x10 || b == 0x11 || b == 0x13; }

// An escaped byte has bit 5 flipped, which moves it out of the control range: 0x03 goes out as
// 0x10 0x23.
void Put(std::vector<std::uint8_t>& out, std::uint8_t b)
{
    if (IsControl(b)) {
        out.push_back(frame::kDle);
        out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
        out.push_back(b);
    }
}

// Bit by bit, unlike the server's table, so the two share no table.
void Step(std::uint16_t& crc, std::uint8_t b)
{
    crc ^= b;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
}

} // namespace

std::uint16_t FrameCheck(std::uint8_t header, std::optional<std::uint8_t> address, std::span<const std::uint8_t> data)
{
    std::uint16_t crc = 0xFFFF;
    Step(crc, header);
    if (address)
        Step(crc, *address);
    for (std::uint8_t b : data)
        Step(crc, b);
    return crc;
}

std::vector<std::uint8_t> EncodeFrame(std::uint8_t kind, std::uint8_t sequence, int address,
                                      std::span<const std::uint8_t> data, std::uint16_t spoil)
{
    // The sequence keeps its low four bits, so 16 becomes 0. Header and address need no escaping:
    // bit 5 is set in both, and every control byte is below 0x20.
    std::uint8_t header = static_cast<std::uint8_t>(kind | frame::kAlways | (sequence & 0x0F));
    std::optional<std::uint8_t> addressByte;
    if (address >= 0) {
        // Must precede FrameCheck, which covers the header as sent.
        header |= frame::kHasAddress;
        addressByte = static_cast<std::uint8_t>(0x20 | (address & 0x0F));
    }
    const std::uint16_t check = static_cast<std::uint16_t>(FrameCheck(header, addressByte, data) ^ spoil);
    std::vector<std::uint8_t> out{frame::kSoh, header};
    if (addressByte)
        out.push_back(*addressByte);
    for (std::uint8_t b : data)
        Put(out, b);
    out.push_back(frame::kEtx);
    Put(out, static_cast<std::uint8_t>(check >> 8));
    Put(out, static_cast<std::uint8_t>(check));
    return out;
}

std::vector<Frame> FrameDecoder::Feed(std::span<const std::uint8_t> bytes)
{
    std::vector<Frame> done;
    for (std::uint8_t c : bytes)
        Take(c, done);
    return done;
}

void FrameDecoder::Take(std::uint8_t c, std::vector<Frame>& done)
{
    // The encoder escapes 0x01 everywhere else, so a bare one means a new frame in any state. This
    // is how the decoder recovers from a frame cut short.
    if (c == frame::kSoh) {
        m_state = State::Header;
        return;
    }
    switch (m_state) {
    case State::Idle: return;
    case State::Header:
    case State::Address:
        // Header and address share this step since both must have bit 5 set. A skipped control
        // byte leaves the state waiting; anything else drops the frame.
        if (c & frame::kAlways) {
            if (m_state == State::Header) {
                m_frame = Frame{};
                m_frame.header = c;
                m_state = (c & frame::kHasAddress) ? State::Address : State::Data;
            } else {
                m_frame.address = c;
                m_state = State::Data;
            }
        } else if (!IsSkipped(c)) {
            m_state = State::Idle;
        }
        return;
    case State::Data:
        if (c == frame::kEtx)
            m_state = State::High;
        else if (c == frame::kDle)
            m_state = State::DataAfterDle;
        else if (c != 0x0D && c != 0x11 && c != 0x13)
            m_frame.data.push_back(c);
        break;
    case State::DataAfterDle:
        // An ETX straight after the escape byte abandons the frame. Other skipped bytes leave the
        // escape pending for the next byte.
        if (c == frame::kEtx) {
            m_state = State::Idle;
        } else if (!IsSkipped(c)) {
            m_frame.data.push_back(static_cast<std::uint8_t>(c ^ 0x20));
            m_state = State::Data;
        }
        break;
    case State::High:
    case State::HighAfterDle:
        if (m_state == State::High && c == frame::kDle) {
            m_state = State::HighAfterDle;
        } else if (!IsSkipped(c)) {
            // m_state still tells whether an escape came before, so it is read before it changes:
            // 0x10 0x31 gives a high byte of 0x11.
            m_received = static_cast<std::uint16_t>((m_state == State::HighAfterDle ? c ^ 0x20 : c) << 8);
            m_state = State::Low;
        }
        return;
    case State::Low:
    case State::LowAfterDle:
        if (m_state == State::Low && c == frame::kDle) {
            m_state = State::LowAfterDle;
        } else if (!IsSkipped(c)) {
            m_received |= static_cast<std::uint8_t>(m_state == State::LowAfterDle ? c ^ 0x20 : c);
            m_frame.checkOk = m_received == FrameCheck(m_frame.header, m_frame.address, m_frame.data);
            done.push_back(std::move(m_frame));
            // The move leaves m_frame in an unspecified state, so it is made new.
            m_frame = Frame{};
            m_state = State::Idle;
        }
        return;
    }
    // Only the two data states break to here. Data of 65535 bytes is kept; one more byte drops the
    // frame, and the rest is ignored until the next SOH.
    if (m_frame.data.size() > frame::kDataLimit)
        m_state = State::Idle;
}

} // namespace simctl
