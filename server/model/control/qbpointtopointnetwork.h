#pragma once

#include "server/link/net/pointtopointnet.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"

// A line with one control. A scan connects to it and, when it answers, makes its control and
// initialises its tables before the scan is reported done.
//
// Stored as the network part, the manager as an object reference and a DWORD that is 1 when the
// connection was connected; only then does a loaded network become its connection's error callback.
class QBPointToPointNetwork : public QBNetwork {
    AFX_DECLARE_SERIAL(QBPointToPointNetwork)

public:
    explicit QBPointToPointNetwork(WinCommDev* device = nullptr, CServerMsgBox* msgBox = nullptr);
    ~QBPointToPointNetwork() override;

    void Serialize(afx::CArchive& ar) override;

    void Start() override;
    void Tick(std::uint32_t elapsedMs) override;
    void OnDeviceEvent(std::uint16_t eventMask) override;
    void Scan(Event* done) override;

    NetMgr* GetNetMgr() const override { return m_net.get(); }
    PointToPointNet& GetPointToPointNet() { return *m_net; }

private:
    void OnScanDone(PointToPointNet* net);
    void OnControlInitialised(QBControl* control);
    void FireScanDone();

    std::unique_ptr<PointToPointNet> m_net;
    Event* m_scanDone = nullptr;
    PtToPtScanDoneDispatchTemplate<QBPointToPointNetwork> m_scanDoneDispatch;
    InitValueTableDoneDispatchTemplate<QBPointToPointNetwork> m_initDone;
};
