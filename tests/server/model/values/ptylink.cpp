/*
 * Runs a simulator as a child process and carries one connection's frames over the terminal path
 * it prints. On the way out, Pump lets the connection write into Out, which gathers bytes until
 * sync sends them and logs the frame's data. On the way in, RunUntil polls the terminal, builds
 * frames in m_in and hands them to the connection. Replies are taken in only while RunUntil runs,
 * which is why Connect waits through it.
 */
#include "tests/server/model/values/ptylink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// Reads straight from the caller's bytes without copying them, so the buffer must outlive the
// Span.
struct Span : std::streambuf {
    Span(std::uint8_t* p, std::size_t n)
    {
        char* c = reinterpret_cast<char*>(p);
        setg(c, c, c + n);
    }
    std::size_t Left() const { return static_cast<std::size_t>(egptr() - gptr()); }
};

} // namespace

SimProcess::SimProcess(const std::vector<std::string>& args)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit ends the failed child without running the parent's exit handlers or flushing its
        // copied output buffers.
        _exit(127);
    }
    // The parent drops its copies of the child's ends; while it held the write end of out, read
    // could not see end of file after the child has gone.
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    // The first line is the path; wait for it a bounded time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{m_stdout, POLLIN, 0};
        // Waits in slices of 100 ms so that the ten-second bound is looked at again.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        // Reads one byte at a time so that nothing after the newline is taken from the pipe.
        if (read(m_stdout, &c, 1) != 1)
            break;
        if (c == '\n') {
            // The path is set only by a full line; end of file or the time bound leaves it empty.
            m_path = line;
            break;
        }
        line.push_back(c);
    }
}

SimProcess::~SimProcess()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_stdout >= 0)
        close(m_stdout);
}

PtyLink::PtyLink(const std::string& path) : m_connection(this)
{
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return;
    termios t{};
    if (tcgetattr(m_fd, &t) == 0) {
        // Raw mode stops the terminal from echoing, translating line ends or treating frame bytes
        // as control characters.
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    m_out.fd = m_fd;
    m_out.log = &m_sent;
}

PtyLink::~PtyLink()
{
    // The connection is a member and is destroyed after this body, so its pointer to this object
    // is taken away first.
    m_connection.SetOwner(nullptr);
    if (m_fd >= 0)
        close(m_fd);
}

// No put area is set, so characters arrive here and wait in pending; not_eof makes the return
// value count as success.
PtyLink::Out::int_type PtyLink::Out::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        pending.push_back(static_cast<std::uint8_t>(c));
    return traits_type::not_eof(c);
}

int PtyLink::Out::sync()
{
    std::size_t done = 0;
    while (done < pending.size()) {
        // A write may take only part of the frame, so done marks where the next one goes on; a
        // full terminal is given up to a second to drain.
        ssize_t n = write(fd, pending.data() + done, pending.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                return -1;
        }
    }
    // Keep the request's data for the test: decode the frame just written.
    Span in(pending.data(), pending.size());
    MasterInPacket packet;
    packet.Parse(in);
    if (packet.IsComplete() && log) {
        auto bytes = packet.GetData().Bytes();
        log->emplace_back(bytes.begin(), bytes.end());
    }
    pending.clear();
    return 0;
}

void PtyLink::Pump() { m_connection.Pump(m_out); }

bool PtyLink::Connect()
{
    m_connected.done = false;
    m_connection.Connect(&m_connected);
    // The callback alone does not prove success, so the link state is checked as well.
    return RunUntil([&] { return m_connected.done; }) && m_connection.GetLinkState() == Connection::Connected;
}

bool PtyLink::RunUntil(const std::function<bool()>& done, int boundMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::uint8_t buffer[4096];
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        Span in(buffer, static_cast<std::size_t>(n));
        while (in.Left() > 0) {
            // One read can bring several frames or part of one. The loop goes on while bytes are
            // left, and an unfinished frame stays in m_in for the next read.
            m_in.Parse(in);
            if (!m_in.IsComplete())
                break;
            m_connection.OnReply(m_in);
            // Reset comes after OnReply, which still needs the frame, and before the next Parse.
            m_in.Reset();
        }
    }
    return true;
}

std::size_t PtyLink::SentWithCode(std::uint8_t code) const
{
    std::size_t n = 0;
    // The first data byte is the request code; frames logged without data are passed over.
    for (const auto& s : m_sent)
        if (!s.empty() && s[0] == code)
            ++n;
    return n;
}
