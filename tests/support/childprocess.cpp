/*
 * Starts a program with posix_spawn, its output and optionally its input on pipes, and talks to it
 * from one thread. ReadLine fills a shared buffer and cuts lines from it. Wait is the one place
 * that reaps the child, and the m_reaped flag it sets stops later signals and waits. The
 * destructor goes through Stop, which needs the process id until Wait is done.
 */
#include "tests/support/childprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, Input input)
{
    // -1 marks an end that was not opened, so CloseFd can be called on it.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (input == Input::Pipe && ::pipe2(in, O_CLOEXEC) != 0) {
        CloseFd(out[0]);
        CloseFd(out[1]);
        throw std::runtime_error("pipe failed");
    }
    // argv points into these strings, so the vector must stay unchanged until the spawn.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // The duplicate loses O_CLOEXEC and survives the exec; the original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end open, ReadLine would never see the end of the
    // output.
    CloseFd(in[0]);
    CloseFd(out[1]);
    m_in = in[1];
    m_out = out[0];
    // The destructor does not run when a constructor throws, so both pipe ends are closed here.
    if (rc != 0) {
        m_pid = -1;
        CloseFd(m_in);
        CloseFd(m_out);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess()
{
    Stop();
    CloseFd(m_out);
}

bool ChildProcess::ReadLine(std::string* line, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looking here before the clock lets a line already buffered be returned even with a
        // timeout of 0.
        const auto nl = m_buffered.find('\n');
        if (nl != std::string::npos) {
            *line = m_buffered.substr(0, nl);
            m_buffered.erase(0, nl + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buf[512];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_buffered.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::CloseInput() { CloseFd(m_in); }

void ChildProcess::Kill(int signal)
{
    // Once reaped, the id may belong to another process.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signal);
}

int ChildProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0 || m_reaped)
        return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child runs, so the loop polls every 2 ms until the deadline.
        // The status is undecoded: on Linux, exit code 3 comes back as 768, for WEXITSTATUS to
        // unpack.
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            m_reaped = true;
            return r == m_pid ? status : -1;
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_reaped = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::Stop()
{
    CloseInput();
    if (m_pid > 0 && !m_reaped) {
        Kill(SIGTERM);
        Wait(5000);
    }
}

} // namespace testsupport
