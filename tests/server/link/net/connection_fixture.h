/*
 * Joins a Connection to a scripted line so that a test can play out link traffic step by step.
 * Frames, elapsed time and line-free events from the script reach the connection through
 * callbacks, and what the connection writes is matched against the same script. Completions and
 * errors go into one shared log, so a test can compare the order of events of different kinds. A
 * test usually connects first, submits exchanges, runs the script and then checks that no step is
 * left over.
 */
#pragma once

#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/net/connectionfailure.h"
#include "server/link/net/netmgr.h"
#include "tests/server/link/net/scripted_line.h"
#include "tests/support/exchangerecord.h"
#include "tests/support/recorders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace linktest {

// A manager with one connection on a scripted line: pumps it when asked, hands it frames and time.
class OneConnectionNet : public NetMgr {
public:
    // Not owned. It is set to null before a callback deletes the connection, so line events that
    // arrive later find nothing to call.
    Connection* connection = nullptr;
    ScriptedLine line;
    int pumps = 0;

    OneConnectionNet()
    {
        line.onFrame = [this](InPacket& p) {
            if (connection)
                connection->OnReply(p);
        };
        line.onTick = [this](std::uint16_t ms) {
            if (connection)
                connection->OnTick(ms);
        };
        line.onFree = [this] { Pump(); };
    }
    void Pump() override
    {
        ++pumps;
        if (connection && connection->IsRunning())
            connection->Pump(line);
    }
    void Tick(std::uint16_t ms) override { line.onTick(ms); }
    void OnPacket() override {}
};

// An owner of exchanges, as the control model is: it records every completion and deletes nothing
// (the exchanges live in the fixture).
using testsupport::ExchangeRecord;

class ConnectionTest : public ::testing::Test {
public:
    ConnectionTest() : connectDone(this, &ConnectionTest::OnConnectDone), error(this, &ConnectionTest::OnError) {}

    // Makes a point-to-point (address < 0) or multidrop connection and connects it with (W, S).
    void Make(int address = -1)
    {
        if (address < 0)
            owned = std::make_unique<PointToPointConnection>(&net);
        else
            owned = std::make_unique<MultidropConnection>(&net, static_cast<std::uint8_t>(address));
        conn = owned.get();
        net.connection = conn;
        conn->SetErrorCallback(&error);
        this->address = address;
    }
    void Connected(std::uint8_t window, std::uint16_t size = 256, int address = -1)
    {
        Make(address);
        // The script is set before Connect because Connect writes its request at once.
        net.line.Script({Master(ConnectRequest(address), "connect"), Peer(ConnectReply(window, size, address))});
        conn->Connect(&connectDone);
        net.line.Run();
        ASSERT_EQ(conn->GetLinkState(), Connection::Connected);
        ASSERT_TRUE(net.line.Finished()) << net.line.Report();
        // Drops the connect entry so that tests compare only their own events; connectDones keeps
        // its count.
        log.clear();
    }
    ExchangeRecord& Add(Bytes bytes, std::string name = {})
    {
        // Names follow the number of records held, so after requests.clear() the next one is r1
        // again.
        if (name.empty())
            name = "r" + std::to_string(requests.size() + 1);
        requests.push_back(std::make_unique<ExchangeRecord>(bytes, std::move(name), &log));
        return *requests.back();
    }
    ExchangeRecord& Submit(Bytes bytes, bool priority = false)
    {
        ExchangeRecord& r = Add(std::move(bytes));
        conn->Submit(&r.exchange, priority);
        return r;
    }
    void Run(std::vector<Step> steps)
    {
        net.line.Script(std::move(steps));
        net.line.Run();
    }
    void ExpectFinished() { EXPECT_TRUE(net.line.Finished()) << net.line.Report(); }
    // In order: requests sent including resends, garbled replies, requests refused, time-outs. One
    // request sent twice and timed out twice gives {2, 0, 0, 2}.
    std::vector<std::uint32_t> Counters() const
    {
        std::uint32_t c[4];
        conn->GetCounters(c);
        return {c[0], c[1], c[2], c[3]};
    }

    void OnConnectDone(Connection* c)
    {
        ++connectDones;
        log.push_back("connect done " + std::to_string(c->GetLinkState()));
        if (deleteOnCallback) {
            // The log entry is made first because the reset destroys c. conn keeps the old
            // address, so tests look at owned afterwards.
            net.connection = nullptr;
            owned.reset();
        }
    }
    void OnError(Connection* c, Exchange* e)
    {
        ++errors;
        failedState = e->GetState();
        log.push_back("error " + std::to_string(e->GetState()));
        EXPECT_EQ(c, conn);
        if (deleteOnCallback) {
            net.connection = nullptr;
            owned.reset();
        }
    }

    OneConnectionNet net;
    // Declared after net and so destroyed before it, as the connection was given a pointer to net.
    std::unique_ptr<Connection> owned;
    Connection* conn = nullptr;
    int address = -1;
    ConnectDoneDispatchTemplate<ConnectionTest> connectDone;
    ConnectionErrorDispatch<ConnectionTest> error;
    testsupport::ConnectionFailures failures;
    std::vector<std::unique_ptr<ExchangeRecord>> requests;
    std::vector<std::string> log;
    int connectDones = 0;
    int errors = 0;
    std::uint32_t failedState = 99;
    // Must be false while Connected() runs: its connect callback would otherwise delete the
    // connection that the assertions then read.
    bool deleteOnCallback = false;
};

} // namespace linktest
