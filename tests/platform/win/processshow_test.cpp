// The show mode a started program receives.

#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace win;

namespace {

// Each row starts a shell with a given show mode and has it return QB_SHOWWINDOW as its exit code,
// so the parent can see what reached the child's environment.
struct ShowCase {
    const char* name;
    DWORD flags;
    WORD show;
    DWORD seen; // the child's QB_SHOWWINDOW as its exit code, 9 when it has none
};

class ShowMode : public ::testing::TestWithParam<ShowCase> {};

// Uses EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
// value.
DWORD RunAndWait(const STARTUPINFO& startup, const std::string& script)
{
    PROCESS_INFORMATION pi;
    std::string error;
    EXPECT_TRUE(CreateProcess("/bin/sh", {"-c", script}, "", startup, &pi, &error)) << error;
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hProcess);
    return code;
}

} // namespace

TEST_P(ShowMode, ReachesTheChildAndIsNeverInherited)
{
    // Our own start-up mode must not leak into a program we start.
    ::setenv("QB_SHOWWINDOW", "7", 1);
    ::setenv("QB_PROBE", "kept", 1);
    STARTUPINFO startup;
    startup.dwFlags = GetParam().flags;
    startup.wShowWindow = GetParam().show;
    // The script exits 8 if QB_PROBE got lost, which shows the rest of the environment is still
    // passed on. The form with "-9" yields 9 only when the variable is unset; a leak of the
    // parent's value would give 7, which no row expects.
    EXPECT_EQ(RunAndWait(startup, "test \"$QB_PROBE\" = kept || exit 8; exit ${QB_SHOWWINDOW-9}"), GetParam().seen);
    ::unsetenv("QB_SHOWWINDOW");
    ::unsetenv("QB_PROBE");
}

// NotAsked sets a show mode without the flag, so the mode must be ignored and the child finds no
// variable: 9, not 2.
INSTANTIATE_TEST_SUITE_P(Processes, ShowMode,
                         ::testing::Values(ShowCase{"Hidden", STARTF_USESHOWWINDOW, SW_HIDE, 0},
                                           ShowCase{"Normal", STARTF_USESHOWWINDOW, SW_SHOWNORMAL, 1},
                                           ShowCase{"Minimized", STARTF_USESHOWWINDOW, SW_SHOWMINIMIZED, 2},
                                           ShowCase{"NotAsked", 0, SW_SHOWMINIMIZED, 9}),
                         [](const auto& i) { return std::string(i.param.name); });

// The parent's own value is 2 here, so an exit code of 9 proves that the shorter call removes it
// too.
TEST(ShowModes, TheFormWithoutStartupInformationPassesNone)
{
    ::setenv("QB_SHOWWINDOW", "2", 1);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcess("/bin/sh", {"-c", "exit ${QB_SHOWWINDOW-9}"}, "", &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hProcess);
    ::unsetenv("QB_SHOWWINDOW");
}
