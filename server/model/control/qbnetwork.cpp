#include "server/model/control/qbnetwork.h"

#include "platform/afx/archive.h"
#include "server/link/net/netmgr.h"
#include "server/link/serial/wincommdev.h"

#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/core/exchange.h"
#include "server/model/control/qbcontrol.h"

#include <algorithm>

AFX_IMPLEMENT_DYNAMIC(QBNetwork, afx::CObject)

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

void QBNetwork::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_device);
        ar << static_cast<const afx::CObject*>(m_msgBox);
        ar.WriteCount(static_cast<std::uint32_t>(m_controls.size()));
        for (const auto& control : m_controls)
            ar << static_cast<const afx::CObject*>(control.get());
        return;
    }
    WinCommDev* device = nullptr;
    ar >> device;
    CServerMsgBox* msgBox = nullptr;
    ar >> msgBox;
    DeleteControls();
    m_device = device;
    m_msgBox = msgBox;
    // No reserve: the count is file input.
    const std::uint32_t count = ar.ReadCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        QBControl* control = nullptr;
        ar >> control;
        if (!control || !ar.ClaimObject(control))
            throw afx::CArchiveException(afx::CArchiveException::badIndex);
        m_controls.emplace_back(control);
    }
}

void QBNetwork::CheckLoadedLinks(const NetMgr& mgr, const std::vector<const Connection*>& connections) const
{
    // Anything else would leave a connection or manager of the file owned by nobody, or a control
    // sending through a manager that never pumps it.
    bool sound = mgr.GetDevice() == m_device;
    for (const Connection* connection : connections)
        sound = sound && connection->GetOwner() == &mgr;
    for (const auto& control : m_controls)
        sound = sound && std::ranges::find(connections, control->GetConnection()) != connections.end();
    if (!sound)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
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
