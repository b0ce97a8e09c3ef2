/*
 * Starts a child program with its standard output on a pipe, takes the first line it prints as its
 * terminal path and the later ones as events. The constructor and WaitFor both draw on ReadLine,
 * which keeps unread bytes in one shared buffer. A failed start shows only as an empty Path(), so
 * check that before use.
 */
#pragma once

// Runs tools/simmodem as a child process: its terminal path, its event lines, and a clean end
// (SIGTERM and wait) when the object goes.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tapitest {

class SimModem {
public:
    explicit SimModem(std::vector<std::string> args)
    {
        int out[2];
        // Both ends close on exec; the copy that dup2 puts on descriptor 1 does not, so the child
        // keeps only its standard output.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            static std::string path = SIMMODEM_PATH;
            argv.push_back(path.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            // Reached only if execv fails. _Exit skips the exit handlers and stream buffers copied
            // from the parent.
            std::_Exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        std::string line;
        if (ReadLine(line, 10000))
            m_path = line;
    }

    ~SimModem()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // A copy would signal and wait for the same child twice.
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    const std::string& Path() const { return m_path; }

    // Reads event lines until one equals `event`; the lines passed over are kept in Seen().
    bool WaitFor(const std::string& event, int boundMs = 10000)
    {
        std::string line;
        while (ReadLine(line, boundMs)) {
            m_seen.push_back(line);
            if (line == event)
                return true;
        }
        return false;
    }
    const std::vector<std::string>& Seen() const { return m_seen; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_path;
    std::string m_buffer;
    std::vector<std::string> m_seen;

    bool ReadLine(std::string& line, int boundMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            // One read may bring several lines; the rest wait here for the next call, which
            // returns them without polling.
            std::size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buf[256];
            ssize_t n = ::read(m_out, buf, sizeof buf);
            // End of file: the child has closed its output, so no more lines can come.
            if (n == 0)
                return false;
            if (n > 0)
                m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }
};

} // namespace tapitest
