/*
 * Queues output and writes it no faster than the set baud rate, using the time the caller passes
 * in. With pacing on, m_next is the moment the first queued byte may leave; Add sets it after an
 * idle spell and Flush moves it on by one byte time for each byte written.
 */
#include "tools/simctl/pacedwriter.h"

#include <cstdio>
#include <unistd.h>

namespace simctl {

void TraceBytes(char direction, const std::uint8_t* bytes, std::size_t count)
{
    std::fprintf(stderr, "%c", direction);
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(stderr, " %02X", bytes[i]);
    std::fprintf(stderr, "\n");
}

PacedWriter::PacedWriter(int fd, std::uint32_t baud, bool verbose) : m_fd(fd), m_verbose(verbose)
{
    // Ten bits at 9600 baud take 1041666 ns; zero stays for no pacing.
    if (baud)
        m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
}

void PacedWriter::Add(const std::vector<std::uint8_t>& bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    // Idle time earns no credit, or the new bytes would leave in a burst.
    if (m_pending.empty() && m_next < now)
        m_next = now;
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    while (m_pending.size() > (1u << 20))
        m_pending.pop_front();
}

std::optional<PacedWriter::Clock::time_point> PacedWriter::Flush(Clock::time_point now)
{
    while (!m_pending.empty()) {
        std::size_t n = m_pending.size();
        if (m_byteTime.count()) {
            if (m_next > now)
                return m_next;
            // At 9600 baud and 3 ms past m_next, 1 + 2 = 3 bytes are due.
            n = std::min<std::size_t>(n, 1 + static_cast<std::size_t>((now - m_next) / m_byteTime));
        }
        std::vector<std::uint8_t> chunk(m_pending.begin(), m_pending.begin() + static_cast<long>(n));
        const ssize_t w = ::write(m_fd, chunk.data(), chunk.size());
        if (w <= 0)
            return std::nullopt;
        if (m_verbose)
            TraceBytes('>', chunk.data(), static_cast<std::size_t>(w));
        m_pending.erase(m_pending.begin(), m_pending.begin() + w);
        if (m_byteTime.count())
            m_next += m_byteTime * w;
    }
    return std::nullopt;
}

} // namespace simctl
