#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <streambuf>
#include <vector>

namespace simctl {

// Received bytes waiting to be parsed: Append adds at the end, the frame parser reads from the
// front through the stream-buffer interface.
class InputQueueBuf : public std::streambuf {
public:
    void Append(std::span<const std::uint8_t> bytes);
    std::size_t Pending() const { return static_cast<std::size_t>(egptr() - gptr()); }

private:
    std::vector<char> m_storage;
};

// Collects what a frame writer puts; sync succeeds.
class CollectBuf : public std::streambuf {
public:
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

protected:
    int_type overflow(int_type c) override;
    int sync() override { return 0; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace simctl
