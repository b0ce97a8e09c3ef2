#include "server/link/net/multidropnet.h"

#include "platform/afx/archive.h"

#include <algorithm>

AFX_IMPLEMENT_SERIAL(MultidropNet, NetMgr, 2)

MultidropNet::MultidropNet(WinCommDev* device)
    : NetMgr(device), m_scanError(this, &MultidropNet::OnScanError),
      m_scanConnect(this, &MultidropNet::OnScanConnectDone)
{
}

MultidropNet::~MultidropNet() = default;

void MultidropNet::Serialize(afx::CArchive& ar)
{
    NetMgr::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(m_connections.size()));
        for (const auto& connection : m_connections)
            ar << static_cast<const afx::CObject*>(connection.get());
        return;
    }
    // No reserve: the count is file input and the references fail as soon as the bytes run out.
    const std::uint32_t count = ar.ReadCount();
    std::vector<MultidropConnection*> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        MultidropConnection* connection = nullptr;
        ar >> connection;
        if (!connection)
            throw afx::CArchiveException(afx::CArchiveException::badIndex);
        read.push_back(connection);
    }
    // The first of them may still be reading its own form (it refers to this manager from inside):
    // they are taken only now, so a failure before leaves them all to the archive. Their addresses
    // are not all known yet either, so the file's order stands.
    m_connections.clear();
    for (MultidropConnection* connection : read) {
        if (!ar.ClaimObject(connection))
            throw afx::CArchiveException(afx::CArchiveException::badIndex);
        m_connections.emplace_back(connection);
    }
    m_turn = 0;
    m_sendsLeft = TurnSends;
}

MultidropConnection* MultidropNet::GetTurn() const
{
    return m_connections.empty() ? nullptr : m_connections[m_turn].get();
}

void MultidropNet::AddConnection(std::unique_ptr<MultidropConnection> connection)
{
    connection->SetOwner(this);
    MultidropConnection* turn = GetTurn();
    auto at = std::ranges::upper_bound(m_connections, connection->GetAddress(), {},
                                       [](const auto& c) { return c->GetAddress(); });
    m_connections.insert(at, std::move(connection));
    m_turn = 0;
    for (std::size_t i = 0; turn && i < m_connections.size(); ++i)
        if (m_connections[i].get() == turn)
            m_turn = i;
}

void MultidropNet::Pump()
{
    std::streambuf* tx = GetTransmitBuffer();
    if (m_connections.empty() || !tx)
        return;
    Connection* holder = m_connections[m_turn].get();
    bool stays;
    if (m_sendsLeft > 0 && holder->IsRunning()) {
        stays = holder->Pump(*tx);
        --m_sendsLeft;
    } else {
        stays = !holder->PumpPending(*tx);
    }
    if (stays)
        return;
    // Pass the line on: the next running connection that starts something takes the turn; when none
    // does, the walk ends back here after pumping this one once more.
    const std::size_t start = m_turn;
    bool taken = false;
    do {
        m_turn = (m_turn + 1) % m_connections.size();
        Connection* next = m_connections[m_turn].get();
        if (next->IsRunning() && next->Pump(*tx)) {
            taken = true;
            break;
        }
    } while (m_turn != start);
    // The pump that took the line is the first of the new turn.
    m_sendsLeft = taken ? TurnSends - 1 : TurnSends;
}

void MultidropNet::Tick(std::uint16_t elapsedMs)
{
    MultidropConnection* holder = GetTurn();
    if (!holder)
        return;
    // The others have nothing in flight to time out, but the sequence numbers they hold back age
    // all the same; one whose number comes free may want the line.
    const auto alive = m_alive;
    std::vector<MultidropConnection*> others;
    for (auto& c : m_connections)
        if (c.get() != holder && c->GetInFlightCount() == 0 && c->GetHeldSequenceCount() > 0)
            others.push_back(c.get());
    holder->OnTick(elapsedMs);
    for (MultidropConnection* c : others) {
        if (!*alive || std::ranges::none_of(m_connections, [c](const auto& k) { return k.get() == c; }))
            continue;
        c->OnTick(elapsedMs);
    }
}

void MultidropNet::OnPacket()
{
    MultidropConnection* holder = GetTurn();
    if (!holder)
        return;
    // A reply that names its control must come from the holder's: a control that answers after its
    // connection gave up the line would otherwise complete another control's request.
    if (m_packet.HasAddress() && (m_packet.GetAddress() & 0x0F) != holder->GetAddress()) {
        holder->OnStrayReply();
        return;
    }
    holder->OnReply(m_packet);
}

void MultidropNet::Scan(ScanDoneDispatch* done)
{
    m_scanDone = done;
    m_connections.clear();
    m_found.clear();
    ScanAddress(0);
}

void MultidropNet::ScanAddress(std::uint8_t address)
{
    m_connections.clear();
    m_connections.push_back(std::make_unique<MultidropConnection>(this, address));
    m_turn = 0;
    m_sendsLeft = TurnSends;
    MultidropConnection* trying = m_connections.front().get();
    trying->SetErrorCallback(&m_scanError);
    trying->Connect(&m_scanConnect);
}

void MultidropNet::OnScanConnectDone(Connection* connection)
{
    connection->SetErrorCallback(nullptr);
    // Taken out of the list here but deleted only when this handler ends: the connection is still
    // on the call stack (its guard keeps it from touching itself afterwards).
    std::vector<std::unique_ptr<MultidropConnection>> tried = std::move(m_connections);
    m_connections.clear();
    auto* trying = static_cast<MultidropConnection*>(connection);
    const std::uint8_t address = trying->GetAddress();
    if (connection->GetLinkState() == Connection::Connected) {
        for (auto& c : tried)
            if (c.get() == trying)
                m_found.push_back(std::move(c));
    }
    if (address < 15) {
        ScanAddress(static_cast<std::uint8_t>(address + 1));
        return;
    }
    m_connections = std::move(m_found);
    m_found.clear();
    m_turn = 0;
    m_sendsLeft = TurnSends;
    if (m_scanDone)
        m_scanDone->Invoke(this);
}

void MultidropNet::OnScanError(Connection* connection, Exchange*) { OnScanConnectDone(connection); }
