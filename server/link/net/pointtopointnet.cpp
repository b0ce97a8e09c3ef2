#include "server/link/net/pointtopointnet.h"

#include "platform/afx/archive.h"

AFX_IMPLEMENT_SERIAL(PointToPointNet, NetMgr, 1)

PointToPointNet::PointToPointNet(WinCommDev* device)
    : NetMgr(device), m_scanError(this, &PointToPointNet::OnScanError),
      m_scanConnect(this, &PointToPointNet::OnScanConnectDone)
{
}

PointToPointNet::~PointToPointNet() = default;

void PointToPointNet::Serialize(afx::CArchive& ar)
{
    NetMgr::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_connection.get());
        return;
    }
    PointToPointConnection* connection = nullptr;
    ar >> connection;
    // The connection may still be reading its own form (it refers to this manager from inside):
    // it is taken only now, so a failure before leaves it to the archive.
    if (connection && !ar.ClaimObject(connection))
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    m_connection.reset(connection);
}

void PointToPointNet::SetConnection(std::unique_ptr<PointToPointConnection> connection)
{
    m_connection = std::move(connection);
    if (m_connection)
        m_connection->SetOwner(this);
}

void PointToPointNet::Pump()
{
    // The line has one control: fill its window now rather than one request per line event. Each
    // round sends at most one packet; the loop ends when one sends nothing.
    std::streambuf* tx = GetTransmitBuffer();
    const auto alive = m_alive;
    for (int round = 0; round < kPumpRounds && m_connection && m_connection->IsRunning() && tx; ++round) {
        const Progress before = ProgressOf(*m_connection);
        m_connection->Pump(*tx);
        if (!*alive || !m_connection || ProgressOf(*m_connection) == before)
            return;
    }
}

PointToPointNet::Progress PointToPointNet::ProgressOf(const Connection& c)
{
    std::uint32_t counters[4];
    c.GetCounters(counters);
    return {counters[0], c.GetInFlightCount(), c.GetLinkState()};
}

void PointToPointNet::Tick(std::uint16_t elapsedMs)
{
    if (m_connection)
        m_connection->OnTick(elapsedMs);
}

void PointToPointNet::OnPacket()
{
    if (!m_connection)
        return;
    const auto alive = m_alive;
    try {
        m_connection->OnReply(m_packet);
    } catch (...) {
        // A malformed reply (a connect reply with no usable window) leaves queued requests that
        // nothing else would send.
        if (*alive)
            Pump();
        throw;
    }
}

void PointToPointNet::Scan(ScanDoneDispatch* done)
{
    m_scanDone = done;
    m_connection.reset();
    m_connection = std::make_unique<PointToPointConnection>(this);
    m_connection->SetErrorCallback(&m_scanError);
    m_connection->Connect(&m_scanConnect);
}

void PointToPointNet::OnScanConnectDone(Connection* connection)
{
    connection->SetErrorCallback(nullptr);
    if (connection->GetLinkState() != Connection::Connected)
        m_connection.reset(); // the connection is told nothing more: its guard sees it gone
    EndScan();
}

void PointToPointNet::OnScanError(Connection* connection, Exchange*)
{
    connection->SetErrorCallback(nullptr);
    m_connection.reset();
    EndScan();
}

void PointToPointNet::EndScan()
{
    if (m_scanDone)
        m_scanDone->Invoke(this);
}
