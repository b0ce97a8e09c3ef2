#pragma once

// The network managers over a pseudo-terminal to the simulated control: the device's events run
// the manager on this thread's message loop; time-outs follow the ticks the test gives.

#include "platform/win/win.h"
#include "server/link/core/netexception.h"
#include "server/link/net/multidropnet.h"
#include "server/link/net/pointtopointnet.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/simctlprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

// One request of the model as the tests see it: the done event records the reply and its order.
struct Call {
    Call(std::vector<Call*>* order, Bytes request)
        : done(this, &Call::OnDone), exchange(ByteStream(std::span<const std::uint8_t>(request)), &done), order(order)
    {
    }
    void OnDone()
    {
        ++completions;
        state = exchange.GetState();
        if (ByteStream* r = exchange.GetReply())
            reply = Bytes(r->Bytes().begin(), r->Bytes().end());
        order->push_back(this);
    }
    NotifyEvent<Call> done;
    Exchange exchange;
    std::vector<Call*>* order;
    int completions = 0;
    std::uint32_t state = 99;
    Bytes reply;
};

class LineTest : public ::testing::Test {
public:
    static constexpr unsigned kPort = 7;

    ~LineTest() override { TearDownLine(); }

    // Ends the line so a test can start another one.
    void TearDownLine()
    {
        if (dev)
            dev->Close();
        net.reset();
        dev.reset();
        sim.reset();
        calls.clear();
        order.clear();
        errors.clear();
    }

    template <class Net>
    Net& Start(const sim::Args& options)
    {
        sim = std::make_unique<testsupport::SimctlProcess>(options);
        sim->MapComPort(kPort);
        dev = std::make_unique<WinCommDev>(); // a device is started once
        dev->Open(ComPort(kPort));
        auto owned = std::make_unique<Net>(dev.get());
        Net& n = *owned;
        net = std::move(owned);
        net->Start(dev.get());
        dev->StartEvents(&events);
        return n;
    }

    void OnEvent(std::uint16_t mask) { net->OnCommEvent(mask); }

    // Runs this thread's messages until pred holds or the limit passes; link errors are collected.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            PumpOnce(5);
        }
        return true;
    }
    // Runs messages until the line has been quiet for quietMs.
    void Settle(int quietMs = 40)
    {
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(quietMs)) {
            if (PumpOnce(2) > 0)
                quietSince = std::chrono::steady_clock::now();
        }
    }
    // Lets protocol time pass: the line settles first, so only a silent peer times out.
    void Elapse(std::uint16_t ms, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            Settle();
            Guard([&] { net->Tick(ms); });
        }
        Settle();
    }
    void Guard(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const NetException& e) {
            errors.push_back(e.GetMessageId());
        }
    }

    Call& Submit(Connection* c, Bytes request, bool priority = false)
    {
        calls.push_back(std::make_unique<Call>(&order, std::move(request)));
        Call& call = *calls.back();
        Guard([&] { c->Submit(&call.exchange, priority); });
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

    // Scans and waits for the scan's end; silent addresses are timed out by ticks.
    void ScanPointToPoint(PointToPointNet& n)
    {
        scanDone = 0;
        n.Scan(&p2pScanDone);
        for (int i = 0; i < 10 && !scanDone; ++i)
            Elapse(Connection::DefaultTimeOut);
        ASSERT_EQ(scanDone, 1);
    }
    void ScanMultidrop(MultidropNet& n)
    {
        scanDone = 0;
        n.Scan(&multiScanDone);
        for (int i = 0; i < 40 && !scanDone; ++i)
            Elapse(Connection::DefaultTimeOut);
        ASSERT_EQ(scanDone, 1);
    }

    std::unique_ptr<testsupport::SimctlProcess> sim;
    std::unique_ptr<WinCommDev> dev;
    std::unique_ptr<NetMgr> net;
    std::vector<std::uint32_t> errors;
    std::vector<std::unique_ptr<Call>> calls;
    std::vector<Call*> order;
    int scanDone = 0;

private:
    int PumpOnce(int waitMs)
    {
        int n = 0;
        Guard([&] { n = win::PumpMessages(); });
        if (n == 0)
            win::MsgWaitForMultipleObjects(0, nullptr, false, static_cast<win::DWORD>(waitMs));
        return n;
    }
    void OnP2PScan(PointToPointNet*) { ++scanDone; }
    void OnMultiScan(MultidropNet*) { ++scanDone; }

    WinCommDevEventDispatch<LineTest> events{this, &LineTest::OnEvent};
    PtToPtScanDoneDispatchTemplate<LineTest> p2pScanDone{this, &LineTest::OnP2PScan};
    MultidropScanDoneDispatchTemplate<LineTest> multiScanDone{this, &LineTest::OnMultiScan};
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
