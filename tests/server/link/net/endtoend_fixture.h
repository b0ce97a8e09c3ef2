#pragma once

// The network managers over the real serial device to the simulated control (testsupport::SimLine):
// the device's events run the manager on this thread's message loop; time-outs follow the ticks
// the test gives.

#include "platform/win/win.h"
#include "server/link/core/netexception.h"
#include "server/link/net/multidropnet.h"
#include "server/link/net/pointtopointnet.h"
#include "tests/support/exchangerecord.h"
#include "tests/support/simline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ExchangeRecord;

class LineTest : public ::testing::Test {
public:
    static constexpr unsigned kPort = 7;

    ~LineTest() override { TearDownLine(); }

    // Ends the line so a test can start another one.
    void TearDownLine()
    {
        line.reset();
        calls.clear();
        order.clear();
    }

    template <class Net>
    Net& Start(const sim::Args& options)
    {
        line = std::make_unique<testsupport::SimLine>(options, kPort);
        return line->template Start<Net>();
    }

    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return line->PumpUntil(pred, limit);
    }
    void Elapse(std::uint16_t ms, int times = 1) { line->Elapse(ms, times); }
    void ScanPointToPoint(PointToPointNet& n) { line->ScanPointToPoint(n); }
    void ScanMultidrop(MultidropNet& n) { line->ScanMultidrop(n); }
    WinCommDev& Device() { return line->Device(); }
    const std::vector<std::uint32_t>& Errors() const { return line->Errors(); }
    // Runs f, collecting a link error it raises with the line's.
    void Guard(const std::function<void()>& f) { line->Guard(f); }

    ExchangeRecord& Submit(Connection* c, Bytes request, bool priority = false)
    {
        calls.push_back(std::make_unique<ExchangeRecord>(request, std::string(), nullptr, &order));
        ExchangeRecord& call = *calls.back();
        line->Guard([&] { c->Submit(&call.exchange, priority); });
        return call;
    }
    bool AllDone() const
    {
        for (auto& c : calls)
            if (c->completions == 0)
                return false;
        return true;
    }
    std::vector<std::uint32_t> Counters(Connection* c) const
    {
        std::uint32_t k[4];
        c->GetCounters(k);
        return {k[0], k[1], k[2], k[3]};
    }

    std::unique_ptr<testsupport::SimLine> line;
    std::vector<std::unique_ptr<ExchangeRecord>> calls;
    std::vector<ExchangeRecord*> order;
};

// An echo request: the simulated control answers 00 and the bytes after the code.
inline Bytes Echo(int id, std::size_t extra = 0)
{
    Bytes b{sim::code::Echo, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    for (std::size_t i = 0; i < extra; ++i)
        b.push_back(static_cast<std::uint8_t>(i));
    return b;
}
inline Bytes EchoReply(const Bytes& request)
{
    Bytes r{0x00};
    r.insert(r.end(), request.begin() + 1, request.end());
    return r;
}

} // namespace linktest
