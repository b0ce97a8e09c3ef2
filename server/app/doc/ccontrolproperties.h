#pragma once

// One entry of a network map and the workflow that makes its control a DDE topic.
//   Scanned control: control identifier read -> application identifier read -> symbol table read
//   (the "Reading control information..." window shown) -> ready, or removed.
//   Read from a file: connect (link errors asked Retry/Cancel) -> control identifier read ->
//   application identifier read -> both compared with the stored ones -> ready, or removed.
// Each step waits for the control's reply; every failure removes the entry with its message, and
// the control stays in the network without a topic.
//
// The map owns the entry; the control is the network's and must outlive it. Every step ends by
// calling the map last (RemoveControl deletes this entry). A deleted entry gives its control's
// connection the error callback it found back. User-interface thread only, in the completions of
// the control's exchanges.

#include "platform/afx/object.h"
#include "server/app/msg/messagebox.h"
#include "server/link/core/callbacks.h"
#include "server/link/net/connection.h"
#include "server/model/types/datatypes.h"

#include <cstdint>
#include <memory>
#include <string>

class CNetworkMap;
class QBControl;
class ReadSymbDlg;

class CControlProperties : public afx::CObject {
    AFX_DECLARE_SERIAL(CControlProperties)

public:
    enum class Step { Idle, Connecting, ReadingControlID, ReadingApplicationID, ReadingSymbolTable, Ready };

    // A scanned control; Start reads its identifier (the map calls it once the entry is stored,
    // since the workflow may end the entry).
    CControlProperties(CNetworkMap* map, QBControl* control);
    // For the loader; StartVerification starts the workflow once the entry is complete.
    CControlProperties();
    ~CControlProperties() override;
    CControlProperties(const CControlProperties&) = delete;
    CControlProperties& operator=(const CControlProperties&) = delete;

    void Serialize(afx::CArchive& ar) override;

    void Start();
    // An entry read from a file (already in its map): takes over the connection's error callback
    // and connects. The entry may end, and be deleted, before this returns: touch it no more.
    void StartVerification();

    CNetworkMap* GetMap() const { return m_map; }
    void SetMap(CNetworkMap* map) { m_map = map; }
    QBControl* GetControl() const { return m_control; }
    void SetControl(QBControl* control) { m_control = control; }
    bool IsFromFile() const { return m_fromFile; }
    void SetFromFile(bool fromFile) { m_fromFile = fromFile; }
    const std::string& GetControlID() const { return m_controlID; }
    void SetControlID(std::string id) { m_controlID = std::move(id); }
    const std::string& GetApplicationID() const { return m_applicationID; }
    void SetApplicationID(std::string id) { m_applicationID = std::move(id); }
    Step GetStep() const { return m_step; }
    // The symbol-table window while it is shown.
    ReadSymbDlg* GetSymbolDialog() const { return m_symbolDialog.get(); }

private:
    void ReadControlID();
    void OnConnectionError(Connection* connection, Exchange* exchange);
    void OnBoxAnswer(int button);
    void OnConnectDone(Connection* connection);
    void OnControlIDRead(std::uint32_t status, std::uint8_t result, QBString& value);
    void OnApplicationIDRead(std::uint32_t status, std::uint8_t result, QBString& value);
    void OnSymbolTableRead(std::uint32_t status, std::uint8_t result);
    void RestoreErrorCallback();
    // Shows a notice of the document, then ends the workflow as failed (last).
    void Remove(std::uint32_t noticeId, bool modal, std::uint32_t status, std::uint8_t result);

    CNetworkMap* m_map = nullptr;
    QBControl* m_control = nullptr;
    bool m_fromFile = false;
    std::string m_controlID;
    std::string m_applicationID;
    Step m_step = Step::Idle;
    std::unique_ptr<ReadSymbDlg> m_symbolDialog;
    Connection::ErrorDispatch* m_savedError = nullptr;
    bool m_errorTaken = false;

    ConnectionErrorDispatch<CControlProperties> m_connectionError;
    ReadFnReturn<CControlProperties, QBString> m_controlIDRead;
    ReadFnReturn<CControlProperties, QBString> m_applicationIDRead;
    FunctionReturn<CControlProperties> m_symbolTableRead;
    CMsgBoxBoundReturn<CControlProperties> m_boxAnswer;
    // The connect's callback: an entry deleted while its connect is out leaves it behind,
    // disarmed, for the connection to call.
    class ConnectDone;
    ConnectDone* m_connectDone = nullptr;
};
