#pragma once

#include "server/link/net/netmgr.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/simctlprocess.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <vector>

class Connection;
class MultidropNet;
class PointToPointNet;

namespace testsupport {

// The simulated control on a pseudo-terminal, reached the way the server reaches a control: a COM
// port mapped to the pseudo-terminal, the real serial device on it, and a network manager (owned
// here, or the caller's through Attach) run by the device's events on this thread's message loop.
//
//     testsupport::SimLine line(sim::Window(3));
//     auto& net = line.Start<PointToPointNet>();
//     line.ScanPointToPoint(net);
//
// Time is the test's: PumpUntil and Settle never move the clock; Elapse and RunUntil hand the
// manager time only after the line has been quiet for a while, so an answer is never overtaken by a
// time-out and a silent peer costs little real time. NetExceptions raised by the manager are
// collected in Errors(). Starting the simulator or opening the device throws. One thread.
class SimLine {
public:
    static constexpr unsigned kDefaultPort = 7;

    explicit SimLine(const sim::Args& options = {}, unsigned comPort = kDefaultPort);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // An owned network manager on the device; every byte it writes is also kept for SentWithCode,
    // which reads the frames with the simulated control's codec.
    template <class Net>
    Net& Start()
    {
        auto owned = std::make_unique<Net>(&m_device);
        Net& net = *owned;
        StartManager(std::move(owned));
        return net;
    }
    // Lets the device's events and the clock run a network owned elsewhere (it has been started on
    // Device() already).
    void Attach(std::function<void(std::uint16_t)> onEvent, std::function<void(std::uint16_t)> onTick);
    // Starts a point-to-point manager and scans: the connected connection, or std::runtime_error.
    Connection& ConnectPointToPoint();

    SimctlProcess& Sim() { return m_sim; }
    WinCommDev& Device() { return m_device; }
    NetMgr* Manager() const { return m_manager.get(); }

    // Runs this thread's messages until pred holds or the limit passes; the clock stands still.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs messages until the line has been quiet for quietMs.
    void Settle(int quietMs = 40);
    // Lets protocol time pass: the line settles first, so only a silent peer times out.
    void Elapse(std::uint16_t ms, int times = 1);
    // Runs until done holds (false when it does not within realMs of real time), moving the clock by
    // TickMs() whenever the line has been quiet for 100 ms.
    bool RunUntil(const std::function<bool()>& done, int realMs = 20000);
    void SetTickMs(std::uint16_t ms) { m_tickMs = ms; }
    std::uint16_t TickMs() const { return m_tickMs; }

    // Scans and waits for the scan's end; silent addresses are timed out by the clock.
    void ScanPointToPoint(PointToPointNet& net);
    void ScanMultidrop(MultidropNet& net);

    // Runs f, collecting a NetException it raises.
    void Guard(const std::function<void()>& f);
    const std::vector<std::uint32_t>& Errors() const { return m_errors; }
    void ClearErrors() { m_errors.clear(); }

    // Keeps the bytes an owned manager reads too, for ReceivedFrames. The manager then reads through
    // a tap, so a frame it drops after a line error cannot renew the device's buffer: for figures,
    // not for tests of the error paths.
    void KeepReceived();
    // The data of the frames an owned manager wrote, and read (with KeepReceived), since it started
    // or since ForgetFrames, read with the simulated control's codec; the count of those written,
    // and of those whose data starts with `code`.
    std::vector<std::vector<std::uint8_t>> SentFrames() const;
    std::vector<std::vector<std::uint8_t>> ReceivedFrames() const;
    std::size_t SentCount() const;
    std::size_t SentWithCode(std::uint8_t code) const;
    // Drops what the taps kept; call it while the line is quiet, so that no frame is cut.
    void ForgetFrames();

private:
    // Passes every byte on to the device's buffer and keeps a copy.
    class Tap : public std::streambuf {
    public:
        explicit Tap(std::streambuf* inner) : m_inner(inner) {}
        std::vector<std::uint8_t> bytes;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override { return m_inner->pubsync(); }

    private:
        std::streambuf* m_inner;
    };
    // Reads through the device's buffer byte by byte (no get area of its own, so what is available
    // is the device's) and keeps a copy of every byte taken.
    class ReceiveTap : public std::streambuf {
    public:
        explicit ReceiveTap(std::streambuf* inner) : m_inner(inner) {}
        std::vector<std::uint8_t> bytes;

    protected:
        std::streamsize showmanyc() override { return m_inner->in_avail(); }
        int_type underflow() override { return m_inner->sgetc(); }
        int_type uflow() override;

    private:
        std::streambuf* m_inner;
    };

    void StartManager(std::unique_ptr<NetMgr> manager);
    void OnEvent(std::uint16_t mask);
    void Tick(std::uint16_t ms);
    int PumpOnce(int waitMs);
    // Scans and lets up to `timeOuts` time-outs pass; true when the scan ended once.
    template <class Net>
    bool ScanFor(Net& net, int timeOuts);

    SimctlProcess m_sim;
    WinCommDev m_device;
    std::unique_ptr<NetMgr> m_manager;
    std::unique_ptr<Tap> m_tap;
    std::unique_ptr<ReceiveTap> m_receiveTap;
    std::function<void(std::uint16_t)> m_onEvent;
    std::function<void(std::uint16_t)> m_onTick;
    WinCommDevEventDispatch<SimLine> m_events{this, &SimLine::OnEvent};
    std::vector<std::uint32_t> m_errors;
    std::uint16_t m_tickMs = 1500;
};

} // namespace testsupport
