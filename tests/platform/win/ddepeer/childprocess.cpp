/*
 * Runs a program with its standard output on a pipe and hands that output to the parent line by
 * line, within a time limit. Bytes read beyond a line stay in buffered_ for the next call. Once
 * Wait has collected the process, reaped_ keeps later calls from signalling a process id that the
 * system may have given to another process; the destructor kills and collects a child nobody
 * waited for.
 */
#include "tests/platform/win/ddepeer/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ddepeer {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 makes as descriptor
    // 1 does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of all, which must not change before execv.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
}

ChildProcess::~ChildProcess()
{
    if (!reaped_ && pid_ > 0) {
        Kill();
        Wait();
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

bool ChildProcess::ReadLine(std::string* line, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            *line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || out_ < 0) {
            return false;
        }
        pollfd p{out_, POLLIN, 0};
        // A timeout and an interrupted call both return to the top, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buf[512];
        ssize_t n = ::read(out_, buf, sizeof buf);
        // At the end of output an unfinished last line is not returned.
        if (n <= 0) {
            return false;
        }
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::Kill()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
    }
}

// Returns the raw status of waitpid, not the exit code, or -1 when there is nothing to wait for or
// the time ran out.
int ChildProcess::Wait(int timeoutMs)
{
    if (pid_ <= 0 || reaped_) {
        return -1;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return status;
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            reaped_ = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace ddepeer
