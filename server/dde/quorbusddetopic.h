#pragma once

// The DDE topic of one connected control: one item per control value that crosses DDE, the six
// execute functions with their ".Result" items, the identity items, "Run Mode" and
// "Control Status". Value items come first, so a value named like a fixed or result item hides it.
//
// Owns the value items and the embedded functions and fixed items; the control and the message box
// are not owned and must outlive the topic. Its conversations must have been ended before it is
// destroyed (QuorbusDdeServer::DeleteTopic does). User-interface thread only.

#include "server/dde/ccontrolstatusitem.h"
#include "server/dde/cpropertyitem.h"
#include "server/dde/crunstatusitem.h"
#include "server/dde/ddetopic.h"
#include "server/dde/executefunctions.h"

#include <memory>
#include <vector>

class QuorbusDdeTopic : public DdeTopic {
public:
    QuorbusDdeTopic(std::string name, QBControl* control, CServerMsgBox* box);
    ~QuorbusDdeTopic() override;

    // Enters the items; a second call changes nothing.
    void Populate(QBControl* control, CServerMsgBox* box);
    void AddValueItems(QBControl* control, CServerMsgBox* box);

    // Runs one of the six commands (name without regard to case); unknown names are refused.
    int Execute(std::string_view command) override;

    QBControl* GetControl() const { return m_control; }
    std::size_t GetValueItemCount() const { return m_valueItems.size(); }

private:
    ExecuteFunction* FindFunction(std::string_view name);
    std::vector<DdeItem*> FixedItems();

    QBControl* m_control;
    CServerMsgBox* m_box;
    ResetFunction m_reset;
    ShutdownFunction m_shutdown;
    SaveValuesFunction m_saveValues;
    BeginProgrammingFunction m_beginProgramming;
    EndProgrammingFunction m_endProgramming;
    WriteProgramMemory m_writeProgramMemory;
    CProtocolIDPropItem m_protocolID;
    CSystemIDPropItem m_systemID;
    CApplicationIDPropItem m_applicationID;
    CProductIDPropItem m_productID;
    CControlIDPropItem m_controlID;
    CConfigIDPropItem m_configurationID;
    CRunStatusItem m_runStatus;
    CControlStatusItem m_controlStatus;
    std::vector<std::unique_ptr<DdeItem>> m_valueItems;
};
