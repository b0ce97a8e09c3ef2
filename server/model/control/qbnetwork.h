#pragma once

#include "platform/afx/object.h"
#include "server/app/msg/messagebox.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/messageids.h"
#include "server/link/net/connection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CServerMsgBox;
class Exchange;
class NetMgr;
class QBControl;
class WinCommDev;

// The controls on one serial link, above its network manager. The document creates it with its
// device and message box (neither owned), starts it once the device is open, forwards the device's
// events and the clock's elapsed time, and scans. The network owns its controls and its manager.
// User-interface thread only.
//
// A connection of a control that runs out of retries shows one modeless Retry/Cancel box named after
// that control; the answer retries or aborts exactly that connection.
//
// Stored form (the network part, written first by the storable networks): the device and the
// message box as object references (neither owned), COUNT and one reference per control. A load
// takes the controls as its own and fails (CArchiveException) unless every control is reached
// through one of its manager's connections, each owned by that manager, on the network's device.
class QBNetwork : public afx::CObject {
    AFX_DECLARE_DYNAMIC(QBNetwork)

public:
    QBNetwork(WinCommDev* device, CServerMsgBox* msgBox);
    ~QBNetwork() override;
    QBNetwork(const QBNetwork&) = delete;
    QBNetwork& operator=(const QBNetwork&) = delete;

    void Serialize(afx::CArchive& ar) override;

    virtual void Start() = 0;
    virtual void Tick(std::uint32_t elapsedMs) = 0;
    // Exceptions of the manager (device errors, short replies) pass to the caller.
    virtual void OnDeviceEvent(std::uint16_t eventMask) = 0;
    // Replaces the controls by those found, each initialised; then `done` fires (once).
    virtual void Scan(Event* done) = 0;
    virtual void OnConnectionError(Connection* connection, Exchange* exchange);

    std::size_t GetControlCount() const { return m_controls.size(); }
    QBControl* GetControlAt(std::size_t i) const { return m_controls[i].get(); }
    QBControl* FindControl(const Connection* connection) const;
    WinCommDev* GetDevice() const { return m_device; }
    CServerMsgBox* GetMsgBox() const { return m_msgBox; }
    virtual NetMgr* GetNetMgr() const = 0;

    // Message ids of the connection error box, by the failed exchange's state.
    static constexpr std::uint32_t kNoReply = MsgId::NoReply;
    static constexpr std::uint32_t kGarbledReply = MsgId::GarbledReply;
    static constexpr std::uint32_t kNotReceived = MsgId::NotReceived;

    // The name a box for a failed connection shows: its control's name, or while the control has
    // none yet (its identifier not read), the connection's own ("[3]").
    std::string NameFor(Connection* connection) const;

protected:
    // The control on `connection`, also one that has not joined the network yet.
    virtual QBControl* ControlOn(const Connection* connection) const { return FindControl(connection); }
    // Deletes every control, and withdraws the answers of boxes still open for them.
    void DeleteControls();
    void AppendControl(std::unique_ptr<QBControl> control);
    // Fails a load whose controls, connections or manager do not hang together (see above).
    void CheckLoadedLinks(const NetMgr& mgr, const std::vector<const Connection*>& connections) const;

    ConnectionErrorDispatch<QBNetwork> m_errorCallback;

private:
    // The answer to the box raised for `connection`.
    void OnBoxAnswer(Connection* connection, int button);

    std::vector<std::unique_ptr<QBControl>> m_controls;
    WinCommDev* m_device;
    CServerMsgBox* m_msgBox;
    // One answer callback per connection that has had a box, each bound to its connection, so the
    // answer acts on the connection its box named. Dropping one withdraws it from the box.
    std::map<Connection*, std::unique_ptr<CMsgBoxBoundReturn<QBNetwork, Connection*>>> m_answers;
};
