#pragma once

#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/link/serial/wincommdev.h"

#include <cstdint>
#include <functional>
#include <vector>

class Connection;
class QBNetwork;
namespace testsupport {
class SimctlProcess;
}

// What the server document does for a network in these tests: the serial device on a COM port
// mapped to the simulated control's pseudo-terminal, its events handed to the network on this
// thread's message loop (device errors collected, as the document counts them), and the clock.
//
// The clock moves on only while the line is quiet (no event for a few real milliseconds), by a
// whole time-out at a time, so an answer is never overtaken by a time-out and a silent peer costs
// little real time.
class DeviceLine {
public:
    DeviceLine(testsupport::SimctlProcess& sim, unsigned comPort = 7);
    ~DeviceLine();

    // Starts the network on the device and lets the device's events run it.
    void Attach(QBNetwork& network);
    // Runs until `done` holds; false when it does not within `realMs` of real time.
    bool RunUntil(const std::function<bool()>& done, int realMs = 20000);
    // Runs while the line has something to say.
    void Settle();

    WinCommDev& Device() { return m_device; }
    const std::vector<std::uint32_t>& Errors() const { return m_errors; }
    std::uint32_t TickMs = 1500;

private:
    void OnEvent(std::uint16_t mask);
    int PumpOnce(int waitMs);

    WinCommDev m_device;
    QBNetwork* m_network = nullptr;
    WinCommDevEventDispatch<DeviceLine> m_events{this, &DeviceLine::OnEvent};
    std::vector<std::uint32_t> m_errors;
};

// A raw request on a connection, for what the server itself never sends (reading back program
// memory). Keeps a copy of the reply.
class RawRequest : public Event {
public:
    RawRequest(Connection& connection, const ByteStream& request);
    ~RawRequest() override;

    void Invoke() override;
    bool Done() const { return m_done; }
    const std::vector<std::uint8_t>& Reply() const { return m_reply; }

private:
    Connection& m_connection;
    Exchange m_exchange;
    bool m_done = false;
    std::vector<std::uint8_t> m_reply;
};
