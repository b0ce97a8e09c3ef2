#include "server/link/net/pointtopointnet.h"

AFX_IMPLEMENT_DYNCREATE(PointToPointNet, NetMgr)

PointToPointNet::PointToPointNet(WinCommDev* device)
    : NetMgr(device), m_scanError(this, &PointToPointNet::OnScanError),
      m_scanConnect(this, &PointToPointNet::OnScanConnectDone)
{
}

PointToPointNet::~PointToPointNet() = default;

void PointToPointNet::SetConnection(std::unique_ptr<PointToPointConnection> connection)
{
    m_connection = std::move(connection);
    if (m_connection)
        m_connection->SetOwner(this);
}

void PointToPointNet::Pump()
{
    if (m_connection && m_connection->IsRunning() && GetTransmitBuffer())
        m_connection->Pump(*GetTransmitBuffer());
}

void PointToPointNet::Tick(std::uint16_t elapsedMs)
{
    if (m_connection)
        m_connection->OnTick(elapsedMs);
}

void PointToPointNet::OnPacket()
{
    if (m_connection)
        m_connection->OnReply(m_packet);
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
