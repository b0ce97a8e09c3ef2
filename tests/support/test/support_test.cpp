// The shared rigs themselves: a rig that leaks a child, a folder or a frame fails every area at once.
#include "tests/support/bytes.h"
#include "tests/support/childprocess.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>

namespace {

using testsupport::ChildProcess;

// Signal 0 delivers nothing and just checks the pid. Failures other than ESRCH, such as EPERM,
// still mean that the process is there. A zombie counts as existing too, so a false result proves
// that the child was reaped as well as ended.
bool Exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(ChildProcess, ReadsLinesAsTheyComeAndGivesTheExitStatus)
{
    ChildProcess child("/bin/sh", {"-c", "printf 'one\\ntw'; sleep 0.05; printf 'o\\nlast'; exit 3"});
    std::string line;
    ASSERT_TRUE(child.ReadLine(&line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(child.ReadLine(&line));
    EXPECT_EQ(line, "two") << "a line written in two pieces is one line";
    EXPECT_FALSE(child.ReadLine(&line)) << "an unterminated tail is not a line";
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(child.Wait(), -1) << "reaped once";
}

TEST(ChildProcess, PipedInputEndsAChildThatReadsToTheEnd)
{
    ChildProcess child("/bin/sh", {"-c", "echo ready; cat >/dev/null; exit 5"}, ChildProcess::Input::Pipe);
    std::string line;
    ASSERT_TRUE(child.ReadLine(&line));
    // `cat` holds the shell until its input ends. Closing the pipe gives it end of file, and the
    // shell goes on to `exit 5`.
    child.CloseInput();
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(ChildProcess, DestructionEndsEvenAChildThatIgnoresTermination)
{
    pid_t pid = -1;
    {
        ChildProcess child("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
        std::string line;
        // Waiting for "ready" makes sure the trap is set before the block ends. A termination
        // signal that came earlier would end the shell in the ordinary way, and the stubborn case
        // would go untested.
        ASSERT_TRUE(child.ReadLine(&line));
        pid = child.Pid();
    }
    EXPECT_FALSE(Exists(pid)) << "killed and reaped, not left as a zombie";
}

TEST(ChildProcess, AProgramThatCannotStartThrows)
{
    EXPECT_THROW(ChildProcess("/nonexistent/program", {}), std::runtime_error);
}

TEST(TempDir, IsNewAndEmptyAndGoesWithEverythingInIt)
{
    std::string path;
    {
        // Both folders get the same prefix while both exist, so the paths differ only if the rig
        // makes them unique itself.
        testsupport::TempDir a("qbselftest"), b("qbselftest");
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(std::filesystem::is_empty(a.Path()));
        a.Write("x", "text");
        std::filesystem::create_directory(a.File("sub"));
        std::ofstream(a.File("sub/y")) << "more";
        std::ifstream in(a.File("x"));
        std::string text;
        in >> text;
        EXPECT_EQ(text, "text");
        path = a.Path();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Bytes, HexWrittenByHand)
{
    EXPECT_EQ(testsupport::FromHex("01 a0\tFF\n10"), (testsupport::Bytes{0x01, 0xA0, 0xFF, 0x10}));
    EXPECT_EQ(testsupport::Hex({0x01, 0xA0, 0x0F}), "01 a0 0f");
    EXPECT_TRUE(testsupport::FromHex("").empty());
    // A lone digit is refused rather than read as 02, so a typing slip in a test's bytes shows up
    // at once.
    EXPECT_THROW(testsupport::FromHex("01 2"), std::invalid_argument);
    EXPECT_THROW(testsupport::FromHex("0x01"), std::invalid_argument);
}

} // namespace
