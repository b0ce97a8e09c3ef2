/*
 * Takes a line with a single connection from scan to initialised control. Scan drops the old
 * control and starts the manager's scan; OnScanDone reports the end at once when there is no
 * connection, and otherwise builds the control and starts its initialisation, which ends in
 * OnControlInitialised. Both paths meet in FireScanDone, which invokes the caller's event.
 */
#include "server/model/control/qbpointtopointnetwork.h"

#include "platform/afx/archive.h"

#include <utility>

AFX_IMPLEMENT_SERIAL(QBPointToPointNetwork, QBNetwork, 2)

QBPointToPointNetwork::QBPointToPointNetwork(WinCommDev* device, CServerMsgBox* msgBox)
    : QBNetwork(device, msgBox), m_net(std::make_unique<PointToPointNet>(device)),
      m_scanDoneDispatch(this, &QBPointToPointNetwork::OnScanDone),
      m_initDone(this, &QBPointToPointNetwork::OnControlInitialised)
{
}

QBPointToPointNetwork::~QBPointToPointNetwork()
{
    // Controls go before the manager that owns their connection.
    DeleteControls();
}

void QBPointToPointNetwork::Serialize(afx::CArchive& ar)
{
    QBNetwork::Serialize(ar);
    if (ar.IsStoring()) {
        const Connection* connection = m_net->GetConnection();
        // A missing connection and one that is not connected are both stored as 0.
        const bool connected = connection && connection->GetLinkState() == Connection::Connected;
        ar << static_cast<const afx::CObject*>(m_net.get()) << static_cast<std::uint32_t>(connected ? 1 : 0);
        return;
    }
    PointToPointNet* net = nullptr;
    ar >> net;
    if (!net || !ar.ClaimObject(net))
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    m_net.reset(net);
    std::uint32_t wasConnected = 0;
    ar >> wasConnected;
    std::vector<const Connection*> connections;
    // Without a connection the list stays empty, and the check then fails a load that brought any
    // control.
    if (Connection* connection = m_net->GetConnection())
        connections.push_back(connection);
    CheckLoadedLinks(*m_net, connections);
    if (wasConnected && m_net->GetConnection())
        m_net->GetConnection()->SetErrorCallback(&m_errorCallback);
}

void QBPointToPointNetwork::Start() { m_net->Start(GetDevice()); }

void QBPointToPointNetwork::Tick(std::uint32_t elapsedMs)
{
    // Capped, not truncated: 65536 ms would otherwise reach the manager as 0.
    m_net->Tick(static_cast<std::uint16_t>(elapsedMs > 0xFFFF ? 0xFFFF : elapsedMs));
}

void QBPointToPointNetwork::OnDeviceEvent(std::uint16_t eventMask) { m_net->OnCommEvent(eventMask); }

void QBPointToPointNetwork::Scan(Event* done)
{
    m_scanDone = done;
    DeleteControls();
    m_net->Scan(&m_scanDoneDispatch);
}

void QBPointToPointNetwork::OnScanDone(PointToPointNet* net)
{
    Connection* connection = net->GetConnection();
    if (!connection) {
        FireScanDone();
        return;
    }
    connection->SetErrorCallback(&m_errorCallback);
    auto control = std::make_unique<QBControl>(connection);
    // Kept because the move below empties `control`.
    QBControl* raw = control.get();
    // Joins before its initialisation: ControlOn is not overridden here, so an error box can find
    // the control's name only through the list.
    AppendControl(std::move(control));
    raw->InitValueTables(&m_initDone);
}

void QBPointToPointNetwork::OnControlInitialised(QBControl*) { FireScanDone(); }

void QBPointToPointNetwork::FireScanDone()
{
    // Last: the document may do anything from here, even delete the network.
    if (Event* done = std::exchange(m_scanDone, nullptr))
        done->Invoke();
}
