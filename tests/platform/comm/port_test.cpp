/*
 * Tests the serial port class against a pseudo-terminal pair: the port opens the slave side while
 * the test plays the far end through the pair. Covered are exclusive opening, line settings, timed
 * reads and writes, and the event wait with its mask. An event must be enabled in the mask before
 * a wait can report it. Blocking waits run on a second thread while the test thread sends, writes,
 * changes the mask or destroys the port, and tests poll WaitPending where an action must not come
 * before the wait has begun.
 */
#include "platform/comm/port.h"
#include "platform/comm/portmap.h"
#include "platform/comm/ttyio.h"
#include "tests/support/ptypair.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <sys/file.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using testsupport::PtyPair;
using Bytes = std::vector<std::uint8_t>;

class PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int error = 0;
        port = comm::Port::Open(pty.SlavePath(), &error);
        ASSERT_TRUE(port) << "open failed: " << error;
        comm::COMMTIMEOUTS t;
        // An interval of MAXDWORD with no total read timeout makes Read return at once with what
        // is buffered, which ReadExactly builds on. Writes get one second.
        t.ReadIntervalTimeout = comm::MAXDWORD;
        t.WriteTotalTimeoutConstant = 1000;
        ASSERT_TRUE(port->SetCommTimeouts(t));
    }

    // Waits on another thread so that a broken port fails the test instead of hanging it.
    std::uint32_t WaitEvent()
    {
        auto f = std::async(std::launch::async, [this] {
            // A value that none of the tests expects, so a wait that succeeds without storing a
            // mask is noticed.
            std::uint32_t m = 0xDEAD;
            return port->WaitCommEvent(m) ? m : 0xFFFFFFFFu;
        });
        if (f.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no event";
            // Clearing the mask ends the pending wait; otherwise get() below would go on blocking.
            port->SetCommMask(0);
        }
        // Gives the event mask, 0 when the mask was changed or cleared, or 0xFFFFFFFF when the
        // wait itself failed.
        return f.get();
    }

    // Alternates reads with waits for more input, so EV_RXCHAR must be enabled first. It asks for
    // no more than is still missing, which leaves later bytes for the next caller: 1000 bytes need
    // at least two reads, of up to 512 and then up to 488.
    Bytes ReadExactly(std::size_t count)
    {
        Bytes out;
        while (out.size() < count) {
            std::uint8_t buf[512];
            auto r = port->Read(buf, std::min(sizeof buf, count - out.size()));
            EXPECT_TRUE(r.ok);
            out.insert(out.end(), buf, buf + r.count);
            if (out.size() < count && WaitEvent() == 0xFFFFFFFFu)
                break;
        }
        return out;
    }

    // Declared before port so that the port is closed first, while the far end still exists.
    PtyPair pty;
    std::unique_ptr<comm::Port> port;
};

TEST_F(PortTest, SecondOpenFailsInThisAndAnotherProcessUntilClosed)
{
    int error = 0;
    EXPECT_FALSE(comm::Port::Open(pty.SlavePath(), &error));
    EXPECT_EQ(error, EBUSY);

    // A child (the suite runs as root, which the terminal's own exclusive mode does not stop).
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        // flock conflicts between separate opens, and this is a fresh one, so the copy of the
        // port's descriptor inherited through fork does not help the child. Exit code 0 means the
        // line was refused. _exit skips the exit handlers and buffered output copied from the
        // parent.
        _exit(fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
    }
    int status = 0;
    // Must come before the reset below: the child's inherited descriptor shares the port's lock
    // and would keep it held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got the port";

    port.reset();
    EXPECT_TRUE(comm::Port::Open(pty.SlavePath(), &error));
}

TEST(PortOpenTest, NonTerminalsAndMissingDevicesFail)
{
    int error = 0;
    // /dev/null can be opened but is no terminal, so the error is ENOTTY and not one from the open
    // itself.
    EXPECT_FALSE(comm::Port::Open("/dev/null", &error));
    EXPECT_EQ(error, ENOTTY);
    EXPECT_FALSE(comm::Port::Open("/dev/no-such-line", &error));
    EXPECT_EQ(error, ENOENT);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(comm::Port::Attach(fds[0], "pipe", &error));
    EXPECT_EQ(error, ENOTTY);
    ::close(fds[1]);
}

TEST(PortOpenTest, ComNameOpensTheMappedDevice)
{
    PtyPair pty;
    comm::SetComPortPath(7, pty.SlavePath());
    auto port = comm::Port::Open("\\\\.\\COM7");
    // Removed before the assertion, which may leave the test early, because the mapping would
    // outlive this test.
    comm::SetComPortPath(7, "");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Path(), pty.SlavePath());
}

TEST(PortOpenTest, AttachAdoptsAnOpenDescriptor)
{
    PtyPair pty;
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test process.
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    auto port = comm::Port::Attach(fd, pty.SlavePath());
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Descriptor(), fd);
    EXPECT_FALSE(comm::Port::Open(pty.SlavePath())) << "the adopted line stays exclusive";
    ASSERT_TRUE(port->Write("ok", 2).ok);
    EXPECT_EQ(pty.Receive(2), (Bytes{'o', 'k'}));
}

TEST(PortOpenTest, HandedOverDescriptorSharesTheLockOfTheOneKept)
{
    // The telephony layer keeps its locked descriptor and hands over a duplicate.
    PtyPair pty;
    // kept and its duplicate refer to one open file, and a flock belongs to that open file.
    // Locking again through the duplicate therefore succeeds, and the lock lasts until the last
    // descriptor is closed.
    const int kept = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(::flock(kept, LOCK_EX | LOCK_NB), 0);
    auto port = comm::Port::Attach(::dup(kept), pty.SlavePath());
    ASSERT_TRUE(port) << "the lock held through the same open file is no obstacle";
    port.reset();
    int error = 0;
    EXPECT_FALSE(comm::Port::Open(pty.SlavePath(), &error)) << "closing the duplicate kept the lock";
    EXPECT_EQ(error, EBUSY);
    ::close(kept);
    // With kept closed too, nothing refers to the locked open file any more and the lock is gone.
    EXPECT_TRUE(comm::Port::Open(pty.SlavePath()));
}

TEST_F(PortTest, EveryByteValuePassesUnchangedBothWays)
{
    // The values include 0x03, 0x0A, 0x0D, 0x11 and 0x13, which a terminal in its usual mode would
    // interpret or translate.
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    pty.Send(all);
    EXPECT_EQ(ReadExactly(all.size()), all);

    auto r = port->Write(all.data(), all.size());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, all.size());
    EXPECT_EQ(pty.Receive(all.size()), all);
}

TEST_F(PortTest, StateRoundTripsAndReachesTheLine)
{
    struct Case {
        std::uint32_t baud;
        std::uint8_t byteSize, parity, stopBits;
    };
    // Includes 56000, 128000 and 256000, which have no termios speed constant, and 1.5 stop bits
    // paired with 5 data bits.
    const Case cases[] = {
        {110, 8, comm::NOPARITY, comm::ONESTOPBIT},        {9600, 7, comm::EVENPARITY, comm::TWOSTOPBITS},
        {56000, 8, comm::ODDPARITY, comm::ONESTOPBIT},     {128000, 8, comm::MARKPARITY, comm::ONESTOPBIT},
        {256000, 6, comm::SPACEPARITY, comm::TWOSTOPBITS}, {1200, 5, comm::NOPARITY, comm::ONE5STOPBITS},
    };
    for (const Case& c : cases) {
        comm::DCB d;
        ASSERT_TRUE(port->GetCommState(d));
        d.BaudRate = c.baud;
        d.ByteSize = c.byteSize;
        d.Parity = c.parity;
        d.StopBits = c.stopBits;
        d.Flags |= comm::DcbFlag::Parity;
        d.wReserved1 = 0x5A5A; // not the line's, but must come back
        d.EvtChar = 0x7E;
        ASSERT_TRUE(port->SetCommState(d)) << c.baud;
        comm::DCB back;
        ASSERT_TRUE(port->GetCommState(back));
        // Compares the whole byte image, so fields the line cannot hold, such as EvtChar, must
        // come back as well.
        EXPECT_EQ(back.ToBytes(), d.ToBytes()) << c.baud;

        comm::tty::LineSettings line;
        ASSERT_EQ(comm::tty::GetLine(port->Descriptor(), line), 0);
        // A pseudo-terminal keeps eight bits without parity whatever is asked; speed and stop bits
        // it keeps.
        EXPECT_EQ(line.baud, c.baud);
        // A terminal has a single flag for more than one stop bit, so 1.5 and 2 look the same
        // there. The check just separates zero, which is one stop bit, from the rest.
        EXPECT_EQ(line.stopBits != 0, c.stopBits != 0);
        EXPECT_TRUE(line.parityCheck);
    }
}

TEST_F(PortTest, StateThatDoesNotTakeChangesNothing)
{
    comm::DCB good;
    ASSERT_TRUE(port->GetCommState(good));
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(comm::DCB&);
    };
    const Case cases[] = {
        {"baud 0", [](comm::DCB& d) { d.BaudRate = 0; }},
        {"4 data bits", [](comm::DCB& d) { d.ByteSize = 4; }},
        {"9 data bits", [](comm::DCB& d) { d.ByteSize = 9; }},
        {"parity 5", [](comm::DCB& d) { d.Parity = 5; }},
        {"stop bits 3", [](comm::DCB& d) { d.StopBits = 3; }},
        {"1.5 stop bits with 8 data bits", [](comm::DCB& d) { d.StopBits = comm::ONE5STOPBITS; }},
        {"2 stop bits with 5 data bits",
         [](comm::DCB& d) {
             d.ByteSize = 5;
             d.StopBits = comm::TWOSTOPBITS;
         }},
    };
    for (const Case& c : cases) {
        // Starts from the good state each time, so a case differs in just what its label says.
        comm::DCB bad = good;
        c.spoil(bad);
        EXPECT_FALSE(port->SetCommState(bad)) << c.what;
        comm::DCB now;
        ASSERT_TRUE(port->GetCommState(now));
        EXPECT_EQ(now, good) << c.what;
    }
}

TEST_F(PortTest, WaitReturnsOnlyEnabledEventsAndRemembersThemBetweenWaits)
{
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    ASSERT_TRUE(port->Write("x", 1).ok); // drains, but TXEMPTY is not enabled
    pty.Send({'a'});
    // The byte is left unread, yet the later waits do not report it again: an event is used up by
    // the wait that returns it.
    EXPECT_EQ(WaitEvent(), comm::EV_RXCHAR);

    // Happens before the wait starts: remembered.
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR | comm::EV_TXEMPTY | comm::EV_ERR));
    ASSERT_TRUE(port->Write("y", 1).ok);
    EXPECT_EQ(WaitEvent(), comm::EV_TXEMPTY);
    // Two error flags raise one EV_ERR; which errors they were is collected with ClearCommError.
    port->InjectLineErrors(comm::CE_FRAME | comm::CE_BREAK);
    EXPECT_EQ(WaitEvent(), comm::EV_ERR);
    std::uint32_t errors = 0;
    comm::COMSTAT stat;
    ASSERT_TRUE(port->ClearCommError(errors, &stat));
    EXPECT_EQ(errors, comm::CE_FRAME | comm::CE_BREAK);
    ASSERT_TRUE(port->ClearCommError(errors, nullptr));
    EXPECT_EQ(errors, 0u) << "reading the flags clears them";
}

TEST_F(PortTest, ChangingTheMaskCompletesAPendingWaitWithZero)
{
    // The loop below sets this same mask again. Setting it counts as a change even when the value
    // is equal, and the wait then succeeds with 0.
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    auto f = std::async(std::launch::async, [this] {
        std::uint32_t m = 0xDEAD;
        const bool ok = port->WaitCommEvent(m);
        return std::make_pair(ok, m);
    });
    // The change must come while the wait is pending; repeat it until the wait has seen one.
    while (f.wait_for(10ms) != std::future_status::ready)
        port->SetCommMask(comm::EV_RXCHAR);
    auto [ok, mask] = f.get();
    EXPECT_TRUE(ok);
    EXPECT_EQ(mask, 0u);
}

TEST_F(PortTest, DestroyingThePortOrLosingTheLineEndsAPendingWait)
{
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    auto waiter = [this] {
        std::uint32_t m = 0;
        return port->WaitCommEvent(m);
    };
    auto f = std::async(std::launch::async, waiter);
    pty.Close(); // hang-up
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(f.get());

    PtyPair other;
    // The new port is opened before the assignment destroys the old one, whose line has hung up.
    port = comm::Port::Open(other.SlavePath());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    // The waiter uses a plain pointer because reset() empties the unique_ptr before the destructor
    // runs, while the wait is still inside the object.
    comm::Port* raw = port.get();
    auto g = std::async(std::launch::async, [raw] {
        std::uint32_t m = 0;
        return raw->WaitCommEvent(m);
    });
    // Destruction may begin only once the wait is inside; a wait started later would touch a dead
    // object.
    while (!raw->WaitPending())
        std::this_thread::yield();
    port.reset(); // returns only after the wait has left
    EXPECT_FALSE(g.get());
}

TEST_F(PortTest, AClearedMaskEndsEveryWaitEvenOneThatBeginsAfterTheChange)
{
    // A waiter that checked its own flag, then entered the wait just after the mask was cleared,
    // must still see the cleared mask: the wait looks at the mask, not at changes of it.
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    ASSERT_TRUE(port->SetCommMask(0));
    EXPECT_EQ(WaitEvent(), 0u);
    EXPECT_EQ(WaitEvent(), 0u) << "and again, for as long as the mask stays clear";

    // Shut down: the pending wait fails, and so does every later one.
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    auto f = std::async(std::launch::async, [this] {
        std::uint32_t m = 0;
        return port->WaitCommEvent(m);
    });
    while (!port->WaitPending())
        std::this_thread::yield();
    // Unlike a cleared mask, which makes waits succeed with 0, a shutdown makes them return false.
    port->Shutdown();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(f.get());
    std::uint32_t m = 0;
    EXPECT_FALSE(port->WaitCommEvent(m));
    ASSERT_TRUE(port->Write("w", 1).ok) << "the line itself still works";
    EXPECT_EQ(pty.Receive(1), (Bytes{'w'}));
}

TEST_F(PortTest, TransmitEmptyTrueWhenInputArrivesComesInTheSameMask)
{
    // A slow line rate puts the transmit-empty time well after the reply's arrival.
    comm::DCB d;
    ASSERT_TRUE(port->GetCommState(d));
    // At 10 bits a character, ten characters take 100 / 110 of a second, about 0.9 s, so the reply
    // can arrive while the transmission still counts as running.
    d.BaudRate = 110;
    ASSERT_TRUE(port->SetCommState(d));
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR | comm::EV_TXEMPTY));
    ASSERT_TRUE(port->Write("request-10", 10).ok); // most of a second at 110 bits/s
    auto f = std::async(std::launch::async, [this] { return WaitEvent(); });
    // The far end takes the request and answers while the wait is pending: one event, not a
    // transmit-empty of its own first.
    ASSERT_EQ(pty.Receive(10).size(), 10u);
    pty.Send({'r'});
    EXPECT_EQ(f.get(), comm::EV_RXCHAR | comm::EV_TXEMPTY);
    // Nothing of that write is left over for a later wait.
    pty.Send({'s'});
    EXPECT_EQ(WaitEvent(), comm::EV_RXCHAR);
    // Waiting reports input without consuming it, so both bytes are still there.
    EXPECT_EQ(ReadExactly(2), (Bytes{'r', 's'}));
}

TEST_F(PortTest, WriteDuringAPendingWaitRaisesTransmitEmpty)
{
    ASSERT_TRUE(port->SetCommMask(comm::EV_TXEMPTY));
    auto f = std::async(std::launch::async, [this] {
        std::uint32_t m = 0xDEAD;
        return port->WaitCommEvent(m) ? m : 0xFFFFFFFFu;
    });
    // Makes sure the write comes after the wait has begun; an earlier one would test a remembered
    // event instead.
    while (!port->WaitPending())
        std::this_thread::yield();
    ASSERT_TRUE(port->Write("abc", 3).ok);
    if (f.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the write did not reach the pending wait";
        port->SetCommMask(0);
    }
    EXPECT_EQ(f.get(), comm::EV_TXEMPTY);
}

TEST_F(PortTest, InputReadWithoutAnyWaitAndLaterWaitsSeeOnlyNewInput)
{
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    pty.Send({1, 2});
    comm::COMMTIMEOUTS t;
    // Replaces the return-at-once timeouts of SetUp, so that Read waits for both bytes, for up to
    // 5 s.
    t.ReadTotalTimeoutConstant = 5000;
    ASSERT_TRUE(port->SetCommTimeouts(t));
    std::uint8_t buf[2];
    auto r = port->Read(buf, 2, 10s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Bytes(buf, buf + r.count), (Bytes{1, 2}));
    // The bytes read straight from the line raise no event of their own.
    pty.Send({3});
    EXPECT_EQ(WaitEvent(), comm::EV_RXCHAR);
    r = port->Read(buf, 1, 10s);
    EXPECT_EQ(Bytes(buf, buf + r.count), (Bytes{3}));
}

TEST_F(PortTest, SmallReceiveRingLosesNothing)
{
    // Far smaller than the 1000 bytes sent below, so the ring cannot hold them all at once.
    ASSERT_TRUE(port->SetupComm(16, 16));
    comm::COMMPROP prop;
    ASSERT_TRUE(port->GetCommProperties(prop));
    EXPECT_EQ(prop.dwCurrentRxQueue, 16u);
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    // Steps of 7 modulo 256 repeat only after 256 bytes (i = 37 gives 259, stored as 3), so a lost
    // or swapped byte shows in the comparison.
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    pty.Send(data);
    EXPECT_EQ(ReadExactly(data.size()), data);
}

TEST_F(PortTest, ReadReturnsAtOnceWithWhatIsBuffered)
{
    std::uint8_t buf[8];
    auto r = port->Read(buf, sizeof buf);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 0u);

    // A total bound waits for the bytes, up to the caller's cap.
    comm::COMMTIMEOUTS t;
    t.ReadTotalTimeoutConstant = 5000;
    ASSERT_TRUE(port->SetCommTimeouts(t));
    pty.Send({1, 2, 3});
    r = port->Read(buf, 3, 10s);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Bytes(buf, buf + r.count), (Bytes{1, 2, 3}));
    // The caller's cap of 20 ms is shorter than the 5 s total and wins; the expired read reports
    // timedOut with no bytes.
    r = port->Read(buf, 3, 20ms);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.count, 0u);
}

TEST_F(PortTest, PurgeDropsBufferedInput)
{
    ASSERT_TRUE(port->SetCommMask(comm::EV_RXCHAR));
    pty.Send({'o', 'l', 'd'});
    // Lets input arrive before the purge, which could otherwise run on an empty buffer.
    ASSERT_EQ(WaitEvent(), comm::EV_RXCHAR);
    ASSERT_TRUE(port->PurgeComm(comm::PURGE_RXCLEAR | comm::PURGE_TXCLEAR));
    std::uint8_t buf[8];
    EXPECT_EQ(port->Read(buf, sizeof buf).count, 0u);
    pty.Send({'n'});
    EXPECT_EQ(ReadExactly(1), (Bytes{'n'}));
}

TEST_F(PortTest, WriteToALineNobodyReadsIsBoundedAndReportsTheFullBuffer)
{
    Bytes big(1 << 20, 0x55);
    // Nobody reads at the far end, so the 1,048,576 bytes cannot all be taken. The 50 ms cap ends
    // the write before the 1000 ms set in SetUp would, with a partial count.
    auto r = port->Write(big.data(), big.size(), 50ms);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_LT(r.count, big.size());
    std::uint32_t errors = 0;
    ASSERT_TRUE(port->ClearCommError(errors, nullptr));
    EXPECT_EQ(errors, comm::CE_TXFULL);
}

} // namespace
