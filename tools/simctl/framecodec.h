#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The control link's frame as the simulated control reads and writes it:
//   SOH, header, [address], data (escaped), ETX, check high, check low (both escaped)
// written apart from the server's codec, so that a fault in one cannot pass unseen through the same
// fault in the other. Plain functions and one decoder object; nothing here raises.
namespace simctl {

namespace frame {
inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kDle = 0x10;
// Header top bits by kind; bit 5 is always set, bit 4 says an address follows.
inline constexpr std::uint8_t kData = 0x00;
inline constexpr std::uint8_t kConnect = 0x40;
inline constexpr std::uint8_t kNak = 0x80;
inline constexpr std::uint8_t kNakAll = 0xC0;
inline constexpr std::uint8_t kAlways = 0x20;
inline constexpr std::uint8_t kHasAddress = 0x10;
// The largest data a decoded frame may carry; a longer one is dropped.
inline constexpr std::size_t kDataLimit = 0xFFFF;
} // namespace frame

struct Frame {
    std::uint8_t header = frame::kAlways;
    std::optional<std::uint8_t> address;
    std::vector<std::uint8_t> data;
    bool checkOk = true; // the received check value matched

    int Kind() const { return header >> 6; } // 0 data, 1 connect, 2 negative, 3 negative for all
    std::uint8_t Sequence() const { return header & 0x0F; }
};

// CRC-16, reflected polynomial 0xA001, start 0xFFFF, over header, address and unescaped data.
std::uint16_t FrameCheck(std::uint8_t header, std::optional<std::uint8_t> address, std::span<const std::uint8_t> data);

// The wire bytes of a frame whose header is kind | kAlways | sequence (plus kHasAddress and the byte
// 0x20 | address when address >= 0). A non-zero spoil is XORed into the check value.
std::vector<std::uint8_t> EncodeFrame(std::uint8_t kind, std::uint8_t sequence, int address,
                                      std::span<const std::uint8_t> data, std::uint16_t spoil = 0);

// Splits received bytes into frames; a frame may arrive in any number of pieces.
class FrameDecoder {
public:
    // The frames the bytes complete, in order.
    std::vector<Frame> Feed(std::span<const std::uint8_t> bytes);

private:
    enum class State { Idle, Header, Address, Data, DataAfterDle, High, HighAfterDle, Low, LowAfterDle };

    void Take(std::uint8_t c, std::vector<Frame>& done);

    State m_state = State::Idle;
    Frame m_frame;
    std::uint16_t m_received = 0;
};

} // namespace simctl
