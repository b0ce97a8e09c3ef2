#include "server/model/control/qbpointtopointnetwork.h"

#include <utility>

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

void QBPointToPointNetwork::Start() { m_net->Start(GetDevice()); }

void QBPointToPointNetwork::Tick(std::uint32_t elapsedMs)
{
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
    QBControl* raw = control.get();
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
