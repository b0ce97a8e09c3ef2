#include "tests/support/simctlprocess.h"

#include "platform/comm/portmap.h"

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

// Reaps the child, giving it `patience` to end by itself first.
bool Reap(pid_t pid, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

std::string SimctlProcess::Executable() { return QB_SIMCTL_PATH; }

SimctlProcess::SimctlProcess(const sim::Args& options)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> args{Executable(), "--exit-with-stdin"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    if (rc != 0) {
        m_pid = -1;
        ::close(m_stdin);
        ::close(m_stdout);
        throw std::runtime_error(std::string("cannot start simctl: ") + std::strerror(rc));
    }

    // The first line is the path.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_stdout, POLLIN, 0};
        char buf[256];
        ssize_t n = 0;
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            (n = ::read(m_stdout, buf, sizeof buf)) <= 0) {
            Stop();
            throw std::runtime_error("simctl printed no path (bad options?)");
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    m_path = line.substr(0, line.find('\n'));
}

SimctlProcess::~SimctlProcess() { Stop(); }

void SimctlProcess::Stop()
{
    for (unsigned n : m_mapped)
        comm::SetComPortPath(n, "");
    m_mapped.clear();
    if (m_stdin >= 0)
        ::close(m_stdin); // simctl ends at the end of its input
    m_stdin = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (!Reap(m_pid, std::chrono::seconds(5))) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    m_pid = -1;
    if (m_stdout >= 0)
        ::close(m_stdout);
    m_stdout = -1;
}

void SimctlProcess::MapComPort(unsigned number)
{
    comm::SetComPortPath(number, m_path);
    m_mapped.push_back(number);
}

std::string SimctlProcess::ComPortsEntry(unsigned number) const
{
    return std::to_string(number) + "=" + m_path;
}

} // namespace testsupport
