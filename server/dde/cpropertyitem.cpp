/*
 * Serves a control's identifier strings to DDE clients and writes poked ones back. StartText
 * starts a read and leaves the client waiting until OnReadDone stores the value and notifies, or
 * refuses those waiting. Pokes pass through PokeIdentifier, whose write ends in OnWriteDone.
 * Render sends whatever m_text holds at that moment.
 */
#include "server/dde/cpropertyitem.h"

#include "platform/win/dde.h"
#include "server/dde/ddememory.h"

CPropertyItem::CPropertyItem(std::string name, CServerMsgBox* box, QBControl* control)
    : m_name(std::move(name)), m_box(box), m_control(control)
{
}

int CPropertyItem::StartText()
{
    // The base GetProperty returns null, so a subclass must override it or, as CControlIDPropItem
    // does, StartText itself.
    ReadableProperty<QBString>* property = GetProperty();
    for (;;) {
        if (!IsConnected(m_control->GetConnection())) {
            return kRefuse;
        }
        if (property->IsBusy()) {
            // Ours: its completion answers every request. Another caller's: nobody would.
            return m_reading ? kLater : kRefuse;
        }
        try {
            property->Read(m_control->GetConnection(), &m_readDone, false);
            m_reading = true;
            return kLater;
        } catch (const NetException& e) {
            bool gone = false;
            // On false the item may already be destroyed, so nothing of it is touched before the
            // return.
            if (!ReportAndAskRetry(*m_box, e, m_token, gone)) {
                return kRefuse;
            }
        }
    }
}

int CPropertyItem::OnRequest(int format)
{
    if (format == kDdeDescriptorFormat) {
        return kReady;
    }
    return format == static_cast<int>(win::CF_TEXT) ? StartText() : kRefuse;
}

int CPropertyItem::OnAdvise(int format) { return format == static_cast<int>(win::CF_TEXT) ? StartText() : kRefuse; }

bool CPropertyItem::Render(int format, std::ostream& os)
{
    return RenderReadOnly(format, os, m_text.m_value, QBTypeCode::String);
}

void CPropertyItem::OnReadDone(std::uint32_t status, std::uint8_t, QBString& value)
{
    m_reading = false;
    // Without a reply the old text stays and links hear nothing; only the waiting requests are
    // refused.
    if (status != ReturnStatus::Replied) {
        RefuseRequests();
        return;
    }
    m_text = value;
    NotifyChanged();
}

void CPropertyItem::OnWriteDone(std::uint32_t status, std::uint8_t result)
{
    if (status != ReturnStatus::Replied) {
        return;
    }
    if (result == 0) {
        // A read under way answers the waiting requests with the identifier it brings; the held
        // text would answer them with the one just overwritten.
        if (!m_reading) {
            NotifyChanged();
        }
    } else {
        ShowIdentityWriteResult(*m_box, result, m_name);
    }
}

bool CPropertyItem::PokeIdentifier(DdePokeInfo& poke, bool writeBusy,
                                   void (QBControl::*write)(const std::string&, FunctionReturnBase*, bool))
{
    if (poke.GetFormat() != static_cast<int>(win::CF_TEXT) || writeBusy) {
        return false;
    }
    std::string text = poke.GetText();
    // Cuts at the first line end, so "ABC" followed by CR LF gives "ABC"; with no line end
    // find_first_of returns npos and the whole text stays.
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.size() > kMaxIdentifier) {
        text.resize(kMaxIdentifier);
    }
    (m_control->*write)(text, &m_writeDone, false);
    return true;
}

// The name is already in memory, so the answer is kReady and neither a read nor m_reading is
// involved.
int CControlIDPropItem::StartText()
{
    if (!IsConnected(m_control->GetConnection())) {
        return kRefuse;
    }
    m_text.m_value = m_control->GetName();
    return kReady;
}

bool CControlIDPropItem::OnPoke(DdePokeInfo& poke)
{
    return PokeIdentifier(poke, m_control->GetControlID().IsWriteBusy(), &QBControl::SetControlID);
}

bool CConfigIDPropItem::OnPoke(DdePokeInfo& poke)
{
    return PokeIdentifier(poke, m_control->GetConfigurationID().IsWriteBusy(), &QBControl::SetConfigurationID);
}
