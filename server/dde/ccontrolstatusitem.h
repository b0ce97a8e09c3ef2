#pragma once

// "Control Status": "1" when the control answers a ping with result 0, else "0". Not connected (or
// not running) it is "0" at once with nothing sent; concurrent requests share one ping. Requests
// no ping will answer (another caller's ping outstanding, or a ping that could not be started)
// are refused. The control and the message box are not owned. User-interface thread only.

#include "server/dde/ddecontrolitemsupport.h"
#include "server/dde/ddeitem.h"
#include "server/model/control/qbcontrol.h"

class CControlStatusItem : public DdeItem {
public:
    CControlStatusItem(CServerMsgBox* box, QBControl* control) : m_box(box), m_control(control) {}

    std::string GetName() const override { return "Control Status"; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, "Control Status"); }
    bool IsModifiable() const override { return false; }
    int OnRequest(int format) override;
    int OnAdvise(int format) override;
    bool Render(int format, std::ostream& os) override;

    void OnPingDone(std::uint32_t status, std::uint8_t result);
    const std::string& GetText() const { return m_text.m_value; }

private:
    int StartPing();

    QBString m_text;
    CServerMsgBox* m_box;
    QBControl* m_control;
    bool m_pinging = false;
    DdeLifeToken m_token;
    FunctionReturn<CControlStatusItem> m_pingDone{this, &CControlStatusItem::OnPingDone};
};
