/*
 * Runs the simulator as a real child process and exchanges frames with it over its
 * pseudo-terminal. `Master` writes a request and gathers bytes until enough whole frames have
 * come. The tests connect first and then send numbered requests. What depends on the child's end,
 * such as the reaping and the memory dump, is checked after the block that holds the simulator has
 * closed.
 */
#include "platform/comm/port.h"
#include "platform/comm/portmap.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/tempdir.h"
#include "tests/tools/simctl/wire.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>

namespace {

using wire::Bytes;

// Talks to the simulator over its pseudo-terminal the way the server's port does.
class Master {
public:
    explicit Master(const std::string& name) : m_port(comm::Port::Open(name))
    {
        if (!m_port)
            throw std::runtime_error("cannot open " + name);
        comm::COMMTIMEOUTS t;
        t.ReadIntervalTimeout = comm::MAXDWORD;
        m_port->SetCommTimeouts(t);
        m_port->SetCommMask(comm::EV_RXCHAR);
    }

    // A reply may arrive in pieces, so the bytes pile up in `got` and are parsed again from the
    // start after each read. The result holds fewer frames than asked for when a wait fails or
    // times out, so callers check its size.
    std::vector<wire::Frame> Exchange(const Bytes& request, std::size_t frames = 1)
    {
        EXPECT_TRUE(m_port->Write(request.data(), request.size()).ok);
        Bytes got;
        std::vector<wire::Frame> parsed;
        while (parsed.size() < frames) {
            // `WaitCommEvent` has no time limit of its own, so it runs on another thread and the
            // future supplies one.
            auto f = std::async(std::launch::async, [this] {
                std::uint32_t m = 0;
                return m_port->WaitCommEvent(m);
            });
            if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                // Setting the mask again makes the pending wait return, as in Win32. Without it
                // `f.get()` would block for good.
                m_port->SetCommMask(comm::EV_RXCHAR);
                ADD_FAILURE() << "no reply";
                f.get();
                break;
            }
            if (!f.get())
                break;
            std::uint8_t buf[512];
            auto r = m_port->Read(buf, sizeof buf);
            got.insert(got.end(), buf, buf + r.count);
            parsed = wire::Frames(got);
        }
        return parsed;
    }

private:
    std::unique_ptr<comm::Port> m_port;
};

TEST(SimctlProcessTest, ServesOnItsPtyThroughAMappedComPortAndIsReapedAfter)
{
    pid_t pid = -1;
    {
        testsupport::SimctlProcess sim(sim::Window(2) + sim::Size(300));
        pid = sim.Pid();
        sim.MapComPort(9);
        EXPECT_EQ(sim.ComPortsEntry(9), "9=" + sim.PtyPath());
        Master master("COM9");
        auto connect = master.Exchange(wire::ConnectRequest());
        ASSERT_EQ(connect.size(), 1u);
        // The reply carries the window, 2, and then the size with its high byte first: 0x012C is
        // 300.
        EXPECT_EQ(connect[0].data, (Bytes{2, 0x01, 0x2C}));
        // The echoed bytes are ones that must be escaped on the line. They come back unchanged
        // behind a leading 00.
        auto echo = master.Exchange(wire::Request(1, {sim::code::Echo, 0x01, 0x03, 0x10, 0x11, 0x13, 0x0D}));
        ASSERT_EQ(echo.size(), 1u);
        EXPECT_EQ(echo[0].data, (Bytes{0x00, 0x01, 0x03, 0x10, 0x11, 0x13, 0x0D}));
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is gone and reaped";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(comm::ComPortPath(9), "/dev/ttyS8") << "the mapping goes with the fixture";
}

TEST(SimctlProcessTest, MultidropRepliesCarryTheAddressAndOthersStayQuiet)
{
    testsupport::SimctlProcess sim(sim::Multidrop({2, 5}));
    Master master(sim.PtyPath());
    // Address 3 is not there: the frame to 5 right behind it is the only one answered.
    Bytes both = wire::ConnectRequest(3);
    const Bytes to5 = wire::ConnectRequest(5);
    // Both frames go out in one write. Had address 3 answered, its frame would have come first and
    // carried 0x23.
    both.insert(both.end(), to5.begin(), to5.end());
    auto frames = master.Exchange(both);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].address, 0x25);
}

TEST(SimctlProcessTest, TheMemoryDumpHoldsWhatWasWrittenOnceTheSimulatorEnds)
{
    testsupport::TempDir dir;
    const std::string dump = dir.File("memory.txt");
    {
        testsupport::SimctlProcess sim(sim::Args{"--memory-dump", dump});
        Master master(sim.PtyPath());
        ASSERT_EQ(master.Exchange(wire::ConnectRequest()).size(), 1u);
        // A write request holds 47, four address bytes, two length bytes and the data. The order
        // matters: shutdown and begin programming come before the writes. The lower address is
        // written last, yet the dump lists it first, since its lines are sorted by address.
        const std::vector<Bytes> requests = {
            {0x11},                                                 // shutdown: I/O lock
            {0x44, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x0F}, // begin programming
            {0x47, 0x80, 0x00, 0x00, 0x02, 0x00, 0x02, 0x01, 0xFF}, // write two bytes at 80000002
            {0x47, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7E},       // one below them
        };
        std::uint8_t sequence = 1;
        for (const Bytes& r : requests) {
            // Sequence numbers go up by one per request, starting at 1 after the connect.
            auto reply = master.Exchange(wire::Request(sequence++, r));
            ASSERT_EQ(reply.size(), 1u);
            EXPECT_EQ(reply[0].data, Bytes{0x00});
        }
        EXPECT_FALSE(std::filesystem::exists(dump)) << "written at exit only";
    }
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "80000000 7E\n80000002 01\n80000003 FF\n");
}

TEST(SimctlProcessTest, BadOptionsFailTheFixture)
{
    EXPECT_THROW(testsupport::SimctlProcess(sim::Args{"--window", "x"}), std::runtime_error);
}

} // namespace
