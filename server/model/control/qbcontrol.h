#pragma once

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/messageids.h"
#include "server/link/net/connection.h"
#include "server/model/control/controlaction.h"
#include "server/model/control/programmemory.h"
#include "server/model/values/controlproperties.h"
#include "server/model/values/valueset.h"

#include <cstdint>
#include <memory>
#include <string>

class ValueTableMgr;

// One control on a network: its value set and table manager, its program memory, its identity
// properties, the connection it is reached through (not owned: the network's manager owns it) and
// its seven actions. User-interface thread only; every callback runs from the connection's reply
// handling and is called last.
//
// Reset and the programming-mode switches are refused with NetException 37062 while anything is
// queued or in flight on the connection. When the control accepts one (result 0) the connection is
// reconnected with 1000 ms and 255 retries, and its own time-out and retries come back when that
// reconnect ends.
class QBControl : public afx::CObject {
    AFX_DECLARE_SERIAL(QBControl)

public:
    // Told, with the control, that its value tables have been initialised (either way).
    class InitValueTableDoneDispatch : public CallbackOf<QBControl*> {};

    class Ping : public ControlAction {
    protected:
        std::uint8_t GetRequestCode() const override { return 0x00; }
    };
    class Reset : public ControlAction {
    protected:
        std::uint8_t GetRequestCode() const override { return 0x10; }
    };
    class Shutdown : public ControlAction {
    protected:
        std::uint8_t GetRequestCode() const override { return 0x11; }
    };
    class SaveValues : public ControlAction {
    protected:
        std::uint8_t GetRequestCode() const override { return 0x26; }
    };
    class DestroyAllTables : public ControlAction {
    protected:
        std::uint8_t GetRequestCode() const override { return 0x35; }
    };
    class BeginProgrammingMode : public ControlAction {
    public:
        void SetAddresses(std::uint32_t start, std::uint32_t end)
        {
            m_start = start;
            m_end = end;
        }

    protected:
        std::uint8_t GetRequestCode() const override { return 0x44; }
        void AppendParameters(ByteStream& request) override;

    private:
        std::uint32_t m_start = 0;
        std::uint32_t m_end = 0;
    };
    class EndProgrammingMode : public ControlAction {
    protected:
        std::uint8_t GetRequestCode() const override { return 0x45; }
    };

    using ProtocolID = ProtocolIDProperty;
    using SystemID = SystemIDProperty;
    using ApplicationID = ApplicationIDProperty;
    using ProductID = ProductIDProperty;
    using RunStatus = RunStatusProperty;
    using ControlID = ControlIDProperty;
    using ConfigurationID = ConfigurationIDProperty;

    static constexpr std::uint32_t kRequestsPending =
        MsgId::RequestsPending; // "Request failed.  Exchanges are pending."
    static constexpr std::uint32_t kReconnectTimeOut = 1000;
    static constexpr std::uint8_t kReconnectRetries = 255;

    QBControl(); // for the archive: no connection yet
    explicit QBControl(Connection* connection);
    ~QBControl() override;
    QBControl(const QBControl&) = delete;
    QBControl& operator=(const QBControl&) = delete;

    // Stored as its connection and table manager (object references), then the program memory's and
    // the value set's own forms. Loading takes the table manager read as the control's own and fails
    // when the manager, memory, value set or a value refers to another connection or manager.
    void Serialize(afx::CArchive& ar) override;

    // The control identifier and the connection's suffix ("PUMP", "PUMP[3]"); empty until the
    // identifier has been read.
    const std::string& GetName() const { return m_controlID.GetControlName(); }

    // Reads the control identifier and, when the control answers it, renames the control. The
    // caller hears what the read brought. The read always goes with normal priority.
    void ReadControlID(ReadFnReturnBase<QBString>* caller, bool priority = false);
    void SetControlID(const std::string& text, FunctionReturnBase* caller, bool priority);
    void SetConfigurationID(const std::string& text, FunctionReturnBase* caller, bool priority);

    void RequestReset(FunctionReturnBase* caller, bool priority);
    void RequestBeginProgrammingMode(std::uint32_t start, std::uint32_t end, FunctionReturnBase* caller, bool priority);
    void RequestEndProgrammingMode(FunctionReturnBase* caller, bool priority);

    // Clears the control's tables (destroy all tables); on success the value set reads its
    // subscribed values through value tables, otherwise one by one. `done` is then called.
    void InitValueTables(InitValueTableDoneDispatch* done);

    Connection* GetConnection() const { return m_connection; }
    ValueSet& GetValueSet() { return m_valueSet; }
    ValueTableMgr* GetValueTableMgr() const { return m_tableMgr.get(); }
    ProgramMemory& GetProgramMemory() { return m_programMemory; }
    ProtocolID& GetProtocolID() { return m_protocolID; }
    SystemID& GetSystemID() { return m_systemID; }
    ApplicationID& GetApplicationID() { return m_applicationID; }
    ProductID& GetProductID() { return m_productID; }
    RunStatus& GetRunStatus() { return m_runStatus; }
    ControlID& GetControlID() { return m_controlID; }
    ConfigurationID& GetConfigurationID() { return m_configurationID; }
    Ping& GetPing() { return m_ping; }
    Shutdown& GetShutdown() { return m_shutdown; }
    SaveValues& GetSaveValues() { return m_saveValues; }
    // Whether a reconnect after a reset or a programming step is under way.
    bool IsReconnecting() const { return m_reconnecting; }

private:
    void CheckNothingPending() const;
    void OnDestroyAllDone(std::uint32_t status, std::uint8_t result);
    void OnResetDone(std::uint32_t status, std::uint8_t result);
    void OnBeginProgrammingDone(std::uint32_t status, std::uint8_t result);
    void OnEndProgrammingDone(std::uint32_t status, std::uint8_t result);
    void FinishModeChange(std::uint32_t status, std::uint8_t result, FunctionReturnBase*& caller);
    void OnReconnectDone(Connection* connection);
    void RestoreLinkSettings();

    ValueSet m_valueSet;
    std::unique_ptr<ValueTableMgr> m_tableMgr;
    Connection* m_connection;

    Ping m_ping;
    Reset m_reset;
    Shutdown m_shutdown;
    SaveValues m_saveValues;
    DestroyAllTables m_destroyAllTables;
    BeginProgrammingMode m_beginProgramming;
    EndProgrammingMode m_endProgramming;

    ProtocolID m_protocolID;
    SystemID m_systemID;
    ApplicationID m_applicationID;
    ProductID m_productID;
    RunStatus m_runStatus;
    ControlID m_controlID; // keeps the control's name
    ConfigurationID m_configurationID;

    ProgramMemory m_programMemory;

    InitValueTableDoneDispatch* m_initDone = nullptr;
    FunctionReturn<QBControl> m_destroyAllDone;
    FunctionReturn<QBControl> m_resetDone;
    FunctionReturn<QBControl> m_beginProgrammingDone;
    FunctionReturn<QBControl> m_endProgrammingDone;
    FunctionReturnBase* m_resetCaller = nullptr;
    FunctionReturnBase* m_beginProgrammingCaller = nullptr;
    FunctionReturnBase* m_endProgrammingCaller = nullptr;
    // The reconnect's callback: a control destroyed while its connect is out leaves it behind,
    // disarmed, for the connection to call.
    class ReconnectDone;
    std::unique_ptr<ReconnectDone> m_reconnectDone;

    bool m_reconnecting = false;
    std::uint32_t m_savedTimeOut = 0;
    std::uint8_t m_savedRetries = 0;
};

template <class T>
using InitValueTableDoneDispatchTemplate = MemberCallback<QBControl::InitValueTableDoneDispatch, T, QBControl*>;
