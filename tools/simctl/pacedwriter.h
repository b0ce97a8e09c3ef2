#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace simctl {

// Hex trace of line traffic on standard error: '<' received, '>' sent.
void TraceBytes(char direction, const std::uint8_t* bytes, std::size_t count);

// Output waiting for the line, paced to a baud rate (10 bits a byte) when one is set: a byte goes
// out only when the line would have finished the one before. The caller passes the time, so the
// pacing can be checked without waiting.
class PacedWriter {
public:
    using Clock = std::chrono::steady_clock;

    PacedWriter(int fd, std::uint32_t baud, bool verbose);

    // Queues bytes; a line nobody reads keeps the newest megabyte.
    void Add(const std::vector<std::uint8_t>& bytes, Clock::time_point now);
    bool Pending() const { return !m_pending.empty(); }
    // Writes what is due by `now`; returns when the next byte falls due (pacing), or none when
    // everything went out or the descriptor is full (poll it for writing).
    std::optional<Clock::time_point> Flush(Clock::time_point now);

private:
    int m_fd;
    bool m_verbose;
    std::chrono::nanoseconds m_byteTime{0};
    Clock::time_point m_next{};
    std::deque<std::uint8_t> m_pending;
};

} // namespace simctl
