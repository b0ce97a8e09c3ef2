// The serial device against the simulated control on a pseudo-terminal: event delivery with the
// hand-shake, follow-up messages, close, exclusivity, errors and line noise.

#include "platform/comm/portmap.h"
#include "platform/win/win.h"
#include "server/link/core/netexception.h"
#include "server/link/core/packet.h"
#include "server/link/serial/commbuf.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/ptypair.h"
#include "tests/support/simctlprocess.h"
#include "tools/simctl/framecodec.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::PtyPair;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPort = 3;

// Written by the simulated control's codec, not by the server's writer.
Bytes ReplyFrame(std::uint8_t sequence, const Bytes& data)
{
    return simctl::EncodeFrame(simctl::frame::kData, sequence, -1, data);
}

// The device as the network manager drives it: queue sizes, the three events, a receive and a
// transmit buffer, and a handler that raises line errors, parses one frame per message and posts
// itself a follow-up (lParam 0) while more input waits.
class SerialDeviceTest : public ::testing::Test {
protected:
    // Leaves events stopped: each test calls StartEvents itself, so it can first queue input,
    // inject errors or set a hook. The queue sizes match the 20480 and 2560 used in the stored
    // records.
    void Start(const sim::Args& options = {})
    {
        sim = std::make_unique<testsupport::SimctlProcess>(options);
        sim->MapComPort(kPort);
        dev.Open(ComPort(kPort));
        dev.SetQueueSizes(20480, 2560);
        dev.PurgeInput();
        dev.StopEvents();
        dev.EnableTxEmpty();
        dev.EnableRxChar();
        dev.EnableErr();
        rx = std::make_unique<CommBuf>(dev);
        tx = std::make_unique<CommBuf>(dev);
    }

    // The order matters. The mask is recorded before anything can throw, and the hook runs before
    // the parse, so a hook can hold, fail or close while the input is still unread. A frame that
    // is still incomplete stays in packet and is continued by the next event.
    void OnEvent(std::uint16_t mask)
    {
        masks.push_back(mask);
        if (hook)
            hook(mask);
        if (mask & comm::EV_ERR) {
            dev.ClearError();
            // Throws, so input reported in the same mask is not parsed by this call.
            dev.ThrowError();
        }
        if (mask & comm::EV_RXCHAR) {
            packet.Parse(*rx);
            if (packet.IsComplete()) {
                frames.push_back(packet.GetData().Bytes().empty()
                                     ? Bytes{}
                                     : Bytes(packet.GetData().Bytes().begin(), packet.GetData().Bytes().end()));
                crcs.push_back(packet.CrcMatches());
                // The data and the CRC result are copied out before the reset, which readies the
                // packet for the next frame.
                packet.Reset();
                // One frame is parsed per message. When two frames arrived together no further
                // arrival announces the second, so the handler has to post the follow-up itself.
                if (rx->in_avail() > 0)
                    win::PostMessage(dev.GetEventWindow(), win::WM_APP, comm::EV_RXCHAR, 0);
            }
        }
    }

    // The assertion returns from Send alone; the calling test carries on and fails later at its
    // own wait.
    void Send(std::uint8_t sequence, const Bytes& data)
    {
        MasterOutPacket p(data, DataRequest, sequence);
        ASSERT_EQ(p.Write(*tx), 0);
    }

    // Runs this thread's messages until pred holds; exceptions out of the handler are collected.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            // The deadline is checked after pred, so a condition that already holds succeeds even
            // when time has run out.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            try {
                // Sleeps at most 5 ms when no message was handled, so conditions changed by
                // another thread are noticed as well.
                if (win::PumpMessages() == 0)
                    win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
            } catch (const NetException& e) {
                // The loop goes on after an exception, which lets pred wait for errors to fill. An
                // entry of 0 stands for a runtime_error without a message id.
                errors.push_back(e.GetMessageId());
            } catch (const std::runtime_error&) {
                errors.push_back(0);
            }
        }
        return true;
    }

    // Waits without running messages, for use before events start or inside a handler, where
    // pumping would deliver the very events under test. It gives up after 10000 sleeps of 1 ms. On
    // failure pred is evaluated once more, so it should have no side effects.
    static bool WaitFor(const std::function<bool()>& pred)
    {
        for (int i = 0; i < 10000 && !pred(); ++i)
            std::this_thread::sleep_for(1ms);
        return pred();
    }

    // Counts follow-up messages too, since they pass through OnEvent like the worker's own events.
    std::size_t RxEvents() const
    {
        return std::count_if(masks.begin(), masks.end(), [](std::uint16_t m) { return (m & comm::EV_RXCHAR) != 0; });
    }

    // Members are destroyed in reverse order: the buffers go before the device they refer to, and
    // the device goes before the simulated control at the other end of its line.
    std::unique_ptr<testsupport::SimctlProcess> sim;
    WinCommDev dev;
    std::unique_ptr<CommBuf> rx, tx;
    WinCommDevEventDispatch<SerialDeviceTest> dispatch{this, &SerialDeviceTest::OnEvent};
    std::function<void(std::uint16_t)> hook;
    MasterInPacket packet;
    std::vector<std::uint16_t> masks;
    std::vector<Bytes> frames;
    std::vector<bool> crcs;
    std::vector<std::uint32_t> errors;
};

TEST_F(SerialDeviceTest, TwoFramesInOneReadArriveAsTwoMessages)
{
    Start();
    Send(1, {0xE0, 0xAA});
    Send(0, {0xE0, 0xBB});
    // The simulated control answers E0 xx with 00 xx, so the expected byte count comes from
    // encoding those two replies.
    const std::size_t both = ReplyFrame(1, {0x00, 0xAA}).size() + ReplyFrame(0, {0x00, 0xBB}).size();
    ASSERT_TRUE(WaitFor([&] { return dev.InputQueued() >= both; })) << "both replies are in before events start";
    dev.StartEvents(&dispatch);
    ASSERT_TRUE(PumpUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames[0], (Bytes{0x00, 0xAA}));
    EXPECT_EQ(frames[1], (Bytes{0x00, 0xBB}));
    EXPECT_EQ(RxEvents(), 2u) << "one message per frame: the event, then the follow-up";
    EXPECT_TRUE(errors.empty());
}

TEST_F(SerialDeviceTest, EventsComeOneAtATimeWithTheHandshake)
{
    Start();
    bool checked = false;
    hook = [&](std::uint16_t mask) {
        if (!(mask & comm::EV_RXCHAR) || checked)
            return;
        // Set before Send, so the event for the second reply passes straight through the hook.
        checked = true;
        // While this handler runs, a new reply arrives: the worker has its event but must wait.
        Send(0, {0xE0, 0x02});
        ASSERT_TRUE(WaitFor([&] { return dev.InputQueued() > 0; }));
        // A message that must not come cannot be waited for, so the worker gets 30 ms in which it
        // could wrongly post one.
        std::this_thread::sleep_for(30ms);
        win::MSG m;
        // PM_NOREMOVE leaves a message that is found in the queue, so looking does not disturb
        // delivery.
        EXPECT_FALSE(win::PeekMessage(&m, dev.GetEventWindow(), win::WM_APP, win::WM_APP, win::PM_NOREMOVE))
            << "a second event was posted before the first was handled";
    };
    dev.StartEvents(&dispatch);
    Send(1, {0xE0, 0x01});
    ASSERT_TRUE(PumpUntil([&] { return frames.size() == 2; }));
    EXPECT_TRUE(checked);
    EXPECT_EQ(frames[1], (Bytes{0x00, 0x02}));
    EXPECT_EQ(dev.GetDroppedEvents(), 0u);
}

TEST_F(SerialDeviceTest, LateHandshakeDropsTheEventAndThePortStaysAlive)
{
    Start();
    dev.SetHandshakeTimeout(50);
    bool held = false;
    hook = [&](std::uint16_t mask) {
        if (!(mask & comm::EV_RXCHAR) || held)
            return;
        held = true;
        Send(0, {0xE0, 0x02});
        // Holds the handler until the worker has given up on the hand-shake, instead of guessing
        // how long that takes.
        EXPECT_TRUE(WaitFor([&] { return dev.GetDroppedEvents() >= 1; }));
    };
    dev.StartEvents(&dispatch);
    Send(1, {0xE0, 0x01});
    ASSERT_TRUE(PumpUntil([&] { return held && !frames.empty(); }));
    EXPECT_GE(dev.GetDroppedEvents(), 1u);
    // The next arrival is delivered (the reply whose event was dropped may already have been parsed
    // as a follow-up of the first).
    Send(1, {0xE0, 0x03});
    // A dropped event loses the notification and not the bytes: they stay queued, and the second
    // frame is parsed either as a follow-up or when the third reply arrives.
    ASSERT_TRUE(PumpUntil([&] { return frames.size() == 3; }));
    EXPECT_EQ(frames[1], (Bytes{0x00, 0x02}));
    EXPECT_EQ(frames[2], (Bytes{0x00, 0x03}));
}

TEST_F(SerialDeviceTest, HandlerThatThrowsDoesNotMakeThePortDeaf)
{
    Start();
    int calls = 0;
    hook = [&](std::uint16_t mask) {
        // Throws for the first input event only. The hook runs before the parse, so frames stays
        // empty until a later event gets through, and that needs the hand-shake to be released
        // although the handler threw.
        if ((mask & comm::EV_RXCHAR) && calls++ == 0)
            throw std::runtime_error("handler failed");
    };
    dev.StartEvents(&dispatch);
    Send(1, {0xE0, 0x01});
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    Send(0, {0xE0, 0x02});
    ASSERT_TRUE(PumpUntil([&] { return !frames.empty(); })) << "no event after the throw";
}

TEST_F(SerialDeviceTest, ErrorTogetherWithInputRaisesAndDoesNotParse)
{
    Start();
    Send(1, {0xE0, 0x01});
    ASSERT_TRUE(WaitFor([&] { return dev.InputQueued() > 0; }));
    // Injected while input is already queued and events are still stopped, so the first mask
    // carries both conditions.
    dev.GetLine()->InjectLineErrors(comm::CE_FRAME | comm::CE_BREAK);
    dev.StartEvents(&dispatch);
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], 37048u);
    EXPECT_TRUE(masks[0] & comm::EV_ERR);
    EXPECT_TRUE(masks[0] & comm::EV_RXCHAR);
    EXPECT_TRUE(frames.empty());
    // The flags can still be read after the exception.
    EXPECT_EQ(dev.GetErrorFlags(), comm::CE_FRAME | comm::CE_BREAK);
}

TEST_F(SerialDeviceTest, CloseWhileTheWorkerIsBlockedReturns)
{
    // Blocked in its event wait.
    Start();
    dev.StartEvents(&dispatch);
    dev.Close();
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(dev.GetEventWindow(), 0u);

    // Blocked on the hand-shake, closed from inside the handler that holds it.
    WinCommDev other;
    // The buffers refer to the first device, which is finished here. From now on the fixture's
    // OnEvent must not run, because it would parse through the empty rx.
    rx.reset();
    tx.reset();
    other.Open(ComPort(kPort));
    other.StopEvents();
    other.EnableRxChar();
    CommBuf otherTx(other);
    bool closed = false;
    hook = [&](std::uint16_t) {
        MasterOutPacket p(Bytes{0xE0}, DataRequest, 0);
        p.Write(otherTx);
        // Both replies are in: the worker has the second event and waits for the hand-shake.
        const std::size_t both = ReplyFrame(1, {0x00}).size() + ReplyFrame(0, {0x00}).size();
        // Nothing reads the input in this part, so the queue grows to the size of both replies.
        EXPECT_TRUE(WaitFor([&] { return other.InputQueued() >= both; }));
        other.Close();
        closed = true;
    };
    // Passes events to the hook without the fixture's OnEvent and its parsing.
    struct Relay {
        std::function<void(std::uint16_t)>* hook;
        void On(std::uint16_t m) { (*hook)(m); }
    } relay{&hook};
    WinCommDevEventDispatch<Relay> relayDispatch(&relay, &Relay::On);
    other.StartEvents(&relayDispatch);
    MasterOutPacket first(Bytes{0xE0}, DataRequest, 1);
    first.Write(otherTx);
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_FALSE(other.IsOpen());
    // A device that was never started closes too (its suspended worker is ended, not left).
    WinCommDev never;
    never.Open(ComPort(kPort));
    never.Close();
}

TEST_F(SerialDeviceTest, SecondOpenOfTheSamePortFails)
{
    Start();
    WinCommDev second;
    try {
        second.Open(ComPort(kPort));
        FAIL() << "opened twice";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37010u);
    }
    // The failed open leaves the object closed but usable: the same object opens the port once the
    // first device has let go of it.
    EXPECT_FALSE(second.IsOpen());
    rx.reset();
    tx.reset();
    dev.Close();
    EXPECT_NO_THROW(second.Open(ComPort(kPort)));
}

TEST_F(SerialDeviceTest, ConfigureMakesTheLineRawAndSettingsChangeOneField)
{
    Start();
    comm::DCB d;
    dev.GetState(d);
    EXPECT_EQ(d.Flags & 0x6F6C, 0u);
    EXPECT_EQ(d.Flags & 0x1011, 0x1011u);
    // The argument is a code and not a rate: 13 selects 115200, and 16 below is refused.
    dev.SetBaudRate(13);
    dev.SetParity(comm::EVENPARITY);
    dev.SetStopBits(comm::TWOSTOPBITS);
    dev.SetByteSize(7);
    dev.GetState(d);
    EXPECT_EQ(d.BaudRate, 115200u);
    EXPECT_EQ(d.Parity, comm::EVENPARITY);
    EXPECT_TRUE(d.Flags & comm::DcbFlag::Parity);
    EXPECT_EQ(d.StopBits, comm::TWOSTOPBITS);
    EXPECT_EQ(d.ByteSize, 7);
    dev.SetParity(comm::NOPARITY);
    // This reading is also the baseline for the comparison after the refused settings.
    dev.GetState(d);
    EXPECT_FALSE(d.Flags & comm::DcbFlag::Parity);

    struct Bad {
        const char* what;
        std::function<void()> call;
    };
    const Bad bad[] = {
        {"baud code 16", [&] { dev.SetBaudRate(16); }},
        {"byte size 9", [&] { dev.SetByteSize(9); }},
        {"stop bits 3", [&] { dev.SetStopBits(3); }},
        {"parity 7", [&] { dev.SetParity(7); }},
    };
    for (const Bad& b : bad) {
        try {
            b.call();
            // Does not return, so the remaining rows still run and each failure names its setting.
            ADD_FAILURE() << b.what;
        } catch (const NetException& e) {
            EXPECT_EQ(e.GetMessageId(), 37011u) << b.what;
        }
    }
    comm::DCB after;
    dev.GetState(after);
    EXPECT_EQ(after, d) << "a refused setting changes nothing";
}

TEST_F(SerialDeviceTest, LineNoiseNeverWedgesThePort)
{
    Start(sim::Noise("all") + sim::Garble("every:3") + sim::Seed(5));
    dev.StartEvents(&dispatch);
    std::size_t good = 0;
    for (int i = 0; i < 30; ++i) {
        // The search starts at the frames that came after this request, and the payload i differs
        // in each round, so an older reply cannot match.
        const std::size_t before = frames.size();
        const Bytes expected{0x00, static_cast<std::uint8_t>(i)};
        Send(static_cast<std::uint8_t>(i & 1), {0xE0, static_cast<std::uint8_t>(i)});
        // Noise may complete junk frames of its own; the reply comes after them.
        ASSERT_TRUE(PumpUntil([&] {
            for (std::size_t k = before; k < frames.size(); ++k)
                if (frames[k] == expected) {
                    // A reply with the right data ends the round even if its CRC is wrong, but
                    // only a matching CRC counts as good. PumpUntil stops at the first true
                    // result, so no reply is counted twice.
                    good += crcs[k] ? 1 : 0;
                    return true;
                }
            return false;
        })) << "wedged at "
            << i;
    }
    // Of 30 replies 10 are garbled, which leaves 20; the limit of 15 allows for some more lost to
    // noise.
    EXPECT_GE(good, 15u) << "every third reply is garbled, the others arrive intact";
    EXPECT_TRUE(errors.empty());
}

TEST(SerialDeviceWriteTest, WriteToALineNobodyReadsRaisesTheFullBuffer)
{
    PtyPair pty;
    comm::SetComPortPath(kPort + 1, pty.SlavePath());
    WinCommDev dev;
    dev.Open(ComPort(kPort + 1));
    // The open device no longer needs the path, so the map is cleared before the write, whose
    // exception would skip it.
    comm::SetComPortPath(kPort + 1, "");
    // 1 << 20 is 1048576 bytes, far more than a pseudo-terminal buffers while its other end is not
    // read.
    Bytes big(1 << 20, 0x55);
    try {
        dev.Write(big.data(), big.size());
        FAIL() << "a megabyte went into a line nobody reads";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37059u);
    }
    EXPECT_TRUE(dev.IsOpen());
}

TEST(SerialDeviceAttachTest, AdoptedDescriptorCarriesEvents)
{
    testsupport::SimctlProcess sim;
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test process.
    const int fd = ::open(sim.PtyPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    WinCommDev dev;
    dev.Attach(fd, ComPort::Modem);
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_TRUE(dev.GetPort().IsModem());
    dev.StopEvents();
    dev.EnableRxChar();
    struct Seen {
        int count = 0;
        void On(std::uint16_t) { ++count; }
    } seen;
    WinCommDevEventDispatch<Seen> d(&seen, &Seen::On);
    dev.StartEvents(&d);
    CommBuf tx(dev);
    MasterOutPacket p(Bytes{0x00}, DataRequest, 1);
    ASSERT_EQ(p.Write(tx), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // This test has no fixture, so it runs its own message loop with a deadline.
    while (seen.count == 0 && std::chrono::steady_clock::now() < deadline)
        if (win::PumpMessages() == 0)
            win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
    // One reply may arrive in several pieces and raise more than one event.
    EXPECT_GE(seen.count, 1);
}

} // namespace
