#pragma once

#include "server/link/core/callbacks.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"

#include <memory>

// The manager of a line with one control. Owns its connection (null until a scan finds the control
// or a file gives one). The scan-done callback runs last in the scan's connect or error handling.
// Pump sends as much as the connection's window and credit allow (a reply that frees room gets the
// next requests written in its own handling), at most kPumpRounds packets per call.
//
// Stored as the manager part and its connection as an object reference (null when it has none);
// loading takes that connection as its own only once the whole form has been read.
class PointToPointNet : public NetMgr {
    AFX_DECLARE_SERIAL(PointToPointNet)

public:
    class ScanDoneDispatch : public CallbackOf<PointToPointNet*> {};

    explicit PointToPointNet(WinCommDev* device = nullptr);
    ~PointToPointNet() override;

    void Serialize(afx::CArchive& ar) override;
    void Pump() override;
    void Tick(std::uint16_t elapsedMs) override;
    void OnPacket() override;

    // Replaces the connection by a new one and connects it; the callback hears the result with this
    // manager, which then has the connection (connected) or none.
    void Scan(ScanDoneDispatch* done);

    PointToPointConnection* GetConnection() const { return m_connection.get(); }
    void SetConnection(std::unique_ptr<PointToPointConnection> connection);

    static constexpr int kPumpRounds = 2 * Connection::MaxWindow + 2;

private:
    struct Progress {
        std::uint32_t sent;
        std::size_t inFlight;
        Connection::LinkState linkState;
        bool operator==(const Progress&) const = default;
    };
    static Progress ProgressOf(const Connection& c);

    void OnScanConnectDone(Connection* connection);
    void OnScanError(Connection* connection, Exchange* exchange);
    void EndScan();

    std::unique_ptr<PointToPointConnection> m_connection;
    ScanDoneDispatch* m_scanDone = nullptr;
    ConnectionErrorDispatch<PointToPointNet> m_scanError;
    ConnectDoneDispatchTemplate<PointToPointNet> m_scanConnect;
};

template <class T>
using PtToPtScanDoneDispatchTemplate = MemberCallback<PointToPointNet::ScanDoneDispatch, T, PointToPointNet*>;
