#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <streambuf>
#include <utility>
#include <vector>

// In-memory stand-in for the serial port's stream buffer. Input is fed in chunks and read through
// the get area; output collects in a pending area that each sync moves to `Written()` as one flush.
class MemoryStreamBuf : public std::streambuf {
public:
    void Feed(std::span<const std::uint8_t> bytes)
    {
        const auto offset = gptr() ? gptr() - eback() : 0;
        m_in.insert(m_in.end(), bytes.begin(), bytes.end());
        char* base = reinterpret_cast<char*>(m_in.data());
        setg(base, base + offset, base + m_in.size());
    }
    void Feed(std::initializer_list<std::uint8_t> bytes) { Feed(std::span(bytes.begin(), bytes.size())); }
    void Feed(const std::vector<std::uint8_t>& bytes) { Feed(std::span(bytes)); }
    // Drops what has been read so far, so a long run does not grow the input without bound.
    void Compact()
    {
        const auto offset = gptr() ? gptr() - eback() : 0;
        m_in.erase(m_in.begin(), m_in.begin() + offset);
        char* base = reinterpret_cast<char*>(m_in.data());
        setg(base, base, base + m_in.size());
    }

    std::size_t Unread() const { return static_cast<std::size_t>(egptr() - gptr()); }
    const std::vector<std::uint8_t>& Written() const { return m_written; }
    std::vector<std::uint8_t> TakeWritten() { return std::exchange(m_written, {}); }
    const std::vector<std::uint8_t>& Pending() const { return m_pending; }
    int Syncs() const { return m_syncs; }
    void FailSync(bool fail) { m_failSync = fail; }
    void FailPut(bool fail) { m_failPut = fail; }

protected:
    int_type overflow(int_type c) override
    {
        if (m_failPut)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_pending.push_back(static_cast<std::uint8_t>(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        ++m_syncs;
        if (m_failSync)
            return -1;
        m_written.insert(m_written.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
        return 0;
    }

private:
    std::vector<std::uint8_t> m_in;
    std::vector<std::uint8_t> m_pending;
    std::vector<std::uint8_t> m_written;
    int m_syncs = 0;
    bool m_failSync = false;
    bool m_failPut = false;
};
