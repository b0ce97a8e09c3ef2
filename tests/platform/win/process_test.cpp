// Starting other programs and waiting for them; thread priority and suspension.

#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

using namespace win;

namespace {

// Each row is one run of /bin/sh: the test starts the script, waits on the process handle, then
// reads the exit code through that same handle and compares it with the row.
struct RunCase {
    const char* name;
    std::vector<std::string> args;
    const char* dir;
    DWORD exitCode;
};

class Run : public ::testing::TestWithParam<RunCase> {};

} // namespace

TEST_P(Run, ExitCodeComesBackThroughTheHandle)
{
    PROCESS_INFORMATION pi;
    std::string error;
    ASSERT_TRUE(CreateProcess("/bin/sh", GetParam().args, GetParam().dir, &pi, &error)) << error;
    // On Linux the first thread of a process has the process id as its thread id, so the two must
    // match.
    EXPECT_EQ(pi.dwThreadId, pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_TRUE(CloseHandle(pi.hProcess));
}

// The folder case exits 0 only if the shell really runs in /tmp. A child ended by a signal reports
// 128 plus the signal number, as shells do: SIGTERM is 15, so 143.
INSTANTIATE_TEST_SUITE_P(Processes, Run,
                         ::testing::Values(RunCase{"ExitStatus", {"-c", "exit 3"}, "", 3},
                                           RunCase{"RunsInTheGivenFolder", {"-c", "test \"$(pwd)\" = /tmp"}, "/tmp", 0},
                                           RunCase{"KilledBySignal", {"-c", "kill -TERM $$"}, "", 128 + 15}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Processes, ThatCannotStartReportWhy)
{
    PROCESS_INFORMATION pi;
    std::string error;
    EXPECT_FALSE(CreateProcess("/no/such/program", {}, "", &pi, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(CreateProcess("/bin/sh", {"-c", "true"}, "/no/such/folder", &pi, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Processes, TerminateEndsARunningOne)
{
    PROCESS_INFORMATION pi;
    // Sleeps far longer than the test needs, so the first exit code is read while the child still
    // runs.
    ASSERT_TRUE(CreateProcess("/bin/sleep", {"30"}, "", &pi));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 1));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // SIGKILL is 9, so 137 comes back and not the 1 given to TerminateProcess.
    EXPECT_EQ(code, 128u + 9u);
    CloseHandle(pi.hProcess);
}

TEST(Threads, OnlyAThreadNotYetStartedCanBeSuspended)
{
    std::atomic<bool> ran{false};
    // The last argument creates the thread suspended, with a count of 1. Both calls return the
    // count before the change: suspending gives 1 and leaves 2, the first resume gives 2 and
    // leaves 1, the second gives 1 and lets the thread run.
    HANDLE th = CreateThread(
        [&]() -> DWORD {
            ran = true;
            return 0;
        },
        true);
    EXPECT_TRUE(SetThreadPriority(th, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(SuspendThread(th), 1u);
    EXPECT_EQ(ResumeThread(th), 2u);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(ResumeThread(th), 1u);
    EXPECT_EQ(WaitForSingleObject(th, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    // The thread has ended, so the call fails with the all-ones value instead of a count.
    EXPECT_EQ(SuspendThread(th), 0xFFFFFFFFu);
    CloseHandle(th);
    EXPECT_FALSE(SetThreadPriority(th, THREAD_PRIORITY_NORMAL));
}

TEST(Threads, EachThreadAndAForkedChildKnowTheirOwnId)
{
    const DWORD self = GetCurrentThreadId();
    EXPECT_EQ(self, static_cast<DWORD>(::syscall(SYS_gettid)));
    EXPECT_EQ(GetCurrentThreadId(), self) << "asked twice";
    DWORD other = 0;
    DWORD made = 0;
    HANDLE th = CreateThread(
        [&]() -> DWORD {
            other = GetCurrentThreadId();
            return 0;
        },
        false, &made);
    // The wait must come before other is read, as the new thread writes it without a lock.
    ASSERT_EQ(WaitForSingleObject(th, INFINITE), WAIT_OBJECT_0);
    CloseHandle(th);
    EXPECT_EQ(other, made);
    EXPECT_NE(other, self);
    // The child is a new thread of a new process: a remembered id of the parent would be wrong.
    pid_t kid = ::fork();
    // The child leaves through _exit, so it neither runs the remaining tests nor flushes output
    // buffers copied from the parent.
    if (kid == 0) {
        ::_exit(GetCurrentThreadId() == static_cast<DWORD>(::getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    // WEXITSTATUS means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw its parent's thread id";
}
