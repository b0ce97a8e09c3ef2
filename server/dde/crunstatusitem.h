#pragma once

// "Run Mode": "1" while the control's run status is 1, else "0", read afresh for each text request
// or new advise. A reply with another status byte keeps the previous text. Requests the read will
// not answer (no reply, undecodable reply, or another caller's read outstanding) are refused.
// The control and the message box are not owned. User-interface thread only.

#include "server/dde/ddecontrolitemsupport.h"
#include "server/dde/ddeitem.h"
#include "server/model/control/qbcontrol.h"

class CRunStatusItem : public DdeItem {
public:
    CRunStatusItem(CServerMsgBox* box, QBControl* control) : m_box(box), m_control(control) {}

    std::string GetName() const override { return "Run Mode"; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, "Run Mode"); }
    bool IsModifiable() const override { return false; }
    // The request's start errors pass to the conversation; the advise's are reported with Retry.
    int OnRequest(int format) override;
    int OnAdvise(int format) override;
    bool Render(int format, std::ostream& os) override;

    void OnRunStatusRead(std::uint32_t status, std::uint8_t result, QBChar& value);
    bool IsRunning() const { return m_run; }

private:
    int StartRead();

    CServerMsgBox* m_box;
    QBControl* m_control;
    bool m_run = false;
    bool m_reading = false;
    DdeLifeToken m_token;
    ReadFnReturn<CRunStatusItem, QBChar> m_readDone{this, &CRunStatusItem::OnRunStatusRead};
};
