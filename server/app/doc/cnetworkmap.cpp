/*
 * Keeps the entries by alias and counts the workflows still running, so that the document turns
 * idle when the last one ends. Building from a document makes and starts one entry for each
 * connected control; loaded entries are only stored here and started elsewhere. An entry reports
 * back through OnControlReady or RemoveControl, and both finish in EndWorkflow. These calls can
 * arrive while AddControl is still starting the entry, so iterators and references into the map do
 * not outlive a start.
 */
#include "server/app/doc/cnetworkmap.h"

#include "server/app/dialogs/erroroptions.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/networkmapdocument.h"
#include "server/app/settings.h"
#include "server/link/core/messageids.h"
#include "server/link/net/connection.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "server/model/control/qbnetworkiter.h"

#include <algorithm>

AFX_IMPLEMENT_SERIAL(CNetworkMap, afx::CObject, 3)

namespace {

constexpr std::uint32_t kBuildingNetwork = 36896;

} // namespace

CNetworkMap::CNetworkMap() { ReadSettings(); }

CNetworkMap::CNetworkMap(NetworkMapDocument* document) : m_document(document)
{
    ReadSettings();
    m_timeOut = static_cast<std::uint32_t>(settings::Read(settings::kTimeOut));
    m_retries = static_cast<std::uint32_t>(settings::Read(settings::kRetries));
    if (m_document)
        m_document->SetBusy(kBuildingNetwork);
    if (QBNetwork* network = m_document ? m_document->GetNetwork() : nullptr) {
        // Copied first: a workflow may end (and the document act) while the next starts.
        std::vector<QBControl*> controls;
        for (std::size_t i = 0; i < network->GetControlCount(); ++i)
            controls.push_back(network->GetControlAt(i));
        for (QBControl* control : controls)
            AddControl(control);
    }
    // No connected control: nothing would ever end a workflow and send the document idle.
    if (m_pending <= 0 && m_document)
        m_document->SetIdle();
}

CNetworkMap::~CNetworkMap() = default;

// Both constructors take these two flags from the settings; the time-out and retries are read only
// when building from a document.
void CNetworkMap::ReadSettings()
{
    m_saveAsDefault = settings::Read(settings::kSaveAsDefault) != 0;
    m_disableIDChecking = settings::Read(settings::kDisableControlIDChecking) != 0;
}

void CNetworkMap::AddControl(QBControl* control)
{
    Connection* connection = control ? control->GetConnection() : nullptr;
    // A control without a live connection gets no entry and is not counted, so it cannot hold the
    // document busy.
    if (!connection || connection->GetLinkState() != Connection::Connected)
        return;
    // Only the low 16 bits of the time-out and the low 8 of the retries are passed on: 70000 would
    // arrive as 4464, and 260 retries as 4.
    connection->SetTimeOut(m_timeOut & 0xFFFF);
    connection->SetRetries(static_cast<std::uint8_t>(m_retries & 0xFF));
    // The number of entries may name an entry already moved to it; the next free number then.
    std::size_t number = m_entries.size();
    // Example: a single entry was moved to the identifier "1". The size is 1, that key is taken,
    // and the new entry gets "2".
    while (m_entries.count(std::to_string(number)))
        ++number;
    const std::string key = std::to_string(number);
    // Counted before the start, because Start can run through to EndWorkflow before it returns.
    // For the same reason the slot below must not be used after Start: its entry may be erased by
    // then.
    ++m_pending;
    auto& slot = m_entries[key];
    slot = std::make_unique<CControlProperties>(this, control);
    // The entry is in the map before its first request, which may end it at once.
    slot->Start();
}

// Gives the first match, or an empty string. An entry whose identifier has not been read yet holds
// an empty one, so an empty argument can match it.
std::string CNetworkMap::FindAlias(const std::string& controlID) const
{
    for (const auto& [alias, entry] : m_entries)
        if (entry->GetControlID() == controlID)
            return alias;
    return {};
}

std::string CNetworkMap::FindAliasOf(const QBControl* control) const
{
    if (!control)
        return {};
    for (const auto& [alias, entry] : m_entries)
        if (entry->GetControl() == control)
            return alias;
    return {};
}

std::string CNetworkMap::GetControlID(const std::string& alias) const
{
    auto it = m_entries.find(alias);
    return it == m_entries.end() ? std::string() : it->second->GetControlID();
}

QBControl* CNetworkMap::GetControl(const std::string& alias) const
{
    auto it = m_entries.find(alias);
    return it == m_entries.end() ? nullptr : it->second->GetControl();
}

bool CNetworkMap::MoveEntry(const std::string& controlID, const std::string& newKey)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const auto& e) { return e.second->GetControlID() == controlID; });
    // A taken key is never overwritten. The result is still true when the entry found already has
    // that key, since there is nothing to move.
    if (it == m_entries.end() || m_entries.count(newKey))
        return it != m_entries.end() && it->first == newKey;
    auto node = m_entries.extract(it);
    node.key() = newKey;
    m_entries.insert(std::move(node));
    return true;
}

// Looks the entry up by its control instead of its identifier, so it picks the right one even when
// two controls report the same identifier.
bool CNetworkMap::MoveEntryOf(const QBControl* control, const std::string& newKey)
{
    auto it = FindEntryOf(control);
    if (it == m_entries.end())
        return false;
    if (it->first == newKey)
        return true;
    if (m_entries.count(newKey))
        return false;
    // Re-keying the extracted node leaves the entry object where it is, so callbacks bound to its
    // address stay valid during the workflow.
    auto node = m_entries.extract(it);
    node.key() = newKey;
    m_entries.insert(std::move(node));
    return true;
}

CNetworkMap::Entries::iterator CNetworkMap::FindEntryOf(const QBControl* control)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const auto& e) { return e.second->GetControl() == control; });
}

// Called by an entry about itself: the entry is gone on return. The control is only used for the
// lookup and is not deleted.
void CNetworkMap::RemoveControl(QBControl* control, std::uint32_t status, std::uint8_t)
{
    if (status == ReturnStatus::NotDone && m_document)
        m_document->ShowNotice(MsgId::PoorCommunications, false);
    auto it = FindEntryOf(control);
    if (it != m_entries.end()) {
        // Out of the map before it goes, so nothing finds it half destroyed.
        std::unique_ptr<CControlProperties> entry = std::move(it->second);
        m_entries.erase(it);
        entry.reset();
    }
    // Runs even when no entry was found, and only after the erase, so a document turning idle no
    // longer sees the removed entry.
    EndWorkflow();
}

void CNetworkMap::OnControlReady(QBControl* control)
{
    // The document learns of the control before the count drops, so the last control is already
    // added when it turns idle.
    if (m_document)
        m_document->OnControlAdded(control);
    EndWorkflow();
}

void CNetworkMap::EndWorkflow()
{
    // Entries read from a file were never counted, so each of them sends the document idle too.
    --m_pending;
    // A count of 2 drops to 1 and the document stays busy; the next drop to 0 sends it idle, and
    // values below zero do so as well.
    if (m_pending < 1 && m_document)
        m_document->SetIdle();
}

CServerMsgBox* CNetworkMap::GetMessageBox() const { return m_document ? m_document->GetMessageBox() : nullptr; }

void CNetworkMap::OnErrorOptions(QWidget* parent)
{
    ErrorOptionValues values{m_timeOut, m_retries, m_saveAsDefault};
    // The values are edited in place, then copied back and applied without asking how the dialog
    // ended.
    CErrorOptions::Run(values, parent);
    m_timeOut = values.timeOutMs;
    m_retries = values.retries;
    m_saveAsDefault = values.saveAsDefault;
    ApplyErrorOptions();
}

// Reaches only controls that still have an entry; one removed from the map keeps the values its
// connection had.
void CNetworkMap::ApplyErrorOptions()
{
    for (const auto& [alias, entry] : m_entries)
        if (QBControl* control = entry->GetControl())
            if (Connection* connection = control->GetConnection()) {
                connection->SetTimeOut(m_timeOut & 0xFFFF);
                connection->SetRetries(static_cast<std::uint8_t>(m_retries & 0xFF));
            }
}

// A duplicate alias is refused and the new entry is destroyed on return, since the parameter owns
// it. An accepted one gets its map here, which StartVerification needs, but is neither started nor
// counted.
bool CNetworkMap::AddLoadedEntry(const std::string& alias, std::unique_ptr<CControlProperties> entry)
{
    if (!entry || m_entries.count(alias))
        return false;
    entry->SetMap(this);
    entry->SetFromFile(true);
    m_entries.emplace(alias, std::move(entry));
    return true;
}
