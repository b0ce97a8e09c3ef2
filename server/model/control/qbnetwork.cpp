#include "server/model/control/qbnetwork.h"

#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/core/exchange.h"
#include "server/model/control/qbcontrol.h"

QBNetwork::QBNetwork(WinCommDev* device, CServerMsgBox* msgBox)
    : m_errorCallback(this, &QBNetwork::OnConnectionError), m_device(device), m_msgBox(msgBox)
{
}

QBNetwork::~QBNetwork()
{
    m_answers.clear();
    m_controls.clear();
}

QBControl* QBNetwork::FindControl(const Connection* connection) const
{
    for (const auto& control : m_controls)
        if (control->GetConnection() == connection)
            return control.get();
    return nullptr;
}

std::string QBNetwork::NameFor(Connection* connection) const
{
    QBControl* control = ControlOn(connection);
    if (control && !control->GetName().empty())
        return control->GetName();
    return connection->GetName();
}

void QBNetwork::AppendControl(std::unique_ptr<QBControl> control) { m_controls.push_back(std::move(control)); }

void QBNetwork::DeleteControls()
{
    // The connections these answers name are about to go with the scan.
    m_answers.clear();
    m_controls.clear();
}

void QBNetwork::OnConnectionError(Connection* connection, Exchange* exchange)
{
    if (!m_msgBox)
        return;
    std::uint32_t id = 0;
    switch (exchange ? exchange->GetState() : Exchange::New) {
    case Exchange::Queued: id = kNoReply; break;
    case Exchange::Garbled: id = kGarbledReply; break;
    case Exchange::Refused: id = kNotReceived; break;
    default: return;
    }
    auto& answer = m_answers[connection];
    if (!answer)
        answer = std::make_unique<CMsgBoxBoundReturn<QBNetwork, Connection*>>(this, &QBNetwork::OnBoxAnswer,
                                                                              connection);
    // A box that cannot be shown would leave the connection stopped for good, its requests never
    // answered: give it up as Cancel would.
    if (!m_msgBox->ShowModeless(answer.get(), id, NameFor(connection), 0, 0, 0))
        OnBoxAnswer(connection, IDCANCEL);
}

void QBNetwork::OnBoxAnswer(Connection* connection, int button)
{
    // Only the connection this box was raised for, and only while it is still stopped.
    if (connection->GetMode() != Connection::Stopped)
        return;
    if (button == IDRETRY)
        connection->Retry();
    else
        connection->Abort();
}
