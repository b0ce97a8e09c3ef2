/*
 * Turns the connections found on a shared line into initialised controls. Scan drops the old
 * controls and starts the manager's scan, OnScanDone queues one control per connection, and
 * InitialiseNext and OnControlInitialised then alternate until the queue is empty and the caller's
 * event is invoked. Ownership of a control moves from m_waiting to m_initialising to the base
 * class's list.
 */
#include "server/model/control/qbmultidropnetwork.h"

#include "platform/afx/archive.h"

#include <utility>

AFX_IMPLEMENT_SERIAL(QBMultidropNetwork, QBNetwork, 1)

QBMultidropNetwork::QBMultidropNetwork(WinCommDev* device, CServerMsgBox* msgBox)
    : QBNetwork(device, msgBox), m_net(std::make_unique<MultidropNet>(device)),
      m_scanDoneDispatch(this, &QBMultidropNetwork::OnScanDone),
      m_initDone(this, &QBMultidropNetwork::OnControlInitialised)
{
}

QBMultidropNetwork::~QBMultidropNetwork()
{
    // The base destructor runs only after m_net is destroyed, so the controls go here, while the
    // connections they point to still exist.
    m_initialising.reset();
    m_waiting.clear();
    DeleteControls();
}

void QBMultidropNetwork::Serialize(afx::CArchive& ar)
{
    QBNetwork::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_net.get());
        return;
    }
    MultidropNet* net = nullptr;
    ar >> net;
    if (!net || !ar.ClaimObject(net))
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    // Pending controls point to connections of the old manager, so they go before it is replaced.
    m_initialising.reset();
    m_waiting.clear();
    m_net.reset(net);
    std::vector<const Connection*> connections;
    for (std::size_t i = 0; i < m_net->GetConnectionCount(); ++i)
        connections.push_back(m_net->GetConnectionAt(i));
    CheckLoadedLinks(*m_net, connections);
    for (std::size_t i = 0; i < m_net->GetConnectionCount(); ++i)
        m_net->GetConnectionAt(i)->SetErrorCallback(&m_errorCallback);
}

void QBMultidropNetwork::Start() { m_net->Start(GetDevice()); }

void QBMultidropNetwork::Tick(std::uint32_t elapsedMs)
{
    // Capped, not truncated: 70000 ms is passed as 65535, where a bare cast would give 4464.
    m_net->Tick(static_cast<std::uint16_t>(elapsedMs > 0xFFFF ? 0xFFFF : elapsedMs));
}

void QBMultidropNetwork::OnDeviceEvent(std::uint16_t eventMask) { m_net->OnCommEvent(eventMask); }

void QBMultidropNetwork::Scan(Event* done)
{
    m_scanDone = done;
    m_initialising.reset();
    m_waiting.clear();
    DeleteControls();
    m_net->Scan(&m_scanDoneDispatch);
}

void QBMultidropNetwork::OnScanDone(MultidropNet* net)
{
    m_waiting.clear();
    for (std::size_t i = 0; i < net->GetConnectionCount(); ++i) {
        Connection* connection = net->GetConnectionAt(i);
        connection->SetErrorCallback(&m_errorCallback);
        m_waiting.push_back(std::make_unique<QBControl>(connection));
    }
    InitialiseNext();
}

void QBMultidropNetwork::InitialiseNext()
{
    if (m_waiting.empty()) {
        // Emptied before the call, so a Scan started from the event keeps the event it sets.
        if (Event* done = std::exchange(m_scanDone, nullptr))
            done->Invoke();
        return;
    }
    m_initialising = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_initialising->InitValueTables(&m_initDone);
}

void QBMultidropNetwork::OnControlInitialised(QBControl*)
{
    AppendControl(std::move(m_initialising));
    InitialiseNext();
}


QBControl* QBMultidropNetwork::ControlOn(const Connection* connection) const
{
    // This control is in neither the queue nor the base list, yet its connection can already fail
    // and need a name.
    if (m_initialising && m_initialising->GetConnection() == connection)
        return m_initialising.get();
    return QBNetwork::ControlOn(connection);
}
