/*
 * Runs one control's workflow as a chain of asynchronous requests, where each completion checks
 * its reply and issues the next request. Start enters the chain at the control identifier,
 * StartVerification one step earlier with a connect. Both paths share the completion methods, and
 * m_fromFile decides there whether a value read is stored or compared with the stored one.
 * Failures meet in Remove, which deletes the entry through the map, so no member may be touched
 * after a call that can reach it.
 */
#include "server/app/doc/ccontrolproperties.h"

#include "platform/afx/msgboxstyle.h"
#include "server/app/dialogs/readsymbdlg.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/networkmapdocument.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/core/messageids.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/values/valuewire.h"

#include <utility>
#include <vector>

AFX_IMPLEMENT_SERIAL(CControlProperties, afx::CObject, 1)

// Forwards the connect-done to its entry until disarmed. A disarmed one waits for the one call
// its connect still makes, then frees itself; until then it is kept in a list.
class CControlProperties::ConnectDone : public Connection::ConnectDoneDispatch {
public:
    explicit ConnectDone(CControlProperties* entry) : m_entry(entry) {}
    void Invoke(Connection* connection) override
    {
        if (m_entry) {
            // The entry may be deleted inside this call and take this object with it, so nothing
            // but the return may follow.
            m_entry->OnConnectDone(connection);
            return;
        }
        auto& left = LeftBehind();
        for (auto it = left.begin(); it != left.end(); ++it)
            if (it->get() == this) {
                // Ownership moves to a local before the erase; otherwise the erase would destroy
                // this object while its own method still runs.
                std::unique_ptr<ConnectDone> self = std::move(*it);
                left.erase(it);
                return; // deleted here, after the last use
            }
    }
    // Takes over ownership of the callback. Clearing the entry pointer first means a late call can
    // no longer reach the deleted entry.
    static void LeaveBehind(ConnectDone* done)
    {
        done->m_entry = nullptr;
        LeftBehind().emplace_back(done);
    }

private:
    static std::vector<std::unique_ptr<ConnectDone>>& LeftBehind()
    {
        static std::vector<std::unique_ptr<ConnectDone>> left;
        return left;
    }
    CControlProperties* m_entry;
};

CControlProperties::CControlProperties()
    : m_connectionError(this, &CControlProperties::OnConnectionError),
      m_controlIDRead(this, &CControlProperties::OnControlIDRead),
      m_applicationIDRead(this, &CControlProperties::OnApplicationIDRead),
      m_symbolTableRead(this, &CControlProperties::OnSymbolTableRead),
      m_boxAnswer(this, &CControlProperties::OnBoxAnswer)
{
}

CControlProperties::CControlProperties(CNetworkMap* map, QBControl* control) : CControlProperties()
{
    m_map = map;
    m_control = control;
}

void CControlProperties::Start()
{
    // A scanned control needs no connect of its own here: the map makes entries only for connected
    // ones.
    m_fromFile = false;
    if (!m_control || !m_map) {
        Remove(0, false, ReturnStatus::Failed, 0);
        return;
    }
    ReadControlID();
}

CControlProperties::~CControlProperties()
{
    RestoreErrorCallback();
    if (m_connectDone) {
        Connection* connection = m_control ? m_control->GetConnection() : nullptr;
        const bool connectOut = connection && (connection->GetLinkState() == Connection::ConnectWanted ||
                                               connection->GetLinkState() == Connection::ConnectSent);
        if (m_step == Step::Connecting && connectOut)
            ConnectDone::LeaveBehind(m_connectDone);
        else
            delete m_connectDone;
    }
}

void CControlProperties::StartVerification()
{
    m_fromFile = true;
    Connection* connection = m_control ? m_control->GetConnection() : nullptr;
    if (!connection || !m_map) {
        Remove(0, false, ReturnStatus::Failed, 0);
        return;
    }
    // The error callback is swapped before the connect starts, so a failure of the very first
    // exchange already reaches this entry. The old one is kept for RestoreErrorCallback.
    m_savedError = connection->GetErrorCallback();
    m_errorTaken = true;
    connection->SetErrorCallback(&m_connectionError);
    m_step = Step::Connecting;
    if (!m_connectDone)
        m_connectDone = new ConnectDone(this);
    connection->Connect(m_connectDone); // may complete at once; nothing after it
}

// Runs after the connect, on Cancel and again in the destructor; the flag makes the later calls do
// nothing.
void CControlProperties::RestoreErrorCallback()
{
    if (!m_errorTaken)
        return;
    m_errorTaken = false;
    Connection* connection = m_control ? m_control->GetConnection() : nullptr;
    // Puts the old callback back only while this entry's own is still installed, so one set by
    // somebody else in the meantime is not overwritten.
    if (connection && connection->GetErrorCallback() == &m_connectionError)
        connection->SetErrorCallback(m_savedError);
}

void CControlProperties::ReadControlID()
{
    m_step = Step::ReadingControlID;
    try {
        m_control->ReadControlID(&m_controlIDRead, false);
    } catch (const NetException&) {
        // The notice is left at 0 because RemoveControl itself reports poor communications for
        // NotDone; an id here would show two messages.
        Remove(0, false, ReturnStatus::NotDone, 0);
    }
}

void CControlProperties::OnConnectDone(Connection*)
{
    // Link errors are asked about only during the connect. From here on they go to the previous
    // callback, and the reads report failures by their status.
    RestoreErrorCallback();
    ReadControlID();
}

void CControlProperties::OnConnectionError(Connection*, Exchange* exchange)
{
    if (!exchange)
        return;
    std::uint32_t id = 0;
    switch (exchange->GetState()) {
    case Exchange::Queued: id = MsgId::NoReply; break;
    case Exchange::Garbled: id = MsgId::GarbledReply; break;
    case Exchange::Refused: id = MsgId::NotReceived; break;
    // Exchanges in other states raise no question, and the connect simply stays pending.
    default: return;
    }
    CServerMsgBox* box = m_map ? m_map->GetMessageBox() : nullptr;
    // With no box to ask in, or one that cannot be shown, the answer counts as Cancel; otherwise
    // the entry would wait for an answer that never comes.
    if (!box || !box->ShowModeless(&m_boxAnswer, id, m_controlID, 0, MB_RETRYCANCEL, 0))
        OnBoxAnswer(IDCANCEL);
}

void CControlProperties::OnBoxAnswer(int button)
{
    if (button == IDRETRY) {
        if (Connection* connection = m_control->GetConnection())
            connection->Retry();
        // The step stays Connecting and the error callback stays installed, so a further failure
        // asks again.
        return;
    }
    RestoreErrorCallback();
    Remove(MsgId::NoConnectReply, true, ReturnStatus::Replied, 0);
}

void CControlProperties::OnControlIDRead(std::uint32_t status, std::uint8_t result, QBString& value)
{
    if (status == ReturnStatus::Replied && result == 0) {
        // A blank identifier is blank whatever suffix the line adds to the name.
        const bool blank = m_fromFile ? m_controlID.empty() : ValueWire<QBString>::Get(value).empty();
        if (!m_fromFile)
            m_controlID = m_control->GetName();
        if (blank) {
            Remove(MsgId::BlankControlId, false, ReturnStatus::Replied, 0);
            return;
        }
        // Replaces the provisional number with the identifier as the key. If another entry already
        // has that key the move is refused and this one keeps its number, so the result is not
        // needed.
        if (!m_fromFile)
            m_map->MoveEntryOf(m_control, m_controlID);
        m_step = Step::ReadingApplicationID;
        try {
            m_control->GetApplicationID().Read(m_control->GetConnection(), &m_applicationIDRead, false);
        } catch (const NetException&) {
            Remove(0, false, ReturnStatus::NotDone, 0);
        }
        return;
    }
    if (status == ReturnStatus::Failed) {
        Remove(MsgId::NoControlIdReply, false, status, result);
        return;
    }
    // Also reached by a reply with a non-zero result: Replied with result 5 passes both tests
    // above and removes the entry without a notice from here.
    Remove(0, false, status, result);
}

void CControlProperties::OnApplicationIDRead(std::uint32_t status, std::uint8_t result, QBString& value)
{
    if (status == ReturnStatus::Replied && result == 0) {
        const std::string read = ValueWire<QBString>::Get(value);
        if (!m_fromFile) {
            m_applicationID = read;
            m_step = Step::ReadingSymbolTable;
            m_symbolDialog = std::make_unique<ReadSymbDlg>();
            // Whether the window could be shown is not checked, as the read does not depend on it.
            m_symbolDialog->Show();
            m_control->GetValueSet().ReadSymbolTable(&m_symbolTableRead);
            return;
        }
        // With identifier checking disabled a renamed control is accepted, but the application
        // identifier must still match.
        if (!m_map->IsControlIDCheckingDisabled() && m_control->GetName() != m_controlID) {
            Remove(MsgId::ControlIdChanged, true, ReturnStatus::Replied, 0);
            return;
        }
        if (read != m_applicationID) {
            Remove(MsgId::ApplicationChanged, true, ReturnStatus::Replied, 0);
            return;
        }
        m_step = Step::Ready;
        // Nothing may follow: the document acts on the ready control and may change the map.
        m_map->OnControlReady(m_control); // last
        return;
    }
    if (status == ReturnStatus::Failed) {
        Remove(MsgId::NoApplicationIdReply, false, status, result);
        return;
    }
    Remove(0, false, status, result);
}

void CControlProperties::OnSymbolTableRead(std::uint32_t status, std::uint8_t result)
{
    // The window goes first on every outcome, so it is closed before the document adds the control
    // or shows a notice.
    m_symbolDialog.reset();
    if (status == ReturnStatus::Replied) {
        m_step = Step::Ready;
        m_map->OnControlReady(m_control); // last
        return;
    }
    if (status == ReturnStatus::Failed) {
        Remove(MsgId::NoSymbolTableReply, false, status, result);
        return;
    }
    Remove(0, false, status, result);
}

void CControlProperties::Remove(std::uint32_t noticeId, bool modal, std::uint32_t status, std::uint8_t result)
{
    m_step = Step::Idle;
    // Map and control are copied to locals, so the last call works from values that do not live in
    // the entry it deletes.
    CNetworkMap* map = m_map;
    QBControl* control = m_control;
    if (!map)
        return;
    if (noticeId && map->GetDocument())
        map->GetDocument()->ShowNotice(noticeId, modal);
    map->RemoveControl(control, status, result); // deletes this
}
