#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A child program for tests: started with a pipe on its standard output (and, with Input::Pipe, on
// its standard input, so that a program that ends at the end of its input ends with this process),
// read line by line, ended and reaped at the latest on destruction: input closed, SIGTERM, then
// SIGKILL after a few seconds. Starting failures throw std::runtime_error. Not copyable; one thread.
class ChildProcess {
public:
    enum class Input { Inherit, Pipe };

    ChildProcess(const std::string& program, const std::vector<std::string>& args, Input input = Input::Inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The next line of its output without the newline; false after timeoutMs or at its end.
    bool ReadLine(std::string* line, int timeoutMs = 10000);
    // Closes its standard input (Input::Pipe).
    void CloseInput();
    // Sends a signal while it has not been reaped.
    void Kill(int signal = SIGKILL);
    // Waits for it to end (up to timeoutMs; then kills it). Its exit status as waitpid gives it, or
    // -1 when it had to be killed or was reaped already.
    int Wait(int timeoutMs = 10000);
    // Closes its input, asks it to end and reaps it (killing it when it does not end in time).
    void Stop();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffered;
    bool m_reaped = false;
};

} // namespace testsupport
