#pragma once

#include "server/link/net/multidropnet.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"

#include <deque>

// A line shared by up to sixteen controls. A scan finds them in address order, then initialises
// them one at a time in that order; a control joins the network once its initialisation has ended.
//
// Stored as the network part and the manager as an object reference; a loaded network is the error
// callback of every connection.
class QBMultidropNetwork : public QBNetwork {
    AFX_DECLARE_SERIAL(QBMultidropNetwork)

public:
    explicit QBMultidropNetwork(WinCommDev* device = nullptr, CServerMsgBox* msgBox = nullptr);
    ~QBMultidropNetwork() override;

    void Serialize(afx::CArchive& ar) override;

    void Start() override;
    void Tick(std::uint32_t elapsedMs) override;
    void OnDeviceEvent(std::uint16_t eventMask) override;
    void Scan(Event* done) override;

    NetMgr* GetNetMgr() const override { return m_net.get(); }
    MultidropNet& GetMultidropNet() { return *m_net; }
    std::size_t GetWaitingCount() const { return m_waiting.size(); }

protected:
    QBControl* ControlOn(const Connection* connection) const override;

private:
    void OnScanDone(MultidropNet* net);
    void OnControlInitialised(QBControl* control);
    void InitialiseNext();

    std::unique_ptr<MultidropNet> m_net;
    Event* m_scanDone = nullptr;
    MultidropScanDoneDispatchTemplate<QBMultidropNetwork> m_scanDoneDispatch;
    InitValueTableDoneDispatchTemplate<QBMultidropNetwork> m_initDone;
    std::deque<std::unique_ptr<QBControl>> m_waiting; // the first is being initialised
    std::unique_ptr<QBControl> m_initialising;
};
