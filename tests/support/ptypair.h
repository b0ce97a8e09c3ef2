#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// The far end of a line under test: a pseudo-terminal's master side (non-blocking). The slave path
// is what the port under test opens. No pseudo-terminal throws std::runtime_error.
class PtyPair {
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_path = ::ptsname(m_master);
    }
    ~PtyPair() { Close(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return m_path; }
    // Puts the slave side in raw mode (no echo, no line editing) for a program that opens it as is.
    void MakeSlaveRaw() const
    {
        const int s = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s < 0)
            throw std::runtime_error("cannot open " + m_path);
        termios t{};
        ::tcgetattr(s, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
        ::close(s);
    }
    int Master() const { return m_master; }
    void Close()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    void Send(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
    }

    // Reads until `count` bytes came or nothing more arrives for `quietMs`.
    std::vector<std::uint8_t> Receive(std::size_t count, int quietMs = 2000)
    {
        std::vector<std::uint8_t> out;
        std::uint8_t buf[4096];
        while (out.size() < count) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

private:
    int m_master = -1;
    std::string m_path;
};

} // namespace testsupport
