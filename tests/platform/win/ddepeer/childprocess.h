#pragma once

// A child program for cross-process tests: started with a pipe on its standard output, read line
// by line, ended by the test (killed and reaped at the latest on destruction).

#include <string>
#include <vector>
#include <sys/types.h>

namespace ddepeer {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The next line of its output without the newline; false after timeoutMs or at its end.
    bool ReadLine(std::string* line, int timeoutMs = 10000);
    void Kill();
    // Waits for it to end (up to timeoutMs; then kills it). Its exit status as waitpid gives it,
    // or -1.
    int Wait(int timeoutMs = 10000);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    bool reaped_ = false;
};

} // namespace ddepeer
