#pragma once

// Used only by the DDE control peer (tests/server/dde/serverpeer); tests use testsupport::SimLine.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

#include "server/link/core/packet.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"

// The simulated control as a child process on a pseudo-terminal; killed and reaped on destruction.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The path of the side the server opens; empty when the simulator did not start.
    const std::string& Path() const { return m_path; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_path;
};

// A minimal line for one point-to-point connection over a tty: frames go out through the
// connection's pump, received frames go back to it. Waits are bounded; nothing here is timed.
class PtyLink : public NetMgr {
public:
    explicit PtyLink(const std::string& path);
    ~PtyLink() override;

    Connection& Conn() { return m_connection; }
    bool IsOpen() const { return m_fd >= 0; }

    // Connects and waits for the connect reply; true when connected.
    bool Connect();
    // Serves the line until done() holds or the bound passes; true when done() held.
    bool RunUntil(const std::function<bool()>& done, int boundMs = 10000);
    // Requests sent so far, by request code.
    std::size_t SentWithCode(std::uint8_t code) const;
    std::size_t SentCount() const { return m_sent.size(); }

    void Pump() override;
    void Tick(std::uint16_t) override {}
    void OnPacket() override {}

private:
    struct Out : std::streambuf {
        int fd = -1;
        std::vector<std::uint8_t> pending;
        std::vector<std::vector<std::uint8_t>>* log = nullptr;
        int_type overflow(int_type c) override;
        int sync() override;
    };
    struct Connected : Connection::ConnectDoneDispatch {
        bool done = false;
        void Invoke(Connection*) override { done = true; }
    };

    PointToPointConnection m_connection;
    int m_fd = -1;
    Out m_out;
    MasterInPacket m_in;
    std::vector<std::vector<std::uint8_t>> m_sent;
    Connected m_connected;
};
