/*
 * Runs a QBNetwork against a simulated control through an opened serial device, on the calling
 * thread's message loop. Device events reach the network as messages are pumped, while its clock
 * moves only through Tick, called in quiet moments. NetException ids from both paths collect in
 * m_errors. Attach has to come before RunUntil, which uses the network.
 */
#include "tests/server/model/control/deviceline.h"

#include "platform/win/win.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/model/control/qbnetwork.h"
#include "tests/support/simctlprocess.h"

#include <chrono>

DeviceLine::DeviceLine(testsupport::SimctlProcess& sim, unsigned comPort)
{
    // The port number has to lead to the simulator before Open looks for it.
    sim.MapComPort(comPort);
    m_device.Open(ComPort(static_cast<std::int32_t>(comPort)));
}

DeviceLine::~DeviceLine() { m_device.Close(); }

void DeviceLine::Attach(QBNetwork& network)
{
    m_network = &network;
    network.Start();
    // Events start last, since OnEvent uses m_network and expects a started network.
    m_device.StartEvents(&m_events);
}

void DeviceLine::OnEvent(std::uint16_t mask)
{
    try {
        m_network->OnDeviceEvent(mask);
    } catch (const NetException& e) {
        m_errors.push_back(e.GetMessageId());
    }
}

int DeviceLine::PumpOnce(int waitMs)
{
    const int n = win::PumpMessages();
    // Waits only when the queue was empty, and still returns 0; a message that ends the wait is
    // handled by the next call.
    if (n == 0)
        win::MsgWaitForMultipleObjects(0, nullptr, false, static_cast<win::DWORD>(waitMs));
    return n;
}

bool DeviceLine::RunUntil(const std::function<bool()>& done, int realMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(realMs);
    constexpr int kStepMs = 5;
    constexpr int kQuietMs = 100;
    int quiet = 0;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        if (PumpOnce(kStepMs) > 0) {
            quiet = 0;
            continue;
        }
        // Twenty empty rounds of 5 ms give one Tick of TickMs. Handled messages start the count
        // again, so timeouts don't advance while data is flowing.
        quiet += kStepMs;
        if (quiet >= kQuietMs) {
            quiet = 0;
            try {
                m_network->Tick(TickMs);
            } catch (const NetException& e) {
                m_errors.push_back(e.GetMessageId());
            }
        }
    }
    return true;
}

void DeviceLine::Settle()
{
    auto quietSince = std::chrono::steady_clock::now();
    // Returns after 40 ms without a message; unlike RunUntil it never ticks the network.
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(40))
        if (PumpOnce(2) > 0)
            quietSince = std::chrono::steady_clock::now();
}

RawRequest::RawRequest(Connection& connection, const ByteStream& request)
    : m_connection(connection), m_exchange(request, this)
{
    m_connection.Submit(&m_exchange, false);
}

RawRequest::~RawRequest()
{
    // The connection still holds a pointer to m_exchange until it calls Invoke, so an unanswered
    // request is withdrawn before the memory goes.
    if (!m_done)
        m_connection.Withdraw(&m_exchange);
}

void RawRequest::Invoke()
{
    m_done = true;
    // Without a reply m_reply stays empty, while m_done is set all the same.
    if (ByteStream* reply = m_exchange.GetReply())
        m_reply.assign(reply->Bytes().begin(), reply->Bytes().end());
}
