#include "server/model/control/qbcontrol.h"

#include "platform/afx/archive.h"
#include "server/link/core/netexception.h"
#include "server/model/values/valuetablemgr.h"

#include <utility>
#include <vector>

AFX_IMPLEMENT_SERIAL(QBControl, afx::CObject, 2)

// Forwards the connect-done to its control until disarmed. A disarmed one waits for the one call
// its connect still makes, then frees itself; until then it is kept in a list (not leaked).
class QBControl::ReconnectDone : public Connection::ConnectDoneDispatch {
public:
    explicit ReconnectDone(QBControl* control) : m_control(control) {}
    void Invoke(Connection* connection) override
    {
        if (m_control) {
            m_control->OnReconnectDone(connection);
            return;
        }
        auto& left = LeftBehind();
        for (auto it = left.begin(); it != left.end(); ++it)
            if (it->get() == this) {
                std::unique_ptr<ReconnectDone> self = std::move(*it);
                left.erase(it);
                return; // deleted here, after the last use
            }
    }
    static void LeaveBehind(std::unique_ptr<ReconnectDone> done)
    {
        done->m_control = nullptr;
        LeftBehind().push_back(std::move(done));
    }

private:
    static std::vector<std::unique_ptr<ReconnectDone>>& LeftBehind()
    {
        static std::vector<std::unique_ptr<ReconnectDone>> left;
        return left;
    }
    QBControl* m_control;
};

void QBControl::BeginProgrammingMode::AppendParameters(ByteStream& request)
{
    request.AppendDword(m_start).AppendDword(m_end);
}

QBControl::QBControl() : QBControl(nullptr) {}

QBControl::QBControl(Connection* connection)
    : m_valueSet(connection), m_tableMgr(std::make_unique<ValueTableMgr>(connection)), m_connection(connection),
      m_programMemory(connection), m_destroyAllDone(this, &QBControl::OnDestroyAllDone),
      m_resetDone(this, &QBControl::OnResetDone), m_beginProgrammingDone(this, &QBControl::OnBeginProgrammingDone),
      m_endProgrammingDone(this, &QBControl::OnEndProgrammingDone),
      m_reconnectDone(std::make_unique<ReconnectDone>(this))
{
}

QBControl::~QBControl()
{
    // The connection outlives the control: leave it with its own settings.
    // Values may sit in tables of the manager: they go first.
    m_valueSet.DeleteValues();
    // A connect still out keeps its callback, disarmed: a fresh connect request here could take a
    // reply meant for another control on a multidrop line.
    const bool connectOut = m_reconnecting && (m_connection->GetLinkState() == Connection::ConnectWanted ||
                                               m_connection->GetLinkState() == Connection::ConnectSent);
    if (m_reconnecting)
        RestoreLinkSettings();
    if (connectOut)
        ReconnectDone::LeaveBehind(std::move(m_reconnectDone));
}

void QBControl::CheckNothingPending() const
{
    if (m_connection->HasPendingExchanges())
        ThrowNetException(kRequestsPending);
}

void QBControl::RequestReset(FunctionReturnBase* caller, bool priority)
{
    CheckNothingPending();
    m_resetCaller = caller;
    m_reset.Execute(m_connection, &m_resetDone, priority);
}

void QBControl::RequestBeginProgrammingMode(std::uint32_t start, std::uint32_t end, FunctionReturnBase* caller,
                                            bool priority)
{
    CheckNothingPending();
    m_beginProgrammingCaller = caller;
    m_beginProgramming.SetAddresses(start, end);
    m_beginProgramming.Execute(m_connection, &m_beginProgrammingDone, priority);
}

void QBControl::RequestEndProgrammingMode(FunctionReturnBase* caller, bool priority)
{
    CheckNothingPending();
    m_endProgrammingCaller = caller;
    m_endProgramming.Execute(m_connection, &m_endProgrammingDone, priority);
}

void QBControl::OnResetDone(std::uint32_t status, std::uint8_t result)
{
    FinishModeChange(status, result, m_resetCaller);
}

void QBControl::OnBeginProgrammingDone(std::uint32_t status, std::uint8_t result)
{
    FinishModeChange(status, result, m_beginProgrammingCaller);
}

void QBControl::OnEndProgrammingDone(std::uint32_t status, std::uint8_t result)
{
    FinishModeChange(status, result, m_endProgrammingCaller);
}

void QBControl::FinishModeChange(std::uint32_t status, std::uint8_t result, FunctionReturnBase*& slot)
{
    FunctionReturnBase* caller = std::exchange(slot, nullptr);
    if (status == ReturnStatus::Replied && result == 0) {
        // A second step before the first reconnect has ended must not save the raised values.
        if (!m_reconnecting) {
            m_savedTimeOut = m_connection->GetTimeOut();
            m_savedRetries = m_connection->GetRetries();
            m_reconnecting = true;
        }
        m_connection->SetTimeOut(kReconnectTimeOut);
        m_connection->SetRetries(kReconnectRetries);
        m_connection->Connect(m_reconnectDone.get());
    }
    if (caller)
        caller->Invoke(status, result);
}

void QBControl::OnReconnectDone(Connection*)
{
    if (m_reconnecting)
        RestoreLinkSettings();
}

void QBControl::RestoreLinkSettings()
{
    m_connection->SetTimeOut(m_savedTimeOut);
    m_connection->SetRetries(m_savedRetries);
    m_reconnecting = false;
}

void QBControl::InitValueTables(InitValueTableDoneDispatch* done)
{
    m_initDone = done;
    m_destroyAllTables.Execute(m_connection, &m_destroyAllDone, false);
}

void QBControl::OnDestroyAllDone(std::uint32_t status, std::uint8_t result)
{
    if (status == ReturnStatus::Replied && result == 0)
        m_valueSet.SetTableMgr(m_tableMgr.get());
    InitValueTableDoneDispatch* done = std::exchange(m_initDone, nullptr);
    if (done)
        done->Invoke(this);
}

void QBControl::ReadControlID(ReadFnReturnBase<QBString>* caller, bool /*priority*/)
{
    m_controlID.ReadControlID(m_connection, caller);
}

void QBControl::SetControlID(const std::string& text, FunctionReturnBase* caller, bool priority)
{
    m_controlID.Write(QBString(text.c_str()), m_connection, caller, priority);
}

void QBControl::SetConfigurationID(const std::string& text, FunctionReturnBase* caller, bool priority)
{
    m_configurationID.Write(QBString(text.c_str()), m_connection, caller, priority);
}

void QBControl::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_connection);
        ar << static_cast<const afx::CObject*>(m_tableMgr.get());
        m_programMemory.Serialize(ar);
        m_valueSet.Serialize(ar);
        return;
    }
    Connection* connection = nullptr;
    ar >> connection;
    ValueTableMgr* mgr = nullptr;
    ar >> mgr;
    if (!mgr || !ar.ClaimObject(mgr))
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    // Values may sit in the old manager's tables: they go first.
    m_valueSet.DeleteValues();
    m_tableMgr.reset(mgr);
    m_connection = connection;
    m_programMemory.Serialize(ar);
    m_valueSet.Serialize(ar);
    // Everything the control's form refers to is the control's own link, or it would be owned by
    // nobody.
    const bool sound = m_tableMgr->GetConnection() == connection && m_programMemory.GetConnection() == connection &&
                       m_valueSet.GetConnection() == connection &&
                       (!m_valueSet.GetTableMgr() || m_valueSet.GetTableMgr() == m_tableMgr.get());
    if (!sound)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
}
