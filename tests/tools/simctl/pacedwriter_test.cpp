/*
 * Checks when queued bytes reach a pipe, with time passed in as plain values, so no test sleeps.
 * `Flush` writes what is due and returns the time of the next byte, or nothing once the queue is
 * empty.
 */
#include "tools/simctl/pacedwriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using simctl::PacedWriter;

class PacedWriterTest : public ::testing::Test {
protected:
    // The pipe is non-blocking, so `Drained` gets an error from an empty pipe and reports 0
    // instead of hanging.
    void SetUp() override { ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    void TearDown() override
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::size_t Drained()
    {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    int fds[2];
    PacedWriter::Clock::time_point t0 = PacedWriter::Clock::time_point{} + 1000h;
};

TEST_F(PacedWriterTest, BytesGoOutAtTheLineRate)
{
    PacedWriter w(fds[1], 1000, false); // 10 ms a byte
    w.Add({1, 2, 3, 4, 5}, t0);
    EXPECT_EQ(w.Flush(t0), t0 + 10ms);
    EXPECT_EQ(Drained(), 1u);
    EXPECT_EQ(w.Flush(t0 + 9ms), t0 + 10ms);
    EXPECT_EQ(Drained(), 0u);
    EXPECT_EQ(w.Flush(t0 + 25ms), t0 + 30ms) << "bytes due at 10 and 20 ms";
    EXPECT_EQ(Drained(), 2u);
    EXPECT_FALSE(w.Flush(t0 + 1s));
    EXPECT_EQ(Drained(), 2u);
    EXPECT_FALSE(w.Pending());

    // After a quiet spell the line starts again at once, not with a burst of "saved" time.
    w.Add({6, 7}, t0 + 2s);
    EXPECT_EQ(w.Flush(t0 + 2s), t0 + 2s + 10ms);
    EXPECT_EQ(Drained(), 1u);
}

TEST_F(PacedWriterTest, UnpacedWritesEverything)
{
    // A rate of 0 turns pacing off, and one `Flush` sends the whole queue.
    PacedWriter w(fds[1], 0, false);
    w.Add(std::vector<std::uint8_t>(300, 0x55), t0);
    EXPECT_FALSE(w.Flush(t0));
    EXPECT_EQ(Drained(), 300u);
}

} // namespace
