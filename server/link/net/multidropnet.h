#pragma once

#include "server/link/core/callbacks.h"
#include "server/link/net/connection.h"
#include "server/link/net/netmgr.h"

#include <cstddef>
#include <memory>
#include <vector>

// The manager of a line shared by up to sixteen controls (addresses 0-15). One connection holds the
// line (the turn) while it has requests in flight, for at most TurnSends pump calls; replies go to
// the connection holding the turn. Owns its connections, kept in address order.
//
// Stored as the manager part, COUNT and one reference per connection in list order. Loading keeps
// the file's order (the first connection of the list has the turn) and takes the connections as its
// own only once the whole form has been read.
class MultidropNet : public NetMgr {
    AFX_DECLARE_SERIAL(MultidropNet)

public:
    static constexpr std::uint16_t TurnSends = 10;

    class ScanDoneDispatch : public CallbackOf<MultidropNet*> {};

    // Walks the connections from the head; Next wraps to the head at the end.
    class Iter {
    public:
        explicit Iter(const MultidropNet& net) : m_net(&net) {}
        bool IsEmpty() const { return m_net->m_connections.empty(); }
        MultidropConnection* Current() const { return m_net->m_connections.at(m_pos).get(); }
        void Next() { m_pos = (m_pos + 1) % m_net->m_connections.size(); }

    private:
        const MultidropNet* m_net;
        std::size_t m_pos = 0;
    };

    explicit MultidropNet(WinCommDev* device = nullptr);
    ~MultidropNet() override;

    void Serialize(afx::CArchive& ar) override;
    void Pump() override;
    void Tick(std::uint16_t elapsedMs) override;
    void OnPacket() override;

    // Deletes every connection, then connects addresses 0 to 15 one after the other; the controls
    // that answer become the connection list. The callback runs last, with this manager.
    void Scan(ScanDoneDispatch* done);

    std::size_t GetConnectionCount() const { return m_connections.size(); }
    MultidropConnection* GetConnectionAt(std::size_t i) const { return m_connections.at(i).get(); }
    // The connection holding the turn, or null when the list is empty.
    MultidropConnection* GetTurn() const;
    std::uint16_t GetSendsLeft() const { return m_sendsLeft; }
    // Appends a connection (loading from a file); the list stays in address order.
    void AddConnection(std::unique_ptr<MultidropConnection> connection);

private:
    void ScanAddress(std::uint8_t address);
    void OnScanConnectDone(Connection* connection);
    void OnScanError(Connection* connection, Exchange* exchange);

    std::vector<std::unique_ptr<MultidropConnection>> m_connections;
    std::size_t m_turn = 0;
    std::uint16_t m_sendsLeft = TurnSends;
    ScanDoneDispatch* m_scanDone = nullptr;
    ConnectionErrorDispatch<MultidropNet> m_scanError;
    ConnectDoneDispatchTemplate<MultidropNet> m_scanConnect;
    std::vector<std::unique_ptr<MultidropConnection>> m_found;
};

template <class T>
using MultidropScanDoneDispatchTemplate = MemberCallback<MultidropNet::ScanDoneDispatch, T, MultidropNet*>;
