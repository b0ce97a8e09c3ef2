/*
 * Turns a ping of the control into a text value for DDE clients. Text requests and advises both go
 * through StartPing, which answers at once or leaves the client waiting; OnPingDone later sets the
 * text and calls NotifyChanged for those waiting. m_pinging tells this item's ping from another
 * caller's.
 */
#include "server/dde/ccontrolstatusitem.h"

#include "platform/win/dde.h"
#include "server/link/net/connection.h"

int CControlStatusItem::StartPing()
{
    // Retry comes back here, so connection and ping state are tested afresh after the box's
    // message loop.
    for (;;) {
        Connection* connection = m_control->GetConnection();
        if (!IsConnected(connection) || connection->GetMode() != Connection::Running) {
            m_text.m_value = "0";
            return kReady;
        }
        if (m_control->GetPing().IsBusy()) {
            return m_pinging ? kLater : kRefuse;
        }
        try {
            m_control->GetPing().Execute(connection, &m_pingDone, false);
            // Set only after Execute returns, so a throw leaves it false.
            m_pinging = true;
            return kLater;
        } catch (const NetException& e) {
            bool gone = false;
            if (!ReportAndAskRetry(*m_box, e, m_token, gone)) {
                return kRefuse; // no ping, so no answer would ever come
            }
        }
    }
}

int CControlStatusItem::OnRequest(int format)
{
    if (format == kDdeDescriptorFormat) {
        return kReady;
    }
    return format == static_cast<int>(win::CF_TEXT) ? StartPing() : kRefuse;
}

int CControlStatusItem::OnAdvise(int format)
{
    return format == static_cast<int>(win::CF_TEXT) ? StartPing() : kRefuse;
}

bool CControlStatusItem::Render(int format, std::ostream& os)
{
    if (format == static_cast<int>(win::CF_TEXT)) {
        os << m_text.m_value << '\0';
        return true;
    }
    if (format == kDdeDescriptorFormat) {
        WriteReadOnlyDescriptor(os, QBTypeCode::String);
        return true;
    }
    return false;
}

void CControlStatusItem::OnPingDone(std::uint32_t status, std::uint8_t result)
{
    m_pinging = false;
    // A missing reply is itself a value here, "0", so waiting requests get data and not a refusal.
    m_text.m_value = status == ReturnStatus::Replied && result == 0 ? "1" : "0";
    NotifyChanged();
}
