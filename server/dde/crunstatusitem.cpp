/*
 * Reads the control's run status for DDE clients and holds the last usable value in m_run.
 * OnRequest and OnAdvise start a read through StartRead; OnRunStatusRead ends it and answers or
 * refuses the waiting clients.
 */
#include "server/dde/crunstatusitem.h"

#include "platform/win/dde.h"

int CRunStatusItem::StartRead()
{
    RunStatusProperty& property = m_control->GetRunStatus();
    if (property.IsBusy()) {
        // A client may wait only on this item's own read, because that one's completion comes back
        // to OnRunStatusRead.
        return m_reading ? kLater : kRefuse;
    }
    property.Read(m_control->GetConnection(), &m_readDone, false);
    // A throw from Read skips this, so m_reading stays false for the retry in OnAdvise.
    m_reading = true;
    return kLater;
}

int CRunStatusItem::OnRequest(int format)
{
    if (format == kDdeDescriptorFormat) {
        return kReady;
    }
    if (format != static_cast<int>(win::CF_TEXT) || !IsConnected(m_control->GetConnection())) {
        return kRefuse;
    }
    return StartRead();
}

int CRunStatusItem::OnAdvise(int format)
{
    if (format != static_cast<int>(win::CF_TEXT)) {
        return kRefuse;
    }
    for (;;) {
        try {
            return StartRead();
        } catch (const NetException& e) {
            bool gone = false;
            if (!ReportAndAskRetry(*m_box, e, m_token, gone)) {
                return kRefuse;
            }
        }
    }
}

bool CRunStatusItem::Render(int format, std::ostream& os)
{
    if (format == static_cast<int>(win::CF_TEXT)) {
        os << (m_run ? "1" : "0") << '\0';
        return true;
    }
    if (format == kDdeDescriptorFormat) {
        WriteReadOnlyDescriptor(os, QBTypeCode::Boolean);
        return true;
    }
    return false;
}

void CRunStatusItem::OnRunStatusRead(std::uint32_t status, std::uint8_t result, QBChar& value)
{
    m_reading = false;
    if (status != ReturnStatus::Replied) {
        RefuseRequests();
        return;
    }
    if (result == 0 && value.m_value == 0) {
        m_run = false;
    } else if (result == 0 && value.m_value == 1) {
        m_run = true;
    }
    // Runs even when m_run was kept, for instance on status byte 2, because the waiting requests
    // still need an answer.
    NotifyChanged();
}
